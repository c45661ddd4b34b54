/*
 * Builds the small lab that report runs work on, then helps judge what those runs leave behind.
 * add_fault_lab fills the database before a program starts, and report_args and program_options
 * shape the command line and environment. Afterwards without_run_time makes two reports
 * comparable, while purge_left_overs uses files_no_job_refers_to twice, before the purge and after
 * it.
 */
#include "tests/faults/fault_lab.h"

#include <algorithm>
#include <regex>
#include <set>

#include "host/db/installation.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/setup_failure.h"

namespace zelko::testing {

namespace fs = std::filesystem;

TestInstallationOptions with_module() {
  TestInstallationOptions options;
  options.copy_module = true;
  return options;
}

void add_fault_lab(TestInstallation& lab, uint32_t patients) {
  add_procedure({.number = 1, .name = "Potassium", .units = "mmol/L", .decimals = 1});
  add_range(1, 3.5, 5.1);
  add_procedure({.number = 2, .name = "Sodium", .units = "mmol/L"});
  add_range(2, 135, 145);
  add_doctor("ADAMS", "Adams", "Anne");
  add_site({.name = kWardPrinter, .print_queue = "ward"});
  {
    db::Database::Transaction tx(lab.db());
    for (uint32_t p = 1; p <= patients; ++p) {
      add_patient({.number = p,
                   .last_name = "Patient" + std::to_string(p),
                   .first_name = "Ann",
                   .doctor = "ADAMS"});
      // Both values lie outside the ranges set above: 6.2 is over 5.1 and 128 is under 135, so 150
      // patients give 300 abnormal results.
      add_reported_result(p, fixed_day() + p,
                          {{.proc = 1, .value = 6.2f, .flags = 0x0080},
                           {.proc = 2, .value = 128.0f, .flags = 0x0100}});
    }
    if (Status s = tx.commit(); !s) setup_failure(s.message());
  }
  // Comes after the block that holds the transaction, since SQLite refuses a checkpoint on a
  // connection whose write transaction is still open.
  if (Status s = lab.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"); !s) setup_failure(s.message());
}

std::vector<std::string> report_args(const TestInstallation& lab,
                                     const std::vector<std::string>& more) {
  std::vector<std::string> args = {"report", "--install", lab.root().string(), "--kind",
                                   "abnormal"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

ProgramOptions program_options() {
  ProgramOptions options;
  options.unset_env.push_back("ZELKO_INSTALL");
  return options;
}

std::string without_run_time(std::string report) {
  static const std::regex when("Date : [0-9/]+ Time : [0-9:]+");
  return std::regex_replace(report, when, "Date : (date) Time : (time)");
}

std::vector<fs::path> files_no_job_refers_to(TestInstallation& lab) {
  std::set<fs::path> referred;
  for (const spool::SpoolJob& job : spool_jobs()) referred.insert(job.path);
  std::vector<fs::path> out;
  for (const fs::path& file : lab.temp_files()) {
    // Paths are matched as spelled, so a job that names its file another way leaves that file in
    // the list.
    if (!referred.count(file)) out.push_back(file);
  }
  return out;
}

std::string purge_left_overs(TestInstallation& lab) {
  for (const fs::path& file : files_no_job_refers_to(lab)) {
    // An error in setting the time is dropped; the file then keeps its age and, if the purge
    // spares it, appears in the returned text.
    std::error_code ec;
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(25), ec);
  }
  const ProgramRun purge =
      run_program(zelko_program(),
                  {"spool", "purge", "--install", lab.root().string(), "--before", "01/01/2000"},
                  program_options());
  if (purge.exit_status != 0) return "zelko spool purge failed: " + purge.err;
  std::string left;
  for (const fs::path& file : files_no_job_refers_to(lab)) left += file.string() + "\n";
  return left;
}

fs::path database_file(const TestInstallation& lab) {
  return lab.root() / core::kDataDir / core::kDatabaseFile;
}

}  // namespace zelko::testing
