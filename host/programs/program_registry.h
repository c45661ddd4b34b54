// The programs a station runs, by the (group, application, program) names of the file list:
// the host's own programs (report viewer, error log, spool queue, sign-on, DOS shell) and the
// report module, whose names come from the installation's [module] settings. The main menu
// lists them, hot keys name them, and the station runs what the file list names. Their names
// and short names are host/core/station_programs.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/settings.h"
#include "host/core/station_programs.h"
#include "host/services/file_list.h"

namespace zelko::programs {

using services::ProgramName;

ProgramName program_name(const core::ProgramNames& names);

// The host's programs. The viewer takes the display entry's argument text; the others none.
inline const ProgramName kViewerProgram = program_name(core::kViewerNames);
inline const ProgramName kErrorLogProgram = program_name(core::kErrorLogNames);
inline const ProgramName kSignOnProgram = program_name(core::kSignOnNames);
inline const ProgramName kSpoolQueueProgram = program_name(core::kSpoolQueueNames);
inline const ProgramName kDosShellProgram = program_name(core::kDosShellNames);

using core::kErrorLogKey;
using core::kLeaveKey;
using core::kReportKey;
using core::kSignOnKey;
using core::kSpoolKey;

// How a host program ended: the station goes on (with the file list, else the module's form),
// or the user left the station from it.
enum class ProgramEnd { kDone, kLeaveStation };
using HostProgram = ProgramEnd (*)(std::string_view arguments);

struct ProgramInfo {
  std::string key;    // short name; empty for a program only the file list names
  ProgramName name;   // arguments empty
  std::string title;  // as the main menu lists it, UTF-8
  bool in_main_menu = false;
  HostProgram run = nullptr;  // null for the module, which the station enters through Appstart
  bool is_module() const { return run == nullptr; }
};

// Every program of the installation: the module (from its settings), then the host's own.
std::vector<ProgramInfo> installation_programs(const core::ModuleSettings& module);
// The same for the current installation; the default module names when none is open.
std::vector<ProgramInfo> installation_programs();

// The program of a file-list name (the arguments are not compared); nullopt when this station
// has no such program.
std::optional<ProgramInfo> find_program(const ProgramName& name);

// What a hot key or main menu choice stands for: a program to put on the file list, or leaving
// the station.
struct ProgramChoice {
  bool leave = false;
  ProgramName program;  // when not leaving
};
// Reads a [hotkeys] value as core::parse_program_choice does, for the current installation's
// module names.
Result<ProgramChoice> parse_program_choice(std::string_view text);

// The file list's name of the module, from the current installation's settings.
ProgramName module_program();

}  // namespace zelko::programs
