// What the report and spool fault tests share: a small lab on a test installation with the built
// module, a printer site, the report's text without the moment it was made (the program runs on
// the real clock), and the files of TEMP that no spool job refers to.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {

inline constexpr const char* kWardPrinter = "Ward printer";

// A test installation with the built module, for the programs.
TestInstallationOptions with_module();

// Patients 1 to n of doctor ADAMS, each with a high potassium and a low sodium on the test day,
// and the printer site; written in one transaction, then checkpointed, so that the journal a
// program finds is empty.
void add_fault_lab(TestInstallation& lab, uint32_t patients);

// `zelko report --install LAB --kind abnormal` with the further arguments.
std::vector<std::string> report_args(const TestInstallation& lab,
                                     const std::vector<std::string>& more);
ProgramOptions program_options();

// A report's bytes or text with the date and time of its headings blanked out.
std::string without_run_time(std::string report);

// The files in TEMP that no spool job refers to.
std::vector<std::filesystem::path> files_no_job_refers_to(TestInstallation& lab);
// Ages those files past spool.orphan_hours and runs `zelko spool purge`: the text of what is left
// of them (empty when it removed them all), else what the purge said when it failed.
std::string purge_left_overs(TestInstallation& lab);

std::filesystem::path database_file(const TestInstallation& lab);

}  // namespace zelko::testing
