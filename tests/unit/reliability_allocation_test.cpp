// Out of memory at every allocation the library makes, in creation and in
// processing. The n-th allocation from a chosen moment and every later one
// fail. Creation must return NULL and release what it took (the sanitizer
// and valgrind stages see any leak); processing must never change what the
// parser computes: a frame whose node cannot be allocated is dropped, and
// nothing else is (so the deliveries are a prefix of an unfailed run's,
// the state ends up identical and later calls deliver everything again);
// a block whose working buffer cannot grow is processed in pieces with the
// same outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "api/parser.h"
#include "decode/shared_tables.h"
#include "reliability_stream.h"

namespace trevanix::reliability {
namespace {

// Everything a later call depends on.
struct parser_state {
  std::vector<uint32_t> addresses, ages, scores, carry;
  std::vector<int32_t> raw;
  std::vector<uint32_t> rect;
  uint64_t sample_count, last_time;
  uint32_t tracked_count, last_level, last_score, ring_pos, mag_sum;
  int32_t dc_sum;
  bool operator==(const parser_state &) const = default;
};

// Names the fields that differ, for a failure message.
std::string differences(const parser_state &a, const parser_state &b) {
  std::string d;
  auto note = [&](bool same, const char *name) {
    if (!same) d += std::string(d.empty() ? "" : ", ") + name;
  };
  note(a.addresses == b.addresses, "addresses");
  note(a.ages == b.ages, "ages");
  note(a.scores == b.scores, "scores");
  note(a.carry == b.carry, "carry window");
  note(a.raw == b.raw, "raw history");
  note(a.rect == b.rect, "rectified history");
  note(a.sample_count == b.sample_count, "sample_count");
  note(a.last_time == b.last_time && a.last_level == b.last_level && a.last_score == b.last_score,
       "duplicate window");
  note(a.tracked_count == b.tracked_count, "tracked_count");
  note(a.ring_pos == b.ring_pos && a.mag_sum == b.mag_sum && a.dc_sum == b.dc_sum, "filter sums");
  return d;
}

parser_state state_of(const adsb_parser &p) {
  // Of the filter histories only the entries the next sample reads, from
  // the write position on; the rest of each ring is stale.
  const int32_t *raw = p.conditioner.raw_history + p.conditioner.ring_pos;
  const uint32_t *rect = p.conditioner.rect_history + p.conditioner.ring_pos;
  return {std::vector<uint32_t>(p.table.addresses, p.table.addresses + table_slots),
          std::vector<uint32_t>(p.table.ages, p.table.ages + table_slots),
          std::vector<uint32_t>(p.table.scores, p.table.scores + table_slots),
          std::vector<uint32_t>(p.detector.carry_window, p.detector.carry_window + frame_window(p.chip_samples)),
          std::vector<int32_t>(raw, raw + p.conditioner.dc_len),
          std::vector<uint32_t>(rect, rect + p.conditioner.mag_len),
          p.sample_count, p.table.last_time, p.table.tracked_count, p.table.last_level, p.table.last_score, p.conditioner.ring_pos,
          p.conditioner.mag_sum, p.conditioner.dc_sum};
}

bool is_prefix(const std::vector<delivery> &part, const std::vector<delivery> &whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Blocks that grow the working buffer three times, with shorter ones
// between; the stream repeats the mixed replies so every block holds some.
constexpr uint32_t block_sizes[] = {3000, 9000, 1000, 20000, 500, 40000, 20000};

struct run_result {
  std::vector<std::vector<delivery>> per_block;
  std::vector<std::size_t> allocations;  // made by each block
  parser_state state;
};

// Fails allocations from the fail_at-th one on, starting at block
// `from_block`; with `only_that_block` they work again after it.
run_result run(const std::vector<uint16_t> &stream, std::size_t fail_at, std::size_t from_block,
               bool only_that_block) {
  run_result r;
  std::vector<delivery> got;
  adsb_parser *p = recording_parser(6, got, 2, 1);
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return r;
  std::size_t done = 0;
  for (std::size_t j = 0; j < std::size(block_sizes); ++j) {
    if (fail_at != 0 && j == from_block) set_allocation_failure(fail_at);
    const std::size_t before = allocation_count();
    adsb_parser_process(p, stream.data() + done, block_sizes[j]);
    r.allocations.push_back(allocation_count() - before);
    if (only_that_block && j == from_block) set_allocation_failure(0);
    done += block_sizes[j];
    r.per_block.push_back(std::move(got));
    got.clear();
  }
  set_allocation_failure(0);
  r.state = state_of(*p);
  adsb_parser_delete(p);
  return r;
}

std::vector<delivery> flatten(const std::vector<std::vector<delivery>> &blocks) {
  std::vector<delivery> all;
  for (const auto &b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

std::vector<uint16_t> test_stream() {
  std::vector<uint16_t> stream;
  const auto replies = stream_of(6, mixed_frames(), 400 * 6);
  std::size_t total = 0;
  for (uint32_t n : block_sizes) total += n;
  while (stream.size() < total) stream.insert(stream.end(), replies.begin(), replies.end());
  return stream;
}

TEST(ReliabilityAllocation, CreationFailsCleanlyAtEveryAllocation) {
  // The first creation of this process may also build the shared tables;
  // their allocations fail like the others and a later creation retries.
  for (uint8_t rate : {uint8_t{6}, uint8_t{8}, uint8_t{12}}) {
    for (uint8_t level : {uint8_t{2}, uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
      std::size_t failures = 0;
      adsb_parser *p = nullptr;
      for (std::size_t n = 1; n < 64 && p == nullptr; ++n) {
        set_allocation_failure(n);
        p = adsb_parser_create(rate, 60, level, 3.0f, 1, 0, nullptr, nullptr);
        set_allocation_failure(0);
        if (p == nullptr) ++failures;
      }
      ASSERT_NE(p, nullptr) << "rate " << int{rate} << " level " << int{level};
      // The handle and its six arrays at least.
      EXPECT_GE(failures, 7u) << "rate " << int{rate} << " level " << int{level};
      EXPECT_EQ(adsb_parser_get_timestamp(p), 0u);
      adsb_parser_delete(p);
    }
  }
  const shared_table_builds builds = shared_table_build_counts();
  EXPECT_EQ(builds.single, 1u);
  EXPECT_EQ(builds.pair, 1u);

  // A parser created after all those failures works like any other.
  const auto stream = test_stream();
  const run_result after = run(stream, 0, 0, false);
  EXPECT_GE(flatten(after.per_block).size(), 20u);
}

TEST(ReliabilityAllocation, FailuresDuringProcessingOnlyDropFrames) {
  const auto stream = test_stream();
  const run_result reference = run(stream, 0, 0, false);
  const auto all = flatten(reference.per_block);
  std::size_t total_allocations = 0;
  for (std::size_t a : reference.allocations) total_allocations += a;
  ASSERT_GE(all.size(), 20u);
  // One growth per larger block, one node per delivered frame.
  EXPECT_EQ(total_allocations, 4 + all.size());

  // Each block allocates its growth first (when it grows), then one node
  // per queued frame.
  std::vector<std::size_t> growths;
  for (std::size_t j = 0; j < std::size(block_sizes); ++j) {
    growths.push_back(reference.allocations[j] - reference.per_block[j].size());
    EXPECT_LE(growths.back(), 1u);
  }

  // From the n-th allocation of the run on, everything fails.
  for (std::size_t n = 1; n <= total_allocations + 1; ++n) {
    const run_result r = run(stream, n, 0, false);
    std::size_t working = n - 1, expected = 0;
    for (std::size_t j = 0; j < std::size(block_sizes); ++j) {
      working -= std::min(working, growths[j]);
      const std::size_t nodes = std::min(working, reference.per_block[j].size());
      expected += nodes;
      working -= nodes;
    }
    const auto got = flatten(r.per_block);
    EXPECT_EQ(got.size(), expected) << "n " << n;
    EXPECT_TRUE(is_prefix(got, all)) << "n " << n;
    EXPECT_EQ(differences(r.state, reference.state), "") << "n " << n;
  }

  // Failures inside one block only: that block loses the frames from the
  // failing node on, the blocks after it deliver everything.
  for (std::size_t j = 0; j < std::size(block_sizes); ++j) {
    for (std::size_t n = 1; n <= reference.allocations[j]; ++n) {
      const run_result r = run(stream, n, j, true);
      for (std::size_t k = 0; k < std::size(block_sizes); ++k) {
        if (k == j) {
          EXPECT_EQ(r.per_block[k].size(), n - 1 - std::min(n - 1, growths[j])) << "block " << j << " n " << n;
          EXPECT_TRUE(is_prefix(r.per_block[k], reference.per_block[k])) << "block " << j << " n " << n;
        } else {
          EXPECT_EQ(r.per_block[k], reference.per_block[k]) << "block " << j << " n " << n << " k " << k;
        }
      }
      EXPECT_EQ(differences(r.state, reference.state), "") << "block " << j << " n " << n;
    }
  }
}

}  // namespace
}  // namespace trevanix::reliability
