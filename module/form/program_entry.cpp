/*
 * Builds file list entries from three names; the entry is zeroed first and each name is cut to its
 * field with room for the terminator, so no leftover stack bytes reach the host.
 */
#include "module/form/program_entry.h"

#include <cstdio>
#include <cstring>

void FillProgram(FileListEntry* entry, const char* group, const char* application,
                 const char* program) {
  std::memset(entry, 0, sizeof *entry);
  std::snprintf(entry->group, sizeof entry->group, "%s", group);
  std::snprintf(entry->application, sizeof entry->application, "%s", application);
  std::snprintf(entry->program, sizeof entry->program, "%s", program);
  entry->value = 0;
}

void PushProgram(const char* group, const char* application, const char* program) {
  FileListEntry entry;
  FillProgram(&entry, group, application, program);
  filelist_push(&entry);
}
