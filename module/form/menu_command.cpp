#include "module/form/menu_command.h"

#include <cstdio>
#include <cstring>

#include "module/access/exit_guard.h"
#include "module/entry/module_state.h"
#include "module/report/report_run.h"
#include "platform/menu_shell.h"

enum {
  COMMAND_RUN = 2,
  COMMAND_MAIN_MENU = 3,
  COMMAND_HELP = 4,
  COMMAND_SIGN_ON = 5,
  COMMAND_SIGN_OFF = 6,
  COMMAND_DOS = 7,
  COMMAND_PRINTER = 8,
  COMMAND_LOOKUP = 11,
  COMMAND_BACK = 18,
  COMMAND_SCREEN_SITE = 19,
  COMMAND_FAX_SITE = 24,
  COMMAND_HOT_KEY_FIRST = 80,
  COMMAND_HOT_KEY_LAST = 99,
};

static void PushProgram(const char* group, const char* application, const char* program) {
  FileListEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.group, sizeof entry.group, "%s", group);
  std::snprintf(entry.application, sizeof entry.application, "%s", application);
  std::snprintf(entry.program, sizeof entry.program, "%s", program);
  entry.value = 0;
  filelist_push(&entry);
}

bool ExitAllowed() { return !form_dirty || ConfirmExit(); }

void RequestSignOn() {
  filelist_clear();
  PushProgram("USER", "SIGNON", "SIGNON");
}

void ClearFileList() { filelist_clear(); }

void MenuCommand(int command) {
  const int field = form_current_field(report_form);
  switch (command) {
    case COMMAND_RUN:
      field_commit(report_form, field);
      RunReport();
      break;
    default:
      break;
  }
}
