// `zelko report` with and without a technologist: confidential results on the display site only
// for a technologist with the right, on a printer only when the site may have them; the password
// read from an owner-only file or typed at the terminal without being shown, never accepted
// wrong, and a refused sign-on makes no report; names are taken in any case, and a wrong
// password is a failed sign-on, logged and counted.
#include <signal.h>

#include <fstream>
#include <sstream>

#include "host/services/signon_guard.h"
#include "host/services/technologists.h"
#include "tests/integration/batch/batch_report_fixture.h"
#include "tests/support/terminal_run.h"

namespace zelko::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Both technologists of the fixture have this password, so a difference in what they see comes
// from their rights. The tests also search output and transcripts for it, to show that it is not
// printed.
constexpr const char* kPassword = "s3cret";

// Yields an empty string when the file cannot be opened.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report with the reply typed at the terminal once the prompt has shown.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::string& prompt,
                            const std::string& reply) {
  // The full name is needed: inside this unnamed namespace the plain name would find this wrapper
  // and hide the support function.
  return zelko::testing::run_on_terminal(zelko_program(), args, {{prompt, reply}});
}

// Sets up two technologists who differ in the confidential right, and supplies a correct password
// file and a complete request. A test then changes just the part it is about: the technologist,
// the site, the file's text or its mode.
class ReportSignOn : public BatchReportTest {
 protected:
  void SetUp() override {
    AddLab();
    // SUP may see confidential results; TECH, added next without rights, may not.
    add_technologist("SUP", "SUPERVISOR", kPassword, RIGHT_CONFIDENTIAL);
    add_technologist("TECH", "TECHNICIAN", kPassword);
  }

  // The defaults are a file that is accepted: the right password, a line feed, and access for the
  // owner alone.
  std::string password_file(const std::string& text = std::string(kPassword) + "\n",
                            unsigned mode = 0600) const {
    return text_file("password", text, mode);
  }

  // The additions follow the complete request, so the result can be passed to report() or appended
  // to a command line for the terminal.
  std::vector<std::string> args_for(const std::string& site, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--kind", "critical", "--site", site};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The report queued for the site, as the spooler will read it.
  std::string queued_report() {
    const std::vector<spool::SpoolJob> jobs = spool_jobs();
    // With no job there is no path to read. The empty text makes a search for a result fail
    // instead of reaching into an empty list.
    if (jobs.empty()) return "";
    // The last job is the newest, which matters in a test that queues more than one report.
    return read_text(jobs.back().path);
  }
};

TEST_F(ReportSignOn, WithoutATechnologistTheDisplayReportLeavesConfidentialResultsOut) {
  const ProgramRun run = report(args_for("Screen"));
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Hemoglobin"));
  // Neither the confidential result nor the name of its patient may appear.
  EXPECT_THAT(run.out, Not(HasSubstr("Viral load")));
  EXPECT_THAT(run.out, Not(HasSubstr("Olsen")));
}

TEST_F(ReportSignOn, ATechnologistWithTheRightSeesThemOnTheDisplay) {
  const ProgramRun run =
      report(args_for("Screen", {"--tech", "SUP", "--password-file", password_file()}));
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Olsen, Per"));
  EXPECT_THAT(run.out, HasSubstr("Viral load"));
  // Both streams are searched together, so the password may not turn up in a message either.
  EXPECT_THAT(run.out + run.err, Not(HasSubstr(kPassword)));
}

TEST_F(ReportSignOn, ATechnologistWithoutTheRightDoesNot) {
  // Differs from the test before only in the technologist, so the missing right alone accounts for
  // the missing result.
  const ProgramRun run =
      report(args_for("Screen", {"--tech", "TECH", "--password-file", password_file()}));
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Hemoglobin"));
  EXPECT_THAT(run.out, Not(HasSubstr("Viral load")));
}

TEST_F(ReportSignOn, APrinterGetsThemOnlyWhenTheSiteMayWhoeverIsSignedOn) {
  // Nobody is signed on here: the site's own permission is enough.
  ASSERT_EQ(report(args_for("Secure Printer")).exit_status, kQueued);
  EXPECT_THAT(queued_report(), HasSubstr("Viral load"));

  // The opposite case: SUP has the right, but this printer may not have confidential results, and
  // the site decides.
  const ProgramRun signed_on =
      report(args_for("Main Lab Printer", {"--tech", "SUP", "--password-file", password_file()}));
  ASSERT_EQ(signed_on.exit_status, kQueued) << said(signed_on);
  // Shows that the report has contents, so that the absence checked next means something.
  EXPECT_THAT(queued_report(), HasSubstr("Hemoglobin"));
  EXPECT_THAT(queued_report(), Not(HasSubstr("Viral load")));
  // The job carries the technologist who ran it.
  EXPECT_EQ(spool_jobs().back().tech_code, "SUP");
}

TEST_F(ReportSignOn, TheTechnologistIsNamedByCodeOrSignonNameInAnyCase) {
  for (const char* named : {"SUP", "sup", "SUPERVISOR", "Supervisor"}) {
    SCOPED_TRACE(named);
    const ProgramRun run =
        report(args_for("Screen", {"--tech", named, "--password-file", password_file()}));
    ASSERT_EQ(run.exit_status, kShown) << said(run);
    EXPECT_THAT(run.out, HasSubstr("Viral load"));
  }
}

TEST_F(ReportSignOn, KindAndSiteAreTakenInAnyCase) {
  const ProgramRun shown = report({"--kind", "Critical", "--site", "screen"});
  ASSERT_EQ(shown.exit_status, kShown) << said(shown);
  EXPECT_THAT(shown.out, HasSubstr("Critical Results Report"));
  const ProgramRun queued = report({"--kind", "ABNORMAL", "--site", "main LAB printer"});
  ASSERT_EQ(queued.exit_status, kQueued) << said(queued);
  // The message repeats the site as it was typed, while the job checked next carries the number of
  // the site that was found.
  EXPECT_THAT(queued.err, HasSubstr("the report is queued for \"main LAB printer\""));
  EXPECT_EQ(spool_jobs().back().site, printer_);
}

// Names that differ only in case, from before they were refused: the one spelt so is taken,
// and a name spelt as neither is refused rather than guessed.
TEST_F(ReportSignOn, TwoTechnologistsWhoseNamesDifferOnlyInCase) {
  auto hash = services::hash_password(kPassword);
  ASSERT_TRUE(hash);
  auto insert = lab_.db().prepare(
      "INSERT INTO technologists (tech_code, signon_name, password_hash, rights)"
      " VALUES ('TEC2', 'Technician', ?1, ?2)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, *hash).bind(2, int64_t{RIGHT_CONFIDENTIAL}).run());
  // "technician" matches both TECHNICIAN and Technician when case is ignored, and neither of them
  // exactly, so the program must refuse and list both codes.
  const ProgramRun neither =
      report(args_for("Screen", {"--tech", "technician", "--password-file", password_file()}));
  EXPECT_EQ(neither.exit_status, kInvalid) << said(neither);
  EXPECT_EQ(neither.err,
            "zelko report: --tech: \"technician\" names several technologists, in other "
            "capitals (TEC2, TECH); name one by its code as it is written\n");
  // This spelling fits TEC2 exactly. TEC2 has the confidential right and TECH does not, so the
  // result shown tells which of the two was taken.
  const ProgramRun spelt =
      report(args_for("Screen", {"--tech", "Technician", "--password-file", password_file()}));
  ASSERT_EQ(spelt.exit_status, kShown) << said(spelt);
  EXPECT_THAT(spelt.out, HasSubstr("Viral load")) << "TEC2, who may see them";
}

TEST_F(ReportSignOn, AWrongPasswordIsAFailedSignonInTheErrorLog) {
  const ProgramRun run =
      report(args_for("Screen", {"--tech", "sup", "--password-file", password_file("guess\n")}));
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  // The option said "sup", yet the entry carries the stored sign-on name, so failures by code and
  // by name are logged alike.
  EXPECT_EQ(log[0].text, "Failed sign-on as \"SUPERVISOR\" at station 1 by zelko report --tech");
  EXPECT_EQ(log[0].source, "SIGNON");
  // The wrong password is kept out of the messages as well, since it may be close to the right
  // one.
  EXPECT_THAT(said(run), Not(HasSubstr("guess")));
}

// Three failures in a row already: the next try waits a second, whichever way it goes, and
// says so. The last failure is put ahead of any clock, so that the whole second is waited.
TEST_F(ReportSignOn, AfterThreeFailuresTheNextTryWaitsAndSaysSo) {
  ASSERT_TRUE(
      lab_.db().exec("INSERT INTO signon_failures (name, failures, last_failure)"
                     " VALUES ('supervisor', 3, 4294000000)"));
  const ProgramRun run =
      report(args_for("Screen", {"--tech", "SUP", "--password-file", password_file()}));
  // The password is right, so the wait only delays the sign-on and does not refuse it.
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(
      run.err,
      HasSubstr("zelko report: too many failed sign-ons as SUPERVISOR: this try waits 1 s\n"));
  // The success clears the count, so the next try would not have to wait. The row was stored in
  // lower case and is asked for in capitals, so case does not matter here either.
  EXPECT_EQ(services::signon_wait(lab_.db(), "SUPERVISOR"), 0u) << "the success ended the row";
}

struct PasswordFileCase {
  std::string name;
  std::string text;
  // Permission bits, written in octal in the table as the message also prints them.
  unsigned mode;
  std::string says;
};

class ReportPasswordFile : public ReportSignOn,
                           public ::testing::WithParamInterface<PasswordFileCase> {};

// The password file is made from the row, and the run must end as an invalid entry before any
// report file or stored destination comes about. The right password is looked for in the message
// even where the file held it.
TEST_P(ReportPasswordFile, IsRefusedAndNoReportIsMade) {
  const PasswordFileCase& c = GetParam();
  const std::string file = password_file(c.text, c.mode);
  const ProgramRun run = report(args_for("Screen", {"--tech", "SUP", "--password-file", file}));
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  EXPECT_THAT(run.err, HasSubstr(c.says)) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, Not(HasSubstr(kPassword)));
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(lab_.info("abnormal_report"), std::nullopt);
}

// The rows with modes 644, 640 and 620 hold the right password, so the mode alone is the reason to
// refuse them. The others have mode 0600 and fail by their text: trailing text shows that the
// whole line is compared, and EmptyFirstLine that a right password on the second line does not
// count.
INSTANTIATE_TEST_SUITE_P(
    PasswordFiles, ReportPasswordFile,
    ::testing::Values(
        PasswordFileCase{"OthersMayRead", std::string(kPassword) + "\n", 0644,
                         "has mode 644, which lets others at it; only its owner may read it"},
        PasswordFileCase{"GroupMayRead", std::string(kPassword) + "\n", 0640, "has mode 640"},
        PasswordFileCase{"GroupMayWrite", std::string(kPassword) + "\n", 0620, "has mode 620"},
        PasswordFileCase{"WrongPassword", "guessed\n", 0600,
                         "--tech: the password of technologist \"SUP\" is wrong"},
        PasswordFileCase{"PasswordWithTrailingText", std::string(kPassword) + "x\n", 0600,
                         "is wrong"},
        PasswordFileCase{"Empty", "", 0600, "holds no password on its first line"},
        PasswordFileCase{"EmptyFirstLine", "\n" + std::string(kPassword) + "\n", 0600,
                         "holds no password on its first line"},
        PasswordFileCase{"FirstLineTooLong", std::string(200, 'x') + "\n", 0600,
                         "the first line of"}),
    [](const ::testing::TestParamInfo<PasswordFileCase>& info) { return info.param.name; });

TEST_F(ReportSignOn, APasswordFileWithCrLfOrWithoutALineEndIsRead) {
  // The carriage return has to go along with the line feed, or the password compared would be one
  // character too long. A last line without an end is still a line.
  for (const std::string& text : {std::string(kPassword) + "\r\n", std::string(kPassword)}) {
    const ProgramRun run =
        report(args_for("Screen", {"--tech", "SUP", "--password-file", password_file(text)}));
    EXPECT_EQ(run.exit_status, kShown) << said(run);
    EXPECT_THAT(run.out, HasSubstr("Viral load"));
  }
}

TEST_F(ReportSignOn, APasswordFileThatIsNoRegularFileIsRefused) {
  const fs::path dir = lab_.root() / "a-directory";
  fs::create_directory(dir);
  // Access for the owner alone, so the mode gives no reason to refuse and the directory has to be
  // recognised as one.
  fs::permissions(dir, fs::perms::owner_all);
  const fs::path fifo = lab_.root() / "a-fifo";
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang; the run has to
  // refuse it and return.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {dir, fifo, lab_.root() / "missing"}) {
    const ProgramRun run =
        report(args_for("Screen", {"--tech", "SUP", "--password-file", file.string()}));
    EXPECT_EQ(run.exit_status, kInvalid) << said(run);
    EXPECT_THAT(run.err, HasSubstr("--password-file: " + file.string())) << said(run);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ReportSignOn, ThePasswordIsAskedAtTheTerminalAndNeverShown) {
  // The command line is built in full here, because the terminal helper starts the program itself.
  std::vector<std::string> args = {"report", "--install", lab_.root().string()};
  for (const std::string& a : args_for("Screen", {"--tech", "SUP"})) args.push_back(a);
  const TerminalRun run = run_on_terminal(
      args, "Password for technologist SUP (SUPERVISOR): ", std::string(kPassword) + "\n");
  EXPECT_EQ(run.exit_status, kShown) << run.transcript;
  EXPECT_THAT(run.transcript, Not(HasSubstr(kPassword)));
  EXPECT_THAT(run.transcript, HasSubstr("Viral load"));
  // There was one prompt, and echo was already off when it appeared, so not even the first letter
  // typed could show.
  EXPECT_THAT(run.echo_at_prompt, ElementsAre(false));
  // Echo must be on again afterwards, or the user's shell would go on hiding what is typed.
  EXPECT_TRUE(run.echo_after);
}

TEST_F(ReportSignOn, AWrongPasswordAtTheTerminalIsRefused) {
  std::vector<std::string> args = {"report", "--install", lab_.root().string()};
  for (const std::string& a : args_for("Screen", {"--tech", "SUP"})) args.push_back(a);
  // The end of the prompt is enough to wait for; its full wording is checked in the test above.
  const TerminalRun run = run_on_terminal(args, "(SUPERVISOR): ", "nope\n");
  EXPECT_EQ(run.exit_status, kInvalid) << run.transcript;
  EXPECT_THAT(run.transcript, HasSubstr("is wrong"));
  EXPECT_THAT(run.transcript, Not(HasSubstr("nope")));
  EXPECT_THAT(run.transcript, Not(HasSubstr("Critical Results Report")));
  EXPECT_TRUE(run.echo_after);
}

TEST_F(ReportSignOn, CtrlCAtThePromptGivesTheTerminalBack) {
  std::vector<std::string> args = {"report", "--install", lab_.root().string()};
  for (const std::string& a : args_for("Screen", {"--tech", "SUP"})) args.push_back(a);
  // This is the byte Ctrl-C sends. The terminal turns it into SIGINT for the program waiting at
  // the prompt.
  const TerminalRun run = run_on_terminal(args, "(SUPERVISOR): ", "\x03");
  // By the shell's convention, 128 plus the signal's number: 130 for SIGINT.
  EXPECT_EQ(run.exit_status, 128 + SIGINT) << run.transcript;
  EXPECT_TRUE(run.echo_after);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(ReportSignOn, WithoutATerminalThePasswordFileIsTheWay) {
  // A new session has no controlling terminal, as under cron.
  ProgramOptions options;
  options.unset_env = {"ZELKO_INSTALL"};
  // -w makes setsid wait and pass on the program's exit status; without it, setsid could return
  // before the program has finished.
  std::vector<std::string> args = {"-w", zelko_program().string(), "report", "--install",
                                   lab_.root().string()};
  for (const std::string& a : args_for("Screen", {"--tech", "SUP"})) args.push_back(a);
  const ProgramRun run = run_program("/usr/bin/setsid", args, options);
  EXPECT_EQ(run.exit_status, kInvalid) << said(run);
  // With no terminal to ask at, the message must point to the option that works without one.
  EXPECT_THAT(run.err, HasSubstr("--password-file FILE"));
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace zelko::testing
