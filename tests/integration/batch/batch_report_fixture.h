// `zelko report` run as the real program on a temporary installation with the built module: a
// small lab of two doctors, three patients and a confidential procedure, the display site
// "Screen", a printer and a printer cleared for confidential results.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/db/installation.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {

// Exit statuses of `zelko report`.
inline constexpr int kShown = 0;
inline constexpr int kFailure = 1;
inline constexpr int kBadSettings = 2;
inline constexpr int kQueued = 3;
inline constexpr int kNothingFound = 4;
inline constexpr int kInvalid = 5;

// Procedure numbers of the lab.
inline constexpr uint16_t kPotassium = 1;
inline constexpr uint16_t kHemoglobin = 2;
inline constexpr uint16_t kViralLoad = 3;  // confidential

// Flag words: high (abnormal), and the critical ones.
inline constexpr uint16_t kHigh = 0x0080;
inline constexpr uint16_t kPanicHigh = 0x0880;
inline constexpr uint16_t kPanicLow = 0x0900;

inline TestInstallationOptions batch_options() {
  TestInstallationOptions options;
  options.copy_module = true;
  return options;
}

class BatchReportTest : public ::testing::Test {
 protected:
  BatchReportTest() : lab_(batch_options()) {}

  // The test day (03/16/2026) and thirty days before it (02/14/2026).
  static constexpr const char* kTestDay = "03/16/2026";
  static constexpr const char* kMonthBefore = "02/14/2026";

  void AddLab() {
    add_procedure({.number = kPotassium, .name = "Potassium", .units = "mmol/L", .decimals = 1});
    add_range(kPotassium, 3.5, 5.1);
    add_procedure({.number = kHemoglobin, .name = "Hemoglobin", .units = "g/dL", .decimals = 1});
    add_range(kHemoglobin, 12.0, 16.0);
    add_procedure({.number = kViralLoad,
                   .name = "Viral load",
                   .flags = PROC_CONFIDENTIAL,
                   .units = "copies/mL"});
    add_range(kViralLoad, 0, 20);
    add_doctor("ADAMS", "Adams", "Anne");
    add_doctor("BAKER", "Baker", "Bob");
    // Code page 437: 0x94 is o with diaeresis.
    add_patient({.number = 1,
                 .patient_id = "P-1",
                 .last_name = "M\x94ller",
                 .first_name = "Hans",
                 .doctor = "ADAMS"});
    add_patient({.number = 2,
                 .patient_id = "P-2",
                 .last_name = "Smith",
                 .first_name = "Jane",
                 .doctor = "BAKER"});
    add_patient({.number = 3,
                 .patient_id = "P-3",
                 .last_name = "Olsen",
                 .first_name = "Per",
                 .doctor = "ADAMS"});
    add_reported_result(1, fixed_day() + 3600,
                        {{.proc = kPotassium, .value = 6.2f, .flags = kHigh},
                         {.proc = kHemoglobin, .value = 5.0f, .flags = kPanicLow}});
    add_reported_result(2, fixed_day() - 30 * kDay,
                        {{.proc = kPotassium, .value = 7.5f, .flags = kPanicHigh}});
    add_reported_result(3, fixed_day() + 7200,
                        {{.proc = kViralLoad, .value = 5000.0f, .flags = kPanicHigh}});
    printer_ = add_site({.name = "Main Lab Printer", .type = SITE_TYPE_PRINTER});
    secure_printer_ = add_site(
        {.name = "Secure Printer", .type = SITE_TYPE_PRINTER, .flags = SITE_CONFIDENTIAL_OK});
  }

  // `zelko report --install LAB ARGS...`, with nothing taken from the test's environment.
  ProgramRun report(std::vector<std::string> args, ProgramOptions options = {}) const {
    args.insert(args.begin(), {"report", "--install", lab_.root().string()});
    options.unset_env.push_back("ZELKO_INSTALL");
    return run_program(zelko_program(), args, options);
  }

  std::vector<std::filesystem::path> temp_files() const { return lab_.temp_files(); }

  // A file holding the text, with the mode given.
  std::string text_file(const std::string& name, const std::string& text, unsigned mode) const;

  TestInstallation lab_;
  uint32_t printer_ = 0;
  uint32_t secure_printer_ = 0;
};

inline std::string BatchReportTest::text_file(const std::string& name, const std::string& text,
                                              unsigned mode) const {
  const std::filesystem::path file = lab_.root() / name;
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) ADD_FAILURE() << "cannot write " << file;
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
  return file.string();
}

// The run's standard error, for failure messages.
inline std::string said(const ProgramRun& run) {
  return "exit status " + std::to_string(run.exit_status) + "\nstandard error:\n" + run.err +
         "standard output:\n" + run.out;
}

}  // namespace zelko::testing
