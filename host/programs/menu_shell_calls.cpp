// The menu shell's file list operations, as the module calls them.
#include "host/services/file_list.h"
#include "platform/menu_shell.h"

void filelist_push(const FileListEntry* entry) {
  if (entry) zelko::services::request_program(*entry);
}

int filelist_pop(void) { return zelko::services::go_back() ? 1 : 0; }

void filelist_clear(void) { zelko::services::clear_programs(); }
