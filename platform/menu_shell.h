// The menu shell: the host's main menu, hot keys, and the file list naming the program the host
// runs after the module's form has ended.
#pragma once

#include "platform/api.h"

#pragma pack(push, 1)
struct FileListEntry {
  char group[9];        // NUL-terminated names of at most 8 characters
  char application[9];
  char program[9];
  char arguments[121];  // NUL-terminated, at most 120 characters
  uint16_t value;       // always 0
  uint8_t unset[2];
};
ZELKO_CHECK_OFFSET(FileListEntry, application, 9);
ZELKO_CHECK_OFFSET(FileListEntry, program, 18);
ZELKO_CHECK_OFFSET(FileListEntry, arguments, 27);
ZELKO_CHECK_OFFSET(FileListEntry, value, 148);
ZELKO_CHECK_SIZE(FileListEntry, 152);
#pragma pack(pop)

ZELKO_API void filelist_push(const FileListEntry* entry);  // the shell keeps a copy
ZELKO_API int filelist_pop(void);  // nonzero: back to the program that ran before the module
ZELKO_API void filelist_clear(void);
ZELKO_API int mainmenu_doit(void);  // nonzero: a program was chosen; the form should end
ZELKO_API int dohotkey(int number);  // hot keys 0 to 19; nonzero: the form should end
ZELKO_API void mainmenu_set_tech(void);  // the signed-on technologist changed
