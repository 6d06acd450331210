// What a host may do that the interface's rules leave to the library: a
// callback that processes or deletes its own parser, a block with no
// samples behind it, and a block far larger than the working buffer.
#include <memory>

#include "api_expect.h"

namespace trevanix::test {
namespace {

class reentry_at_rate : public ::testing::TestWithParam<uint8_t> {};

enum class nested { none, process, delete_parser };

// A host whose callback makes one kind of call on the parser delivering.
struct nesting_host {
  adsb_parser *parser = nullptr;
  nested call = nested::none;
  std::vector<uint16_t> block;
  std::vector<uint64_t> stamps;

  static void TREVANIX_CALL on_frame(const uint8_t *, uint8_t, uint32_t, uint16_t, uint64_t timestamp,
                                     void *user_data) {
    auto *h = static_cast<nesting_host *>(user_data);
    h->stamps.push_back(timestamp);
    if (h->call == nested::process) {
      adsb_parser_process(h->parser, h->block.data(), static_cast<uint32_t>(h->block.size()));
    }
    if (h->call == nested::delete_parser) {
      adsb_parser_delete(h->parser);
      adsb_parser_delete(h->parser);  // twice: still one release
    }
  }

  explicit nesting_host(uint8_t s, nested c, std::vector<uint16_t> b) : call(c), block(std::move(b)) {
    parser = adsb_parser_create(s, 60, 0, 3.0f, 0, 0, &on_frame, this);
  }
};

std::vector<uint16_t> four_replies(uint8_t s) {
  auto frames = sample_squitters();
  frames.resize(4);
  return render_stream(s, spaced_replies(s, frames));
}

TEST_P(reentry_at_rate, a_nested_process_on_the_delivering_parser_does_nothing) {
  const uint8_t s = GetParam();
  const std::vector<uint16_t> stream = four_replies(s);
  receiver reference({.chip_samples = s});
  reference.process(stream);
  reference.process(stream);
  ASSERT_EQ(reference.deliveries.size(), 8u);

  nesting_host host(s, nested::process, stream);
  adsb_parser_process(host.parser, stream.data(), static_cast<uint32_t>(stream.size()));
  EXPECT_EQ(adsb_parser_get_timestamp(host.parser), stream.size());
  adsb_parser_process(host.parser, stream.data(), static_cast<uint32_t>(stream.size()));
  ASSERT_EQ(host.stamps.size(), reference.deliveries.size());
  for (std::size_t i = 0; i < host.stamps.size(); ++i) EXPECT_EQ(host.stamps[i], reference.deliveries[i].timestamp);
  EXPECT_EQ(adsb_parser_get_timestamp(host.parser), reference.counter());
  EXPECT_EQ(adsb_parser_get_tracked_count(host.parser), reference.tracked());
  adsb_parser_delete(host.parser);
}

TEST_P(reentry_at_rate, a_delete_from_the_callback_ends_delivery_and_releases_the_parser) {
  // Run under AddressSanitizer this also shows that nothing is read after
  // the release and nothing leaks.
  const uint8_t s = GetParam();
  nesting_host host(s, nested::delete_parser, {});
  const std::vector<uint16_t> stream = four_replies(s);
  adsb_parser_process(host.parser, stream.data(), static_cast<uint32_t>(stream.size()));
  EXPECT_EQ(host.stamps.size(), 1u);
}

TEST_P(reentry_at_rate, a_block_without_samples_is_an_empty_block) {
  const uint8_t s = GetParam();
  const std::vector<uint16_t> stream = four_replies(s);
  receiver fresh({.chip_samples = s});
  fresh.process(stream);
  receiver rx({.chip_samples = s});
  adsb_parser_process(rx.parser(), nullptr, 100000);
  EXPECT_EQ(rx.counter(), 0u);
  EXPECT_TRUE(rx.deliveries.empty());
  rx.process(stream);
  EXPECT_EQ(rx.deliveries, fresh.deliveries);
}

TEST_P(reentry_at_rate, a_block_far_larger_than_the_working_buffer_delivers_as_modelled) {
  // Several million samples in one call go through in pieces; the merge of
  // repeats still spans the whole call, as for any block.
  const uint8_t s = GetParam();
  std::vector<placed_reply> replies;
  const auto frames = sample_squitters();
  for (std::size_t i = 0; i < 40; ++i) {
    replies.push_back({frames[i % frames.size()], 1000 + i * (uint64_t{3} << 16) + (i % 7) * 1001, {}});
  }
  const std::vector<uint16_t> stream = render_stream(s, replies, (std::size_t{1} << 22) + 12345);
  receiver rx({.chip_samples = s});
  rx.process(stream);
  const auto model = render::model_stream_deliveries(
      stream, {.chip_samples = s, .ratio_num = default_ratio_num(s)}, frames_of(replies),
      {{static_cast<uint32_t>(stream.size()), 0}});
  ASSERT_EQ(model.size(), replies.size());
  ASSERT_EQ(rx.deliveries.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(rx.deliveries[i].timestamp, model[i].timestamp);
    EXPECT_EQ(rx.deliveries[i].level, model[i].level);
  }
}

INSTANTIATE_TEST_SUITE_P(rates, reentry_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
