#include "host/programs/program_registry.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "host/core/installation.h"
#include "host/programs/error_log_viewer.h"
#include "host/programs/report_viewer.h"
#include "host/programs/sign_on_screen.h"
#include "host/services/spool_delivery_screen.h"

namespace zelko::programs {
namespace {

ProgramEnd run_spool_queue(std::string_view) {
  services::run_spool_queue_screen();
  return ProgramEnd::kDone;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool same_program(const ProgramName& a, const ProgramName& b) {
  // Names typed into zelko.toml may be written in either case.
  return upper(a.group) == upper(b.group) && upper(a.application) == upper(b.application) &&
         upper(a.program) == upper(b.program);
}

std::string known_keys() {
  return "\"" + std::string(kReportKey) + "\", \"" + std::string(kErrorLogKey) + "\", \"" +
         std::string(kSpoolKey) + "\", \"" + std::string(kSignOnKey) + "\" or \"" +
         std::string(kLeaveKey) + "\"";
}

}  // namespace

std::vector<ProgramInfo> installation_programs(const core::ModuleSettings& module) {
  return {
      {std::string(kReportKey),
       {module.group, module.application, module.name, ""},
       "Abnormal and critical results report",
       true,
       nullptr},
      {std::string(kErrorLogKey), kErrorLogProgram, "Error log", true, run_error_log_viewer},
      {std::string(kSpoolKey), kSpoolQueueProgram, "Spool queue", true, run_spool_queue},
      {std::string(kSignOnKey), kSignOnProgram, "Sign on", true, run_sign_on},
      {"", kViewerProgram, "Report viewer", false, run_report_viewer},
  };
}

std::vector<ProgramInfo> installation_programs() {
  const core::Installation* inst = core::current_installation();
  return installation_programs(inst ? inst->settings().module : core::ModuleSettings{});
}

std::optional<ProgramInfo> find_program(const ProgramName& name) {
  for (ProgramInfo& info : installation_programs()) {
    if (same_program(info.name, name)) return std::move(info);
  }
  return std::nullopt;
}

ProgramName module_program() { return installation_programs().front().name; }

Result<ProgramChoice> parse_program_choice(std::string_view text) {
  std::istringstream words{std::string(text)};
  std::vector<std::string> parts;
  for (std::string word; words >> word;) parts.push_back(word);
  if (parts.empty()) return Status::error("names no program: give " + known_keys());

  const std::vector<ProgramInfo> programs = installation_programs();
  if (parts.size() == 1) {
    const std::string key = lower(parts[0]);
    if (key == kLeaveKey) return ProgramChoice{true, {}};
    for (const ProgramInfo& info : programs) {
      if (!info.key.empty() && info.key == key) return ProgramChoice{false, info.name};
    }
    return Status::error("\"" + parts[0] + "\" is no program of this station: give " +
                         known_keys() + ", or three names such as \"USER ERRORLOG ERRORLOG\"");
  }
  if (parts.size() != 3) {
    return Status::error("\"" + std::string(text) +
                         "\" is neither a short name nor three names (group, application, "
                         "program)");
  }
  const ProgramName name{parts[0], parts[1], parts[2], ""};
  if (!services::entry_fits(name)) {
    return Status::error("\"" + std::string(text) + "\": each name takes at most 8 characters");
  }
  for (const ProgramInfo& info : programs) {
    if (same_program(info.name, name)) {
      if (!info.key.empty()) return ProgramChoice{false, info.name};
      return Status::error("\"" + std::string(text) +
                           "\" needs the arguments of a file-list entry and cannot be started "
                           "on its own");
    }
  }
  return Status::error("\"" + std::string(text) + "\" is no program of this station");
}

}  // namespace zelko::programs
