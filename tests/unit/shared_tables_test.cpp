/*
 * Checks that the correction tables shared by parsers are built on demand and only once per
 * process, whether creations follow one another or come from sixteen threads. Both tests read
 * build counters that last for the whole process, so they compare totals with 1, which holds in
 * whichever order the tests run.
 */
#include "decode/shared_tables.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "decode/correct.h"
#include "trevanix.h"

namespace trevanix {
namespace {

TEST(SharedTables, EachUnitIsBuiltOnceByTheFirstCreationThatNeedsIt) {
  const shared_table_builds before = shared_table_build_counts();
  const bool fresh = before.single == 0 && before.pair == 0;
  adsb_parser *a = adsb_parser_create(12, 60, 0, 0.0f, 1, 0, nullptr, nullptr);
  const shared_table_builds after_a = shared_table_build_counts();
  adsb_parser *b = adsb_parser_create(12, 60, 2, 0.0f, 1, 0, nullptr, nullptr);
  const shared_table_builds after_b = shared_table_build_counts();
  adsb_parser *c = adsb_parser_create(12, 60, 1, 0.0f, 1, 0, nullptr, nullptr);
  const shared_table_builds after_c = shared_table_build_counts();
  if (fresh) {
    // The process had built nothing yet (each test runs alone under ctest).
    EXPECT_EQ(after_a.single, 0u);
    EXPECT_EQ(after_a.pair, 0u);
  }
  // Level 2 needs both units. The totals are 1 even if an earlier test built them, so this needs
  // no fresh process.
  EXPECT_EQ(after_b.single, 1u);
  EXPECT_EQ(after_b.pair, 1u);
  EXPECT_EQ(after_c.single, 1u);
  EXPECT_EQ(after_c.pair, 1u);
  adsb_parser_delete(a);
  adsb_parser_delete(b);
  adsb_parser_delete(c);
  EXPECT_NE(shared_correction.single_table_112, nullptr) << "deletion leaves the shared tables";
}

TEST(SharedTables, ConcurrentCreationsBuildOnce) {
  std::vector<std::thread> threads;
  std::vector<adsb_parser *> parsers(16, nullptr);
  for (uint32_t i = 0; i < parsers.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; each thread writes only
    // its own element.
    threads.emplace_back([&parsers, i] {
      parsers[i] = adsb_parser_create(10, 60, static_cast<uint8_t>(i % 3), 0.0f, 1, 0, nullptr, nullptr);
    });
  }
  for (auto &t : threads) t.join();
  for (adsb_parser *p : parsers) {
    EXPECT_NE(p, nullptr);
    adsb_parser_delete(p);
  }
  const shared_table_builds b = shared_table_build_counts();
  EXPECT_EQ(b.single, 1u);
  EXPECT_EQ(b.pair, 1u);
}

}  // namespace
}  // namespace trevanix
