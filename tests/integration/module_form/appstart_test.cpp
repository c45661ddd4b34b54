// Appstart against the real host on a temporary installation: where the report form comes
// from, what each start-up failure leaves behind, and the teardown the host sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/services/file_list.h"
#include "host/services/sites_handles.h"
#include "module/entry/module_state.h"
#include "module/form/error_report.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

fs::path ModuleDir(TestInstallation& lab) { return lab.root() / "LAB" / "ABNORM"; }

// The suffix picks the file: ".L01" is form library 1, and an empty suffix gives plain ZELKO, the
// menu bar's file.
fs::path ModuleLibrary(TestInstallation& lab, const std::string& suffix) {
  return ModuleDir(lab) / ("ZELKO" + suffix);
}

// Replaces the whole file. The stream closes on return, so the text is on disk before the module
// is run.
void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// The station's number is the second choice, tried when the technologist's library is not there.
void SetStationLibrary(TestInstallation& lab, int number) {
  lab.edit_settings([number](zelko::core::Settings& s) { s.station.default_library = number; });
}

// What the user saw while the form waited for its first key; empty when it never came.
struct FirstScreen {
  bool shown = false;
  std::string text;
  // Copied while the form is up, because report_form is zero again once the module has ended.
  FormHandle form = 0;
};

// Runs the module once, with a single step that fires only if the form gets as far as waiting for
// a key. The return value must be 0 either way, so tests of failed starts use this helper too.
FirstScreen RunAndLook(TestInstallation& lab) {
  FirstScreen seen;
  IdleSteps steps(lab.screen());
  steps.then([&] {
    seen.shown = true;
    seen.text = lab.screen().text();
    seen.form = report_form;
  });
  EXPECT_EQ(lab.run_module(), 0);
  return seen;
}

// Keeps only the entries for a library that would not open or a form it lacked. Entries under
// other codes are left out, so an empty result does not mean an empty log.
std::vector<zelko::services::ErrorLogEntry> ModuleErrors(TestInstallation& lab) {
  std::vector<zelko::services::ErrorLogEntry> found;
  for (const auto& entry : lab.error_log()) {
    if (entry.code == ERROR_LIBRARY_OPEN || entry.code == ERROR_FORM_MISSING) {
      found.push_back(entry);
    }
  }
  return found;
}

// The ASSERT protects the dereference below it, but it leaves only this helper; the calling test
// carries on after the failure.
void ExpectErrorLogRequested() {
  auto next = zelko::services::take_next_program();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(zelko::services::program_of(*next),
            (zelko::services::ProgramName{"USER", "ERRORLOG", "ERRORLOG", ""}));
  EXPECT_EQ(uint16_t{next->value}, 0);
}

// An empty string counts as blank too.
bool ScreenIsBlank(const std::string& text) {
  return text.find_first_not_of(" \n") == std::string::npos;
}

TEST(Appstart, ShowsTheFormFromTheTechnologistsLibrary) {
  TestInstallation lab;
  // With .L01 gone, the station's default finds nothing, so a form on screen can only have come
  // from library 7.
  fs::rename(ModuleLibrary(lab, ".L01"), ModuleLibrary(lab, ".L07"));
  lab.session().technologist().library_number = 7;

  const FirstScreen seen = RunAndLook(lab);
  ASSERT_TRUE(seen.shown);
  EXPECT_NE(seen.form, 0u);
  // Both dates are today's, and the destination the library gives.
  EXPECT_EQ(zelko::testing::Occurrences(seen.text, "03/16/26"), 2) << seen.text;
  EXPECT_THAT(seen.text, HasSubstr("Screen"));
  EXPECT_TRUE(lab.error_log().empty());
}

TEST(Appstart, FallsBackToTheStationsLibraryWithoutLogging) {
  TestInstallation lab;
  lab.session().technologist().library_number = 9;  // no ZELKO.L09

  const FirstScreen seen = RunAndLook(lab);
  ASSERT_TRUE(seen.shown);
  EXPECT_THAT(seen.text, HasSubstr("03/16/26"));
  EXPECT_TRUE(lab.error_log().empty());
  // A first library that is missing is no failure while the second one opens, so the error log
  // program must not be asked for either.
  EXPECT_FALSE(zelko::services::take_next_program().has_value());
}

TEST(Appstart, LibraryNumbersHaveAtLeastTwoDigits) {
  struct Case {
    int number;
    const char* suffix;
  };
  // One digit is padded to two, 1 giving .L01, while 123 keeps all three digits.
  for (const Case& c : {Case{1, ".L01"}, Case{12, ".L12"}, Case{123, ".L123"}}) {
    SCOPED_TRACE(c.suffix);
    TestInstallation lab;
    // Library 1 already has the right name in a new installation.
    if (c.number != 1) fs::rename(ModuleLibrary(lab, ".L01"), ModuleLibrary(lab, c.suffix));
    SetStationLibrary(lab, 99);  // no such library: only the technologist's can give the form
    lab.session().technologist().library_number = c.number;
    EXPECT_TRUE(RunAndLook(lab).shown);
    EXPECT_TRUE(ModuleErrors(lab).empty());
  }
}

TEST(Appstart, BothLibrariesMissingLogsTheSecondPathOnce) {
  TestInstallation lab;
  fs::remove(ModuleLibrary(lab, ".L01"));
  // Number 12 is tried first and 3 second. Neither file exists, and the single entry must name
  // .L03, the last path tried.
  SetStationLibrary(lab, 3);
  lab.session().technologist().library_number = 12;

  const FirstScreen seen = RunAndLook(lab);
  EXPECT_FALSE(seen.shown);
  EXPECT_TRUE(ScreenIsBlank(lab.screen().text()));

  const auto log = lab.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, ERROR_LIBRARY_OPEN);
  EXPECT_EQ(log[0].source, "ZELKO");
  EXPECT_EQ(log[0].entry_type, 5);
  EXPECT_EQ(log[0].text, ModuleLibrary(lab, ".L03").string());
  ExpectErrorLogRequested();
}

TEST(Appstart, FormMissingFromTheLibrary) {
  TestInstallation lab;
  // A sound library whose only screen has another name.
  std::string library = TestInstallation::read_file(ModuleLibrary(lab, ".L01"));
  const std::string named = "name = \"screen\"";
  const size_t at = library.find(named);
  // Without this, a changed library format would make replace throw on npos instead of failing
  // with a reason.
  ASSERT_NE(at, std::string::npos) << "the library names its screen differently";
  library.replace(at, named.size(), "name = \"other\"");
  WriteFile(ModuleLibrary(lab, ".L01"), library);

  const FirstScreen seen = RunAndLook(lab);
  EXPECT_FALSE(seen.shown);
  const auto errors = ModuleErrors(lab);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, ERROR_FORM_MISSING);
  // The entry carries the path of the library that did open, not the name of the form that was
  // sought.
  EXPECT_EQ(errors[0].text, ModuleLibrary(lab, ".L01").string());
  ExpectErrorLogRequested();
  EXPECT_EQ(zelko::services::site_handles().open_count(), 0u);
}

TEST(Appstart, MenuBarFailingNeverShowsTheForm) {
  TestInstallation lab;
  // The form library stays sound here, so the menu bar alone stops the start.
  WriteFile(ModuleLibrary(lab, ""), "this is no menu bar\n[[[\n");

  const FirstScreen seen = RunAndLook(lab);
  EXPECT_FALSE(seen.shown);
  EXPECT_TRUE(ScreenIsBlank(lab.screen().text()));
  EXPECT_TRUE(ModuleErrors(lab).empty());
  ExpectErrorLogRequested();
  EXPECT_EQ(zelko::services::site_handles().open_count(), 0u);
}

TEST(Appstart, CatalogueFailingEndsAtOnce) {
  TestInstallation lab;
  // Renaming the table makes the catalogue's queries fail while the database itself stays open.
  ASSERT_TRUE(lab.db().exec("ALTER TABLE procedures RENAME TO procedures_gone"));

  const FirstScreen seen = RunAndLook(lab);
  EXPECT_FALSE(seen.shown);
  // Nothing is logged for this failure, yet the error log program is still requested.
  EXPECT_TRUE(lab.error_log().empty());
  ExpectErrorLogRequested();
  EXPECT_EQ(zelko::services::site_handles().open_count(), 0u);
}

TEST(Appstart, EveryEndReturnsZeroAndClearsTheExitCode) {
  TestInstallation lab;
  HostContext* context = lab.context();
  // Values other than zero, so that the zeros found afterwards must have been written by the run.
  context->exit_code = 7;
  context->form_state = 3;
  const FirstScreen seen = RunAndLook(lab);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(context->exit_code, 0);
  EXPECT_EQ(context->form_state, 0);
  // The context still holds the closed form's handle after teardown, unlike report_form, which
  // goes back to zero.
  EXPECT_EQ(context->active_form, seen.form);

  // The second run fails to start, which shows that the exit code is cleared on that path as well.
  fs::remove(ModuleLibrary(lab, ".L01"));
  context->exit_code = 7;
  EXPECT_FALSE(RunAndLook(lab).shown);
  EXPECT_EQ(context->exit_code, 0);
}

TEST(Appstart, TearsDownWhatItOpened) {
  TestInstallation lab;
  ASSERT_TRUE(RunAndLook(lab).shown);
  EXPECT_EQ(zelko::services::site_handles().open_count(), 0u);
  EXPECT_EQ(report_form, 0u);
  // The menu bar is gone: its keys no longer reach the module.
  EXPECT_EQ(menubar_key(KEY_F2), 0);
  // The host ended the module: its buffers are no longer bound to the lab files.
  uint32_t patient = 1;
  EXPECT_NE(patient_call(RM_GET_GE, &patient, 4), 0);
}

TEST(Appstart, EachCallStartsAfresh) {
  TestInstallation lab;
  IdleSteps steps(lab.screen());
  int shown = 0;
  steps.then([&] {
    ++shown;
    // Left set on purpose: the flag outlives the first run, so the second sees false only if
    // starting up resets it.
    form_dirty = true;
  });
  lab.run_module();
  steps.then([&] {
    ++shown;
    EXPECT_FALSE(form_dirty);
  });
  lab.run_module();
  // Proves that the second step ran; otherwise its check of the flag could be skipped unnoticed.
  EXPECT_EQ(shown, 2);
}

}  // namespace
