/*
 * Matches the text of a hot key to a program of the station, and finds the title to show for it.
 * station_programs is the one table behind both: parse_program_choice searches it by short name or
 * by three names, and hot_key_title parses the stored text again and looks up the result. Case is
 * ignored in what is typed, but the answer carries the table's own spelling, and the title lookup
 * relies on that.
 */
#include "host/core/station_programs.h"

#include <cctype>
#include <sstream>

namespace zelko::core {
namespace {

// The most a name of the file list holds.
constexpr size_t kNameMax = 8;

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, so a char above 127 has to pass
  // through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string known_keys() {
  return "\"" + std::string(kReportKey) + "\", \"" + std::string(kErrorLogKey) + "\", \"" +
         std::string(kSpoolKey) + "\", \"" + std::string(kSignOnKey) + "\" or \"" +
         std::string(kLeaveKey) + "\"";
}

}  // namespace

// Built afresh on each call, so the report's names follow the module settings passed in. An empty
// key marks a program that a hot key may not start.
std::vector<StationProgram> station_programs(const ModuleSettings& module) {
  return {
      {std::string(kReportKey),
       {module.group, module.application, module.name},
       "Abnormal and critical results report",
       true,
       true},
      {std::string(kErrorLogKey), kErrorLogNames, "Error log", true, false},
      {std::string(kSpoolKey), kSpoolQueueNames, "Spool queue", true, false},
      {std::string(kSignOnKey), kSignOnNames, "Sign on", true, false},
      {"", kViewerNames, "Report viewer", false, false},
      {"", kDosShellNames, "DOS shell", false, false},
  };
}

bool same_program(const ProgramNames& a, const ProgramNames& b) {
  return upper(a.group) == upper(b.group) && upper(a.application) == upper(b.application) &&
         upper(a.program) == upper(b.program);
}

Result<ProgramChoice> parse_program_choice(std::string_view text, const ModuleSettings& module) {
  std::istringstream words{std::string(text)};
  std::vector<std::string> parts;
  // Splitting on white space drops leading, trailing and repeated blanks, so a text of blanks
  // alone counts as naming nothing.
  for (std::string word; words >> word;) parts.push_back(word);
  if (parts.empty()) return Status::invalid("names no program: give " + known_keys());

  const std::vector<StationProgram> programs = station_programs(module);
  if (parts.size() == 1) {
    const std::string key = lower(parts[0]);
    // Handled before the table, which has no entry for leaving.
    if (key == kLeaveKey) return ProgramChoice{true, {}};
    for (const StationProgram& p : programs) {
      if (!p.key.empty() && p.key == key) return ProgramChoice{false, p.names};
    }
    return Status::invalid("\"" + parts[0] + "\" is no program of this station: give " +
                           known_keys() + ", or three names such as \"USER ERRORLOG ERRORLOG\"");
  }
  if (parts.size() != 3) {
    return Status::invalid("\"" + std::string(text) +
                           "\" is neither a short name nor three names (group, application, "
                           "program)");
  }
  for (const std::string& part : parts) {
    if (part.size() > kNameMax) {
      return Status::invalid("\"" + std::string(text) + "\": each name takes at most 8 characters");
    }
  }
  const ProgramNames names{parts[0], parts[1], parts[2]};
  for (const StationProgram& p : programs) {
    if (!same_program(p.names, names)) continue;
    // Returns the table's names, not the typed ones: "user errorlog errorlog" comes back as USER,
    // ERRORLOG, ERRORLOG.
    if (!p.key.empty()) return ProgramChoice{false, p.names};
    // The program exists but has no short name, so it gets a message of its own instead of being
    // called unknown.
    return Status::invalid("\"" + std::string(text) + "\" (" + lower(p.title) +
                           ") cannot be started on its own from a hot key");
  }
  return Status::invalid("\"" + std::string(text) + "\" is no program of this station");
}

std::string hot_key_title(const Settings& settings, int number) {
  const auto it = settings.hotkeys.find(number);
  if (it == settings.hotkeys.end()) return {};
  const Result<ProgramChoice> choice = parse_program_choice(it->second, settings.module);
  // Settings built by other means than parse_settings may hold a text that names no program; the
  // key then simply has no title.
  if (!choice) return {};
  if (choice->leave) return std::string(kLeaveTitle);
  for (const StationProgram& p : station_programs(settings.module)) {
    // The exact, case-sensitive comparison is enough, because the parsed choice was copied from
    // this same table.
    if (p.names == choice->program) return p.title;
  }
  return {};
}

}  // namespace zelko::core
