#include "host/programs/station_loop.h"

#include <optional>
#include <string>

#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/programs/program_registry.h"
#include "host/programs/program_screen.h"
#include "host/screen/canvas.h"
#include "host/services/error_log.h"
#include "host/services/file_list.h"
#include "host/services/status_line.h"

namespace zelko::programs {
namespace {

namespace canvas = screen::canvas;

std::string names_of(const ProgramName& p) {
  return p.group + " " + p.application + " " + p.program;
}

// Says that the station has no such program, until ESC or Enter.
void show_unknown(const ProgramName& name) {
  const std::string what =
      "The file list names the program " + names_of(name) + ", which this station does not have.";
  services::log_error(core::kUnknownProgram.source, core::kUnknownProgram.code,
                      core::utf8_to_cp437(what));
  show_fault_screen("Station", what);
}

// Enters the module once; false when it could not start (it never showed its form).
bool enter_module(services::HostSession& session, AppstartFn appstart) {
  HostContext* context = session.context();
  // The number the last sign-on reported stays the station's from then on.
  if (session.library_number() != 0) {
    session.technologist().library_number = session.library_number();
  }
  context->active_form = 0;
  canvas::clear(station_colours().form_background);
  appstart(context);
  // A reason the form gave belongs to the form: nothing after it may show it.
  services::clear_entry_status();
  return context->active_form != 0;
}

}  // namespace

StationEnd run_station(services::HostSession& session, AppstartFn appstart) {
  services::reset_file_list();
  const FileListEntry module = services::entry_for(module_program());
  FileListEntry next = services::entry_for(kSignOnProgram);
  bool module_failed = false;
  for (;;) {
    const ProgramName name = services::program_of(next);
    const std::optional<ProgramInfo> program = find_program(name);
    if (program) services::record_program_run(next);
    if (!program) {
      show_unknown(name);
    } else if (program->is_module()) {
      if (!enter_module(session, appstart)) module_failed = true;
      const std::optional<FileListEntry> asked = services::take_next_program();
      if (!asked) return module_failed ? StationEnd::kModuleFailed : StationEnd::kLeft;
      next = *asked;
      continue;
    } else {
      canvas::clear(station_colours().form_background);
      if (program->run(name.arguments) == ProgramEnd::kLeaveStation) return StationEnd::kLeft;
    }
    if (screen::input_ended()) return module_failed ? StationEnd::kModuleFailed : StationEnd::kLeft;
    if (const std::optional<FileListEntry> asked = services::take_next_program()) {
      next = *asked;
    } else if (module_failed) {
      // Entering it again would only fail again.
      return StationEnd::kModuleFailed;
    } else {
      next = module;
    }
  }
}

}  // namespace zelko::programs
