// Parsers created on many threads at once, of mixed correction levels,
// while other threads create parsers and process streams: the shared
// tables are built exactly once, and every stream gives what it gives on
// one thread alone. Run under ThreadSanitizer in the reliability stage;
// the table build races only in a fresh process (each test runs alone in
// its own process under ctest).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "decode/shared_tables.h"
#include "reliability_stream.h"

namespace trevanix::reliability {
namespace {

TEST(ReliabilityThreads, ConcurrentCreationBuildsTablesOnceWhileStreamsRun) {
  constexpr uint32_t creators = 16;
  constexpr uint32_t streamers = 4;
  constexpr uint8_t rates[] = {6, 10, 12};
  const auto frames = mixed_frames();

  std::vector<std::vector<uint16_t>> streams;
  for (uint32_t i = 0; i < streamers; ++i) {
    const uint32_t s = rates[i % 3];
    streams.push_back(stream_of(s, frames, 400 * s, i + 1));
  }

  std::barrier start(creators + streamers);
  std::atomic<uint32_t> failed_creations{0};
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < creators; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Levels 0, 1, 2 and 3 (which counts as 2), several parsers each.
      for (uint32_t k = 0; k < 4; ++k) {
        adsb_parser *p = adsb_parser_create(rates[(i + k) % 3], 60, static_cast<uint8_t>((i + k) % 4),
                                            3.0f, 1, 0, nullptr, nullptr);
        if (p == nullptr) ++failed_creations;
        adsb_parser_delete(p);
      }
    });
  }
  std::vector<std::vector<delivery>> got(streamers);
  std::vector<uint32_t> tracked(streamers);
  for (uint32_t i = 0; i < streamers; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      adsb_parser *p = recording_parser(rates[i % 3], got[i], static_cast<uint8_t>(1 + i % 2));
      if (p == nullptr) {
        ++failed_creations;
        return;
      }
      const uint32_t sizes[] = {4096, 777, 12000};
      for (int repeat = 0; repeat < 3; ++repeat) process_in(p, streams[i], sizes);
      tracked[i] = adsb_parser_get_tracked_count(p);
      adsb_parser_delete(p);
    });
  }
  for (auto &t : threads) t.join();

  EXPECT_EQ(failed_creations.load(), 0u);
  const shared_table_builds builds = shared_table_build_counts();
  EXPECT_EQ(builds.single, 1u);
  EXPECT_EQ(builds.pair, 1u);

  // The same streams on this thread alone.
  for (uint32_t i = 0; i < streamers; ++i) {
    std::vector<delivery> alone;
    adsb_parser *p = recording_parser(rates[i % 3], alone, static_cast<uint8_t>(1 + i % 2));
    const uint32_t sizes[] = {4096, 777, 12000};
    for (int repeat = 0; repeat < 3; ++repeat) process_in(p, streams[i], sizes);
    EXPECT_EQ(tracked[i], adsb_parser_get_tracked_count(p));
    adsb_parser_delete(p);
    EXPECT_GE(alone.size(), 3 * frames.size() - 3) << "stream " << i;
    EXPECT_EQ(got[i], alone) << "stream " << i;
  }
}

}  // namespace
}  // namespace trevanix::reliability
