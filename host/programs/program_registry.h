// The programs a station runs, by the (group, application, program) names of the file list:
// the host's own programs (report viewer, error log, spool queue, sign-on) and the report
// module, whose names come from the installation's [module] settings. The main menu lists
// them, hot keys name them, and the station runs what the file list names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/settings.h"
#include "host/services/file_list.h"

namespace zelko::programs {

using services::ProgramName;

// The host's programs. The viewer takes the display entry's argument text; the others none.
inline const ProgramName kViewerProgram{"USER", "GENUSER", "TEXTDISP", ""};
inline const ProgramName kErrorLogProgram{"USER", "ERRORLOG", "ERRORLOG", ""};
inline const ProgramName kSignOnProgram{"USER", "SIGNON", "SIGNON", ""};
inline const ProgramName kSpoolQueueProgram{"USER", "SPOOL", "SPOOLQ", ""};

// Short names for zelko.toml's [hotkeys] and the main menu. "leave" is no program: it ends
// the station.
inline constexpr std::string_view kReportKey = "report";
inline constexpr std::string_view kErrorLogKey = "errorlog";
inline constexpr std::string_view kSpoolKey = "spool";
inline constexpr std::string_view kSignOnKey = "signon";
inline constexpr std::string_view kLeaveKey = "leave";

// How a host program ended: the station goes on (with the file list, else the module's form),
// or the user left the station from it.
enum class ProgramEnd { kDone, kLeaveStation };
using HostProgram = ProgramEnd (*)(std::string_view arguments);

struct ProgramInfo {
  std::string key;    // short name; empty for a program only the file list names (the viewer)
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
// Reads a [hotkeys] value: a short name ("errorlog", "spool", "signon", "report", "leave",
// any case) or three names separated by blanks ("USER ERRORLOG ERRORLOG") of a program of
// this station. Errors say what is wrong with the text.
Result<ProgramChoice> parse_program_choice(std::string_view text);

// The file list's name of the module, from the current installation's settings.
ProgramName module_program();

}  // namespace zelko::programs
