// The programs a station can run, as names: the (group, application, program) names of the
// file list, the short names of zelko.toml's [hotkeys] and the titles the menus show. What
// runs each is host/programs' business; the names live here so that reading zelko.toml can
// refuse a hot key that names no program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/settings.h"
#include "host/core/status.h"

namespace zelko::core {

struct ProgramNames {
  std::string group, application, program;
  bool operator==(const ProgramNames&) const = default;
};

// The host's programs. The viewer takes a display entry's arguments and the DOS shell is the
// report's command behind its right, so neither has a short name: only the file list names them.
inline const ProgramNames kViewerNames{"USER", "GENUSER", "TEXTDISP"};
inline const ProgramNames kErrorLogNames{"USER", "ERRORLOG", "ERRORLOG"};
inline const ProgramNames kSignOnNames{"USER", "SIGNON", "SIGNON"};
inline const ProgramNames kSpoolQueueNames{"USER", "SPOOL", "SPOOLQ"};
inline const ProgramNames kDosShellNames{"USER", "DOS", "SHELL"};

// Short names for [hotkeys] and the main menu. "leave" is no program: it ends the station.
inline constexpr std::string_view kReportKey = "report";
inline constexpr std::string_view kErrorLogKey = "errorlog";
inline constexpr std::string_view kSpoolKey = "spool";
inline constexpr std::string_view kSignOnKey = "signon";
inline constexpr std::string_view kLeaveKey = "leave";
inline constexpr std::string_view kLeaveTitle = "Leave the station";

struct StationProgram {
  std::string key;  // short name; empty for a program only the file list names
  ProgramNames names;
  std::string title;  // as the menus show it, UTF-8
  bool in_main_menu = false;
  bool is_module = false;
};

// Every program of a station: the report module (named by its settings), then the host's own.
std::vector<StationProgram> station_programs(const ModuleSettings& module);

// Whether two names are the same program: names typed into zelko.toml may be in either case.
bool same_program(const ProgramNames& a, const ProgramNames& b);

// What a [hotkeys] value stands for: a program to run, or leaving the station.
struct ProgramChoice {
  bool leave = false;
  ProgramNames program;  // when not leaving, as the station names it
};
// Reads a [hotkeys] value: a short name ("errorlog", "spool", "signon", "report", "leave", any
// case) or three names separated by blanks ("USER ERRORLOG ERRORLOG") of a program a hot key
// may start. Errors say what is wrong with the text.
Result<ProgramChoice> parse_program_choice(std::string_view text, const ModuleSettings& module);

// The title of what hot key n runs under these settings ("Error log", "Leave the station");
// empty when the key has no program.
std::string hot_key_title(const Settings& settings, int number);

}  // namespace zelko::core
