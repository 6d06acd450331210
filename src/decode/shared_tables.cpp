/*
 * Builds the correction tables in two units, single-bit and pair, and publishes each through its
 * own atomic mark. A caller first tests the marks without locking; if a needed one is unset, it
 * takes the mutex, tests again and builds what is lacking. The single unit comes first because the
 * pair unit's filter is filled from its tables. Readers go through shared_correction, after a
 * successful build for the level they need.
 */
#include "decode/shared_tables.h"

#include <atomic>
#include <mutex>

#include "common/memory.h"
#include "decode/correct.h"
#include "decode/crc24.h"

namespace trevanix {
namespace {

std::mutex build_guard;
// Set (with release) only once a unit is complete, so a creation that sees
// the mark also sees the table.
std::atomic<bool> single_built{false};
std::atomic<bool> pair_built{false};
#ifdef TREVANIX_TEST_HOOKS
shared_table_builds builds{};
#endif

// Written only here, under the guard, before its unit's mark is set.
correction_tables tables{};

// Works on local pointers and copies them into `tables` only after every step has succeeded, so a
// failure leaves the shared state as it was.
bool build_single_tables() {
  auto *t112 = allocate_array<syndrome_entry>(single_112_entries);
  auto *t56 = allocate_array<syndrome_entry>(single_56_entries);
  syndrome_index i112{};
  syndrome_index i56{};
  bool built = t112 != nullptr && t56 != nullptr;
  if (built) {
    build_single_table(t112, 112);
    build_single_table(t56, 56);
    // The indexes store positions in these arrays, so each is built only after its table is
    // filled.
    built = build_syndrome_index(i112, t112, single_112_entries, single_112_slot_bits) &&
            build_syndrome_index(i56, t56, single_56_entries, single_56_slot_bits);
  }
  if (!built) {
    release_aligned(t112);
    release_aligned(t56);
    release_syndrome_index(i112);
    release_syndrome_index(i56);
    return false;
  }
  tables.single_table_112 = t112;
  tables.single_table_56 = t56;
  tables.single_index_112 = i112;
  tables.single_index_56 = i56;
  return true;
}

// The maps of every residual a repair or a parity test could accept
// (correct.h); the single-bit tables exist already.
void fill_repair_filter(uint64_t *filter, const pair_syndrome_entry *pairs) {
  for (const repair_filter_map map : {wide_repair_filter, narrow_repair_filter}) {
    for (uint32_t i = 0; i < single_112_entries; ++i) enter_in_repair_filter(filter, map, tables.single_table_112[i].syndrome);
    for (uint32_t i = 0; i < single_56_entries; ++i) enter_in_repair_filter(filter, map, tables.single_table_56[i].syndrome);
    for (uint32_t code = 0; code < 80; ++code) enter_in_repair_filter(filter, map, code);
  }
  // Pair syndromes go into the wide map alone; the narrow one holds just the single-bit syndromes
  // and the codes 0 to 79.
  for (uint32_t i = 0; i < pair_112_entries; ++i) enter_in_repair_filter(filter, wide_repair_filter, pairs[i].syndrome);
}

// Needs the single unit complete, as fill_repair_filter reads its tables.
bool build_pair_tables() {
  auto *t = allocate_array<pair_syndrome_entry>(pair_112_entries);
  auto *filter = allocate_zeroed<uint64_t>(repair_filter_words);
  if (t == nullptr || filter == nullptr) {
    release_aligned(t);
    release_aligned(filter);
    return false;
  }
  build_pair_table(t);
  syndrome_index index{};
  if (!build_syndrome_index(index, t, pair_112_entries, pair_112_slot_bits)) {
    release_aligned(t);
    release_aligned(filter);
    return false;
  }
  fill_repair_filter(filter, t);
  tables.pair_table_112 = t;
  tables.pair_index_112 = index;
  tables.repair_filter = filter;
  return true;
}

// Level 0 needs no unit and is ready at once; level 1 ignores the pair mark.
bool ready(uint32_t correction_level) {
  return (correction_level < 1 || single_built.load(std::memory_order_acquire)) &&
         (correction_level < 2 || pair_built.load(std::memory_order_acquire));
}

}  // namespace

const correction_tables &shared_correction = tables;

bool build_shared_tables(uint32_t correction_level) {
  if (ready(correction_level)) return true;
  std::lock_guard<std::mutex> lock(build_guard);
  // Another thread may have built the unit while this one waited for the lock. Relaxed order is
  // enough, since the mutex already makes that thread's writes visible.
  if (correction_level >= 1 && !single_built.load(std::memory_order_relaxed)) {
    if (!build_single_tables()) return false;
#ifdef TREVANIX_TEST_HOOKS
    ++builds.single;
#endif
    single_built.store(true, std::memory_order_release);
  }
  if (correction_level >= 2 && !pair_built.load(std::memory_order_relaxed)) {
    // A failure here keeps the single unit and its mark, so a later call retries only the pair
    // unit.
    if (!build_pair_tables()) return false;
#ifdef TREVANIX_TEST_HOOKS
    ++builds.pair;
#endif
    pair_built.store(true, std::memory_order_release);
  }
  return true;
}

#ifdef TREVANIX_TEST_HOOKS
shared_table_builds shared_table_build_counts() {
  std::lock_guard<std::mutex> lock(build_guard);
  return builds;
}
#endif

}  // namespace trevanix
