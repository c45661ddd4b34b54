// The module's only export: one call runs the report form from start-up to teardown.
#include <cstdio>

#include "module/entry/module_state.h"
#include "module/entry/screen_library.h"
#include "module/entry/symbol_lists.h"
#include "module/form/entry_problem.h"
#include "module/form/error_report.h"
#include "module/form/menu_command.h"
#include "module/form/report_form.h"
#include "module/form/site_settings.h"
#include "module/report/lab_buffers.h"

// Applies the station's colours and installs the handlers, so it must run after report_form is
// loaded and before form_run.
static void DressForm() {
  const StationProfile* station = host_context->station;
  form_set_colours(report_form, station->field_colour, station->form_background,
                   station->selected_colour);
  form_set_border_colour(report_form, station->form_border);
  form_set_look(report_form, 8);
  form_set_key_handler(report_form, FormKeyHandler);
  form_set_mouse(report_form, sedmou_Click);
  // Counts on the counter fields being numbered without a gap from FIELD_SCANNED to FIELD_PRINTED;
  // whatever lies between is protected as well.
  for (int field = FIELD_SCANNED; field <= FIELD_PRINTED; ++field) {
    field_protect(report_form, field);
    field_set_colours(report_form, field, station->counter_colour, station->counter_colour);
  }
}

static void FillForm() {
  char today[16] = {};
  date_format(host_now(), 1, 0, 0, today, 8);
  field_set_text(report_form, today, FIELD_START_DATE);
  field_set_text(report_form, today, FIELD_END_DATE);

  // Exactly one of the two boxes starts with the mark; any stored kind other than critical gives
  // abnormal.
  const bool critical = StoredReportKind() == REPORT_CRITICAL;
  field_set_text(report_form, critical ? "" : CHECK_MARK_TEXT, FIELD_ABNORMAL);
  field_set_text(report_form, critical ? CHECK_MARK_TEXT : "", FIELD_CRITICAL);

  uint32_t unique = 0;
  // A return of 0 leaves the site field as the screen loaded it.
  if (LoadSiteSetting(REPORT_SITE_KEY, &unique, DEFAULT_SITE_KEY) != 0) {
    char name[SITE_NAME_LENGTH + 1] = {};
    site_select(sites_handle, unique);
    site_get_name(sites_handle, name, SITE_NAME_LENGTH);
    field_set_text(report_form, name, FIELD_SITE);
  }
}

// Start-up acquires in order; each failure falls through to the teardown of what was
// acquired before it, so the labels run in the reverse order of opening.
ZELKO_API int Appstart(HostContext* context) {
  host_context = context;
  if (context == nullptr) {
    // Without a context there is nothing to open and no exit_code to set, but the host is still
    // told that the module ended.
    host_end_module();
    return 0;
  }
  // Reset because the globals keep their values from an earlier call while the module stays
  // loaded.
  catalogue_handle = 0;
  sites_handle = 0;
  report_form = 0;
  form_dirty = false;
  // Declared before the first goto, since C++ does not allow a jump forward past an initialised
  // variable into its scope.
  ScreenLib library = 0;
  char path[PATH_SIZE] = {};
  // The module's own files: its screen libraries "<base>.Lnn" and its menu bar.
  char base[PATH_SIZE] = {};
  const ModuleNames* names = context->names;
  const char* module_name = names->module_name;
  std::snprintf(base, sizeof base, "%s%s/%s/%s", host_root_path(), names->group_dir, names->app_dir,
                module_name);

  if (proc_open(&catalogue_handle) != 0) {
    ShowErrorLog();
    goto end_module;
  }
  if (site_open(&sites_handle) != 0) {
    ShowErrorLog();
    goto close_catalogue;
  }
  library = OpenScreenLibrary(base, MainSymbols, path);
  if (library == 0) {
    ReportError(module_name, ERROR_LIBRARY_OPEN, path);
    ShowErrorLog();
    goto close_sites;
  }
  report_form = screen_load(library, "screen", 0);
  if (report_form == 0) {
    ReportError(module_name, ERROR_FORM_MISSING, path);
    ShowErrorLog();
    goto close_library;
  }
  // Here 0 means failure, unlike proc_open and site_open above. The form is already loaded, so the
  // way out starts at close_form.
  if (menubar_open(base, MenuCommand) == 0) {
    ShowErrorLog();
    goto close_form;
  }
  BindLabBuffers();
  DressForm();
  form_dirty = false;
  FillForm();
  context->active_form = report_form;
  context->form_state = 0;
  form_repaint(report_form);
  // Once the form has been left, the normal path falls through the same labels as a failed start.
  form_run(report_form);
  ClearEntryProblem();
  menubar_close();

close_form:
  form_close(report_form);
close_library:
  screen_lib_close(library);
close_sites:
  site_close(sites_handle);
close_catalogue:
  proc_close(catalogue_handle);
end_module:
  host_end_module();
  // Failed starts end here as well, so neither exit_code nor the return value tells them apart
  // from a normal run.
  context->exit_code = 0;
  report_form = 0;
  return 0;
}
