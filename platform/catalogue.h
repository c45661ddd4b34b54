// The procedure catalogue: procedures (tests) and panels, their attributes, texts, reference
// ranges and coded answers. A handle has a current procedure and a current answer; statuses are
// 0 on success. Texts come back blank-padded to the widths given.
#pragma once

#include "platform/api.h"

typedef uint32_t ProcHandle;

enum {
  PROC_TYPE_NUMERIC = 1,
  PROC_TYPE_TEXT = 2,
  PROC_TYPE_CALCULATED = 5,  // numeric, computed from others
  PROC_TYPE_PANEL = 6,
};
enum : uint32_t { PROC_CONFIDENTIAL = 4 };

#pragma pack(push, 1)
// Who the reference range is for.
struct RangeProfile {
  uint8_t reserved_0[4];
  int32_t age_seconds;  // age at the result's date; -1 when unknown
  uint8_t range_class;
  uint8_t range_subclass;
};
ZELKO_CHECK_OFFSET(RangeProfile, age_seconds, 4);
ZELKO_CHECK_OFFSET(RangeProfile, range_class, 8);
ZELKO_CHECK_SIZE(RangeProfile, 10);
#pragma pack(pop)

enum { PROC_NAME_LENGTH = 30, PROC_UNITS_LENGTH = 10, PROC_ANSWER_LENGTH = 40 };

ZELKO_API int proc_open(ProcHandle* handle);
ZELKO_API void proc_close(ProcHandle handle);
ZELKO_API int proc_select(ProcHandle handle, uint16_t proc_number);
ZELKO_API int proc_get_type(ProcHandle handle, int* type);
ZELKO_API int proc_get_flags(ProcHandle handle, uint32_t* flags);
// Member procedure numbers of the current panel in catalogue order, followed by 0 when fewer
// than the capacity.
ZELKO_API int proc_get_members(ProcHandle handle, uint16_t* members, int capacity, int mode);
ZELKO_API int proc_get_name(ProcHandle handle, char* name);    // 30 characters
ZELKO_API int proc_get_units(ProcHandle handle, char* units);  // 10 characters
ZELKO_API int proc_get_decimals(ProcHandle handle, int* decimals);
ZELKO_API int proc_get_factor(ProcHandle handle, float* factor);
// Limits below -999999 or above 999999 mean none. 0 = a range applies to the profile.
ZELKO_API int proc_get_range(ProcHandle handle, const RangeProfile* profile, float* low,
                             float* high);
ZELKO_API int proc_get_normal_text(ProcHandle handle, const RangeProfile* profile,
                                   char* text, int length);
ZELKO_API int proc_select_answer(ProcHandle handle, int answer_number);
ZELKO_API int proc_get_answer_text(ProcHandle handle, char* text);  // 40 characters
