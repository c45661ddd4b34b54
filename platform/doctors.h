// The doctor and location directory, and its picker.
#pragma once

#include "platform/api.h"

struct HostContext;

enum { DOCLOC_CODE_LENGTH = 8 };
enum : uint8_t { DOCLOC_DOCTOR = 1, DOCLOC_LOCATION = 2 };

#pragma pack(push, 1)
// Name parts read together as "part1, part2 part3 part4 part5": family name, given name,
// middle name, suffix, prefix or degree. Locations keep their whole name in part 1.
struct DocLocRecord {
  char code[8];
  uint8_t kind;  // DOCLOC_DOCTOR or DOCLOC_LOCATION
  uint8_t reserved_9[21];
  char name_part1[30];  // family name
  char name_part3[30];  // middle name
  char name_part4[30];  // suffix
  char name_part2[10];  // given name
  char name_part5[20];  // prefix or degree
  uint8_t reserved_150[226];
};
ZELKO_CHECK_OFFSET(DocLocRecord, name_part1, 30);
ZELKO_CHECK_OFFSET(DocLocRecord, name_part3, 60);
ZELKO_CHECK_OFFSET(DocLocRecord, name_part4, 90);
ZELKO_CHECK_OFFSET(DocLocRecord, name_part2, 120);
ZELKO_CHECK_OFFSET(DocLocRecord, name_part5, 130);
ZELKO_CHECK_SIZE(DocLocRecord, 376);
#pragma pack(pop)

// Looks up a blank-padded 8-character code, case ignored; 0 when known, the record filled.
ZELKO_API int docloc_lookup(const char* code, DocLocRecord* record);
// A popup of the directory's doctors and locations. Nonzero when the user chose one; its code
// is then in the first 8 characters of the buffer (at least 136 bytes).
ZELKO_API unsigned char docloc_pick(HostContext* context, int reserved_a, int reserved_b,
                                    char* code);
