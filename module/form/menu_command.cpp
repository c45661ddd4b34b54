/*
 * Carries out the report form's menu commands, both the lookups that write into its fields and the
 * ways out of the module. Each command that ends the form first passes ExitAllowed, then lets the
 * host prepare what runs next, and calls form_exit last. A refusal or a failed step on the way
 * leaves the user in the form.
 */
#include "module/form/menu_command.h"

#include <cstdio>
#include <cstring>

#include "module/access/exit_guard.h"
#include "module/access/sign_on.h"
#include "module/entry/module_state.h"
#include "module/form/program_entry.h"
#include "module/report/report_run.h"
#include "module/routing/site_choice.h"
#include "platform/doctors.h"
#include "platform/help.h"
#include "platform/host_core.h"
#include "platform/menu_shell.h"

// The run command, COMMAND_RUN, is the form's own (platform/report_form.h).
enum {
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

enum : uint16_t { HELP_CONTEXT_BASE = 1101 };

// ConfirmExit is asked only while form_dirty is set; an unchanged form is left without a question.
bool ExitAllowed() { return !form_dirty || ConfirmExit(); }

void RequestSignOn() {
  filelist_clear();
  PushProgram("USER", "SIGNON", "SIGNON");
}

void ClearFileList() { filelist_clear(); }

// The host's DOS shell runs next; when it ends, the station shows the report form again.
void RequestDosShell() {
  ClearFileList();
  PushProgram("USER", "DOS", "SHELL");
}

static void ChooseSiteForField(int mode) {
  const uint32_t unique = ChooseSite(mode);
  // A result of 0 means no site was chosen, and the field keeps its text.
  if (unique == 0) return;
  // The zero-filled array is one byte longer than the length passed on, so a name of full length
  // is still terminated.
  char name[SITE_NAME_LENGTH + 1] = {};
  site_select(sites_handle, unique);
  site_get_name(sites_handle, name, SITE_NAME_LENGTH);
  field_set_text(report_form, name, FIELD_SITE);
  field_redraw(report_form, FIELD_SITE);
}

// The picker writes only the code's 8 characters; the rest of the field stays as typed.
static void PickDoctorCode() {
  char code[136] = {};
  if (docloc_pick(host_context, 0, 0, code) == 0) return;
  char* text = field_get_text(report_form, FIELD_CODE);
  const int width = field_width(report_form, FIELD_CODE);
  // The code goes straight into the field's own text, cut to the narrower of field and code and
  // without a terminator. That is why the dirty flag and the reload are seen to here.
  std::memcpy(text, code,
              static_cast<size_t>(width < DOCLOC_CODE_LENGTH ? width : DOCLOC_CODE_LENGTH));
  form_dirty = true;
  field_reload(report_form, FIELD_CODE);
  // The form then moves on to the next field as if the user had pressed Enter.
  key_push(KEY_ENTER);
}

static void ShowHelp(int field) {
  char path[260] = {};
  const ModuleNames* names = host_context->names;
  std::snprintf(path, sizeof path, "%s%s/%s/HELP", host_root_path(), names->group_dir,
                names->app_dir);
  // Each field has its own help context, counted from the base: field 2 opens context 1103.
  helpsys_go(path, static_cast<uint16_t>(HELP_CONTEXT_BASE + field));
}

void MenuCommand(int command) {
  const int field = form_current_field(report_form);
  if (command >= COMMAND_HOT_KEY_FIRST && command <= COMMAND_HOT_KEY_LAST) {
    // Commands 80 to 99 become hot keys 0 to 19. The form ends only when dohotkey returns nonzero.
    if (ExitAllowed() && dohotkey(command - COMMAND_HOT_KEY_FIRST) != 0) form_exit(report_form);
    return;
  }
  switch (command) {
    case COMMAND_RUN:
      // The field being edited is committed first, so that the run works with what was just typed.
      field_commit(report_form, field);
      RunReport();
      break;
    case COMMAND_MAIN_MENU:
      if (ExitAllowed() && mainmenu_doit() != 0) form_exit(report_form);
      break;
    case COMMAND_HELP:
      ShowHelp(field);
      break;
    case COMMAND_SIGN_ON:
      TechSignOn(0);
      break;
    case COMMAND_SIGN_OFF:
      if (ExitAllowed()) {
        RequestSignOn();
        form_exit(report_form);
      }
      break;
    case COMMAND_DOS:
      // The order matters: the right to use DOS is checked before the user is asked anything, and
      // the first refusal skips the remaining questions and leaves the file list untouched.
      if (TechSignOn(RIGHT_DOS_SHELL) == 0 && ExitAllowed() && ConfirmDos()) {
        RequestDosShell();
        form_exit(report_form);
      }
      break;
    case COMMAND_PRINTER:
      ChooseSiteForField(1);
      break;
    case COMMAND_SCREEN_SITE:
      ChooseSiteForField(2);
      break;
    case COMMAND_FAX_SITE:
      ChooseSiteForField(3);
      break;
    case COMMAND_LOOKUP:
      if (field == FIELD_CODE) {
        PickDoctorCode();
      } else if (field == FIELD_SITE) {
        // On any other field the lookup command does nothing.
        ChooseSiteForField(0);
      }
      break;
    case COMMAND_BACK:
      // The user is asked before the pop, because the pop already changes the file list.
      if (ExitAllowed() && filelist_pop() != 0) form_exit(report_form);
      break;
    default:
      break;
  }
}
