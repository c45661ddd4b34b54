// The menu shell as the module calls it (platform/menu_shell.h): the file list, the main menu and
// the hot keys.
#include <optional>

#include "host/programs/main_menu.h"
#include "host/services/file_list.h"
#include "platform/menu_shell.h"

void filelist_push(const FileListEntry* entry) {
  if (entry) zelko::services::request_program(*entry);
}

int filelist_pop(void) { return zelko::services::go_back() ? 1 : 0; }

void filelist_clear(void) { zelko::services::clear_programs(); }

int mainmenu_doit(void) {
  const std::optional<zelko::programs::ProgramChoice> choice = zelko::programs::run_main_menu();
  if (!choice) return 0;
  zelko::programs::request_choice(*choice);
  return 1;
}

int dohotkey(int number) {
  const auto choice = zelko::programs::hot_key_choice(number);
  if (!choice) return 0;
  zelko::programs::request_choice(*choice);
  return 1;
}

void mainmenu_set_tech(void) { zelko::programs::note_technologist(); }
