// The process-wide tables: built once each, by the first parser creation
// that needs them, read-only afterwards and never released.
#pragma once

#include <cstdint>

namespace trevanix {

// The CRC table is computed by the compiler (crc24.h); this builds, under
// a process-wide guard, whatever correction tables `correction_level` needs that do not exist yet (levels above 2
// count as 2). Returns false when a table cannot be allocated; that unit is
// then left unbuilt for a later creation to try again.
bool build_shared_tables(uint32_t correction_level);

#ifdef TREVANIX_TEST_HOOKS
// How many times each unit has been built in this process (0 or 1).
struct shared_table_builds {
  uint32_t single;
  uint32_t pair;
};
shared_table_builds shared_table_build_counts();
#endif

}  // namespace trevanix
