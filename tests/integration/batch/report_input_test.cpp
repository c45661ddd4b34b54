// `zelko report` refuses what the form refuses, and what cannot reach the form, with exit
// status 5 and a message naming the option; nothing is made, queued or stored. Installations it
// cannot use are failures of their own.
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/integration/batch/batch_report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Each row is one command line that must be refused, with a fragment of the message it must bring.
// ReportRefuses runs the same checks on each row: status, message, empty output, no file, no job
// and no stored parameters. The ReportInput tests further down take the other side: most of them
// damage or alter the installation's own files first and then run a request that is otherwise
// valid, so a refused option can be told from a module that fails and from settings that cannot be
// read.
struct RefusedCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;
  // Matched as a substring of standard error, so a row may give just the telling part, as
  // SiteTooLong does.
  std::string says;
};

class ReportRefuses : public BatchReportTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  void SetUp() override { AddLab(); }
};

TEST_P(ReportRefuses, NamesTheOptionAndMakesNothing) {
  // Read before the run and compared afterwards, which covers both an entry that was absent and
  // one that already had a value.
  const std::optional<std::string> kind_before = lab_.info("abnormal:parms");
  const ProgramRun run = report(GetParam().args);
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  EXPECT_THAT(run.err, HasSubstr(GetParam().says)) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(spool_jobs().empty());
  // Only a form that passed its checks stores the report's parameters.
  EXPECT_EQ(lab_.info("abnormal:parms"), kind_before);
  // A run that goes through stores the site's number here, so its absence shows that the refused
  // run did not get that far.
  EXPECT_EQ(lab_.info("abnormal_report"), std::nullopt);
}

// A complete request for a display site. Rows add to it, so that the added option is what gets
// refused.
const std::vector<std::string> kCritical = {"--kind", "critical", "--site", "Screen"};

// Works on a copy of kCritical, so one row's additions do not reach the next. The additions go to
// the end, which lets a row finish on an option without its value, as OptionWithoutItsValue does.
std::vector<std::string> critical_with(std::vector<std::string> more) {
  std::vector<std::string> args = kCritical;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The length rows go past their limits: the date with a trailing blank has 11 characters against
// 10, ADAMSADAMS has 10 against 8, and the repeated letters have 31 against 30. ToBeforeFrom uses
// two valid dates one day apart, so their order alone is wrong. The lambda at the end hands gtest
// each row's name.
INSTANTIATE_TEST_SUITE_P(
    Options, ReportRefuses,
    ::testing::Values(
        RefusedCase{"KindMissing", {"--site", "Screen"}, "--kind: say which report"},
        RefusedCase{"KindUnknown",
                    {"--kind", "urgent", "--site", "Screen"},
                    "--kind: \"urgent\" is no report; say abnormal or critical"},
        RefusedCase{"SiteMissing", {"--kind", "critical"}, "--site: name the site"},
        RefusedCase{"UnknownOption", critical_with({"--doctors", "ADAMS"}),
                    "\"--doctors\" is not an option of zelko report"},
        RefusedCase{"OptionWithoutItsValue", critical_with({"--from"}), "--from"},
        RefusedCase{"FromNotADate", critical_with({"--from", "13/45/2026"}),
                    "--from: \"13/45/2026\" is not a valid date (the installation writes dates "
                    "as month/day/year)"},
        RefusedCase{"ToNotADate", critical_with({"--to", "yesterday"}),
                    "--to: \"yesterday\" is not a valid date"},
        RefusedCase{"ToBeforeFrom", critical_with({"--from", "03/16/2026", "--to", "03/15/2026"}),
                    "--to: \"03/15/2026\" is before --from \"03/16/2026\""},
        RefusedCase{"DateTooLong", critical_with({"--from", "03/16/2026 "}),
                    "--from: \"03/16/2026 \" is longer than the 10 characters of a date"},
        RefusedCase{"DoctorUnknown", critical_with({"--doctor", "NOBODY"}),
                    "--doctor: no doctor or location has the code \"NOBODY\""},
        RefusedCase{"DoctorTooLong", critical_with({"--doctor", "ADAMSADAMS"}),
                    "--doctor: \"ADAMSADAMS\" is longer than the 8 characters"},
        RefusedCase{"SiteUnknown",
                    {"--kind", "abnormal", "--site", "Nowhere"},
                    "--site: no site is named \"Nowhere\"; the sites are: Main Lab Printer, "
                    "Screen, Secure Printer"},
        RefusedCase{"SiteTooLong",
                    {"--kind", "abnormal", "--site", std::string(31, 'S')},
                    "is longer than the 30 characters a site name has"},
        RefusedCase{"SiteOutsideTheCodePage",
                    {"--kind", "abnormal", "--site", "Screen \xE2\x98\x83"},
                    "holds a character the installation cannot store"},
        RefusedCase{"ControlCharacter", critical_with({"--doctor", "AD\tAMS"}),
                    "--doctor: \"AD\tAMS\" holds a control character"},
        RefusedCase{"OutForAPrinter",
                    {"--kind", "abnormal", "--site", "Main Lab Printer", "--out", "report.txt"},
                    "--out: the site \"Main Lab Printer\" is a printer or FAX site"},
        RefusedCase{"OutInADirectoryThatIsNot",
                    critical_with({"--out", "/nonexistent/zelko/report.txt"}),
                    "--out: the directory /nonexistent/zelko does not exist"},
        RefusedCase{"PasswordFileWithoutTech", critical_with({"--password-file", "pw"}),
                    "--password-file: it gives the password of --tech CODE"},
        RefusedCase{"TechUnknown", critical_with({"--tech", "ZZZ", "--password-file", "/dev/null"}),
                    "--tech: no technologist has the code or sign-on name \"ZZZ\""},
        RefusedCase{"TechTooLong", critical_with({"--tech", std::string(31, 'A')}),
                    "--tech: \"" + std::string(31, 'A') +
                        "\" is longer than the 30 characters a technologist code or sign-on "
                        "name has"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

class ReportInput : public BatchReportTest {
 protected:
  void SetUp() override { AddLab(); }

  // Rewrites a file of the installation's module directory with one text replaced.
  void edit_module_file(const std::string& name, const std::string& from, const std::string& to) {
    // Reading and writing are both binary, so everything but the replaced text stays byte for byte
    // the same.
    const fs::path file = lab_.installation().module_dir() / name;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Finds the first occurrence only; a text that appears more than once is changed in one place.
    const size_t at = text.find(from);
    // Without this check a text that is not found would leave the module unaltered, and the test
    // would judge the wrong installation. The assertion returns from this helper before the file
    // is written.
    ASSERT_NE(at, std::string::npos) << file << " has no " << from;
    text.replace(at, from.size(), to);
    // The temporary stream closes at the end of the statement, so the new text is on disk before
    // the program starts. Truncating drops the old tail when the replacement is shorter.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
};

// Four entries are wrong in one run and each must get its own message, so checking may not stop at
// the first. 02/30/2026 has the right shape but names a day February does not have.
TEST_F(ReportInput, EveryWrongOptionIsNamedAtOnce) {
  const ProgramRun run = report({"--kind", "critical", "--site", "Nowhere", "--doctor", "NOBODY",
                                 "--from", "02/30/2026", "--to", "99/99/99"});
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  EXPECT_THAT(run.err, HasSubstr("Invalid entry; please correct the field"));
  EXPECT_THAT(run.err, HasSubstr("--doctor: no doctor or location"));
  EXPECT_THAT(run.err, HasSubstr("--from: \"02/30/2026\" is not a valid date"));
  EXPECT_THAT(run.err, HasSubstr("--to: \"99/99/99\" is not a valid date"));
  EXPECT_THAT(run.err, HasSubstr("--site: no site is named \"Nowhere\""));
}

TEST_F(ReportInput, AnEntryWiderThanTheFormsFieldIsRefusedNotCut) {
  // This installation's screen library makes the destination field 12 characters wide.
  edit_module_file("ZELKO.L01", "width = 30", "width = 12");
  const ProgramRun run = report({"--kind", "critical", "--site", "Main Lab Printer"});
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  EXPECT_THAT(run.err, HasSubstr("--site: \"Main Lab Printer\" is longer than the 12 characters "
                                 "the report form's field takes"));
  // Cut to 12 characters the name would read "Main Lab Pri"; nothing may be queued on the strength
  // of such an entry.
  EXPECT_TRUE(spool_jobs().empty());
  EXPECT_EQ(lab_.info("abnormal_report"), std::nullopt);
}

TEST_F(ReportInput, WithoutAKeyForTheRunCommandTheMenuIsUsed) {
  // Takes away the key but leaves the menu item, so the run command can still be reached and the
  // report must come out as usual.
  edit_module_file("ZELKO", "key = \"F2\"\n", "");
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Critical Results Report for Baker, Bob"));
}

TEST_F(ReportInput, AMenuBarWithoutTheRunCommandIsAFailure) {
  // With the command's number changed, neither a key nor a menu item leads to the run command. The
  // options are all valid, so the status is kFailure and not kInvalid.
  edit_module_file("ZELKO", "command = 2\n", "command = 9\n");
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(run.exit_status, kFailure) << said(run);
  EXPECT_THAT(run.err, HasSubstr("has no key or menu item for the run command"));
  EXPECT_EQ(run.out, "");
}

TEST_F(ReportInput, AModuleThatIsMissingIsAFailure) {
  // The module itself is gone, so loading fails, and the message must name the file.
  fs::remove(lab_.installation().module_dir() / "ZELKO.so");
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(run.exit_status, kFailure) << said(run);
  EXPECT_THAT(run.err, HasSubstr("ZELKO.so"));
}

TEST_F(ReportInput, AModuleThatCannotStartSaysWhatTheErrorLogSays) {
  // Here the module file stays and its screen library goes, so the failure comes at the start of
  // the module. The reason is in the error log and must be repeated on standard error.
  fs::remove(lab_.installation().module_dir() / "ZELKO.L01");
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(run.exit_status, kFailure) << said(run);
  EXPECT_THAT(run.err, HasSubstr("the report module could not start"));
  EXPECT_THAT(run.err, HasSubstr("the error log says: error 80007530"));
}

TEST_F(ReportInput, DamagedSettingsAreStatusTwo) {
  // Appended to the existing file, so the added entry is what makes the settings bad.
  std::ofstream(lab_.installation().data_dir() / "messages.toml", std::ios::app)
      << "\n99 = \"no such message\"\n";
  const ProgramRun messages = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(messages.exit_status, kBadSettings) << said(messages);
  EXPECT_THAT(messages.err, HasSubstr("messages.toml"));

  // An unclosed table header is a syntax error in TOML. messages.toml is still damaged at this
  // point, so the message about zelko.toml has to appear in spite of it.
  std::ofstream(lab_.root() / "zelko.toml", std::ios::app) << "\n[nonsense\n";
  const ProgramRun settings = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(settings.exit_status, kBadSettings) << said(settings);
  EXPECT_THAT(settings.err, HasSubstr("zelko.toml"));
}

// Uses no fixture, since the point is that there is no installation at all.
TEST(ReportWithoutInstallation, IsAFailureThatSaysHowToNameOne) {
  ProgramOptions options;
  // Otherwise an installation named in the environment of whoever runs the tests could play a part
  // in the result.
  options.unset_env = {"ZELKO_INSTALL"};
  const ProgramRun run = run_program(
      zelko_program(),
      {"report", "--install", "/nonexistent/lab", "--kind", "critical", "--site", "Screen"},
      options);
  EXPECT_EQ(run.exit_status, kFailure) << said(run);
  EXPECT_THAT(run.err, HasSubstr("--install DIR"));
}

}  // namespace
}  // namespace zelko::testing
