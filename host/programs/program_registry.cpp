/*
 * Builds the station's program list afresh from core::station_programs and the module settings,
 * giving each entry the function that runs it. Lookups by file-list name, the module's own name
 * and the reading of hot key values take their settings from one place, the open installation or
 * else the defaults, so they agree on what the module is called. Nothing is cached between calls.
 */
#include "host/programs/program_registry.h"

#include "host/db/installation.h"
#include "host/programs/dos_shell.h"
#include "host/programs/error_log_viewer.h"
#include "host/programs/report_viewer.h"
#include "host/programs/sign_on_screen.h"
#include "host/programs/spool_queue_screen.h"

namespace zelko::programs {
namespace {

ProgramEnd run_spool_queue(std::string_view) {
  programs::run_spool_queue_screen();
  return ProgramEnd::kDone;
}

// What runs each of the host's programs; the module has nothing here.
HostProgram runner_of(const core::ProgramNames& names) {
  // A name that matches none of these gets null, which ProgramInfo::is_module() reads as the
  // module, so a new host program needs its line here.
  if (names == core::kErrorLogNames) return run_error_log_viewer;
  if (names == core::kSpoolQueueNames) return run_spool_queue;
  if (names == core::kSignOnNames) return run_sign_on;
  if (names == core::kViewerNames) return run_report_viewer;
  if (names == core::kDosShellNames) return run_dos_shell;
  return nullptr;
}

// The defaults are static because the function returns a reference, which must outlive the call.
const core::ModuleSettings& current_module() {
  static const core::ModuleSettings defaults;
  const db::Installation* inst = db::current_installation();
  return inst ? inst->settings().module : defaults;
}

}  // namespace

ProgramName program_name(const core::ProgramNames& names) {
  return {names.group, names.application, names.program, ""};
}

std::vector<ProgramInfo> installation_programs(const core::ModuleSettings& module) {
  std::vector<ProgramInfo> programs;
  for (const core::StationProgram& p : core::station_programs(module)) {
    programs.push_back({p.key, program_name(p.names), p.title, p.in_main_menu,
                        p.is_module ? nullptr : runner_of(p.names)});
  }
  return programs;
}

std::vector<ProgramInfo> installation_programs() { return installation_programs(current_module()); }

std::optional<ProgramInfo> find_program(const ProgramName& name) {
  const core::ProgramNames wanted{name.group, name.application, name.program};
  // The list is a temporary that lives until the loop ends, so the entry can be moved out of it.
  for (ProgramInfo& info : installation_programs()) {
    if (core::same_program({info.name.group, info.name.application, info.name.program}, wanted)) {
      return std::move(info);
    }
  }
  return std::nullopt;
}

// Relies on the module being the first entry of the list.
ProgramName module_program() { return installation_programs().front().name; }

Result<ProgramChoice> parse_program_choice(std::string_view text) {
  auto choice = core::parse_program_choice(text, current_module());
  if (!choice) return choice.status();
  return ProgramChoice{choice->leave,
                       choice->leave ? ProgramName{} : program_name(choice->program)};
}

}  // namespace zelko::programs
