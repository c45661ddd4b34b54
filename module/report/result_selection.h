// Whether a result belongs in the report, after confidential entries are removed.
#pragma once

#include <cstdint>

enum : uint16_t {
  ABNORMAL_MASK = 0xCFC0,
  CRITICAL_MASK = 0x0840,
};

bool ResultIsFlagged(uint32_t result_number, int critical);
bool ProcIsFlagged(int entry_index, int critical);
