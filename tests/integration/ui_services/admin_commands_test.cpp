// `zelko tech`, `zelko site` and `zelko doctor` run as the real program on a temporary
// installation: passwords typed at a pseudo-terminal (never echoed) or given with
// --password-stdin, the lists, and bad input refused with exit status 1 and nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/services/doctors.h"
#include "host/services/signon_guard.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the zelko program as a separate process on a temporary installation, then checks both what
// it printed and what it stored. The fixture adds the --install option to each command and offers
// two ways to run it: with standard input fed from a string, or at a pseudo-terminal where prompts
// are answered in turn. Stored results are read in the test's own process through the services,
// not through the program's word. Refusals are tables of cases: one record is stored first, the
// command must exit with status 1 and the expected error, and the number of records must not
// change.
class AdminCommands : public ::testing::Test {
 protected:
  // Puts the option after the second word, because the first two name the command: "tech list"
  // becomes "tech list --install" and the directory. The arguments must therefore hold at least
  // two words; with fewer, the insert position would lie past the end.
  std::vector<std::string> with_install(std::vector<std::string> args) const {
    args.insert(args.begin() + 2, {"--install", lab_.root().string()});
    return args;
  }
  // Removes ZELKO_INSTALL from the program's environment, so that a value set where the tests run
  // has no part in the result. By default the input is empty, and a command that reads it meets
  // the end at once.
  ProgramRun zelko(std::vector<std::string> args, const std::string& input = "") const {
    ProgramOptions options;
    options.input = input;
    options.unset_env = {"ZELKO_INSTALL"};
    return run_program(zelko_program(), with_install(std::move(args)), options);
  }
  // Each exchange is a prompt and the keys typed in answer to it. The keys end in \r, which is
  // what the Enter key sends, not in \n as in piped input.
  TerminalRun zelko_at_terminal(std::vector<std::string> args,
                                const std::vector<Exchange>& exchanges) const {
    return run_on_terminal(zelko_program(), with_install(std::move(args)), exchanges);
  }

  // A failed read counts as a test failure before the empty list is returned, so a check that
  // nothing was stored cannot pass by mistake.
  std::vector<services::Technologist> technologists() {
    auto all = services::list_technologists(lab_.db());
    EXPECT_TRUE(all) << all.message();
    return all ? *all : std::vector<services::Technologist>{};
  }
  // Asks the service in this process, so a password counts as set only when a sign-on with it
  // works. Trying a wrong one here adds nothing to the error log, which the passwd test relies on
  // when it expects the log to be empty afterwards.
  bool signs_on(const std::string& name, const std::string& password) {
    auto found = services::check_signon(lab_.db(), name, password);
    return found.is_ok();
  }

  TestInstallation lab_;
};

// tech add

TEST_F(AdminCommands, TechAddAsksThePasswordTwiceAndNeverShowsIt) {
  const TerminalRun run = zelko_at_terminal(
      {"tech", "add", "JDOE", "JANEDOE", "--rights", "dos,confidential", "--library", "3",
       "--full-name", "Jane Doe"},
      {{"New password for JANEDOE: ", "s3cr3t\r"}, {"The same password again: ", "s3cr3t\r"}});
  EXPECT_EQ(run.exit_status, 0) << run.transcript;
  EXPECT_THAT(run.transcript, Not(HasSubstr("s3cr3t")));
  // One entry for each prompt: echo was already off when each of the two appeared. The transcript
  // alone could not tell whether it was turned off too late for a fast typist.
  EXPECT_THAT(run.echo_at_prompt, ElementsAre(false, false));
  EXPECT_THAT(run.transcript, HasSubstr("Technologist JDOE added: signs on as JANEDOE, rights DOS "
                                        "shell, confidential results, screen library 3."));
  EXPECT_TRUE(run.echo_after);
  const auto all = technologists();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (services::Technologist{"JDOE", "JANEDOE", "Jane Doe",
                                            RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL, 3}));
  EXPECT_TRUE(signs_on("JANEDOE", "s3cr3t"));
  // One character short of the real password, so a match on the beginning alone would be noticed.
  EXPECT_FALSE(signs_on("JANEDOE", "s3cr3"));
}

TEST_F(AdminCommands, TechAddRefusesTwoDifferentPasswords) {
  const TerminalRun run = zelko_at_terminal(
      {"tech", "add", "JDOE", "JANEDOE"},
      {{"New password for JANEDOE: ", "first\r"}, {"The same password again: ", "second\r"}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.transcript,
              HasSubstr("zelko tech add: the two passwords differ; nothing was changed."));
  EXPECT_THAT(run.transcript, Not(HasSubstr("first")));
  EXPECT_TRUE(technologists().empty());
}

TEST_F(AdminCommands, TechAddRefusesAnEmptyPasswordAtTheTerminal) {
  // The two empty answers are alike, so the refusal is for the empty password and not for a
  // difference between them.
  const TerminalRun run = zelko_at_terminal(
      {"tech", "add", "JDOE", "JANEDOE"},
      {{"New password for JANEDOE: ", "\r"}, {"The same password again: ", "\r"}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.transcript, HasSubstr("the password is empty; nothing was changed."));
  EXPECT_TRUE(technologists().empty());
}

TEST_F(AdminCommands, CtrlCAtThePromptGivesTheTerminalBackAndWritesNothing) {
  // Byte 3 is what Ctrl-C sends. It comes after three typed characters and before Enter, so the
  // program is interrupted in the middle of reading, while echo is off.
  const TerminalRun run = zelko_at_terminal({"tech", "add", "JDOE", "JANEDOE"},
                                            {{"New password for JANEDOE: ", "abc\x03"}});
  // The usual shell convention for a program ended by a signal: SIGINT is 2, so the status is 130.
  // Echo must be on again afterwards, or the user's shell would show nothing of what is typed.
  EXPECT_EQ(run.exit_status, 128 + SIGINT) << run.transcript;
  EXPECT_TRUE(run.echo_after);
  EXPECT_TRUE(technologists().empty());
}

TEST_F(AdminCommands, TechAddTakesThePasswordFromStandardInputOnlyWhenAsked) {
  // The password is waiting on standard input, but without --password-stdin it must not be used:
  // the command fails instead of reading it unasked.
  const ProgramRun refused = zelko({"tech", "add", "JDOE", "JANEDOE"}, "s3cr3t\n");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("the password is asked at the terminal, and standard input is not one; "
                        "a script may give it on standard input with --password-stdin"));
  EXPECT_TRUE(technologists().empty());

  // Only the first line is the password. The second is not taken as its repetition, since it
  // differs and the command still succeeds.
  const ProgramRun added =
      zelko({"tech", "add", "JDOE", "JANEDOE", "--password-stdin"}, "s3cr3t\nignored\n");
  EXPECT_EQ(added.exit_status, 0) << added.err;
  EXPECT_THAT(added.out + added.err, Not(HasSubstr("s3cr3t")));
  EXPECT_TRUE(signs_on("JANEDOE", "s3cr3t"));
  // Neither --rights nor --library was given, so these are the defaults: no rights and screen
  // library 1.
  EXPECT_EQ(technologists()[0].rights, 0u);
  EXPECT_EQ(technologists()[0].library_number, 1);
}

TEST_F(AdminCommands, APasswordIsNeverTakenFromTheCommandLine) {
  // No input is supplied either, so an accepted technologist could only have got the password from
  // the argument.
  const ProgramRun run = zelko({"tech", "add", "JDOE", "JANEDOE", "--password", "s3cr3t"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(technologists().empty());
}

// One refused command line. The name becomes part of the test's name, so it must be unique in its
// table and made of letters, digits or underscores. The error is a piece of the expected message,
// not always the whole.
struct TechAddCase {
  const char* name;
  std::vector<std::string> args;  // after "tech add"
  std::string input;              // standard input, with --password-stdin
  const char* error;
};

class TechAddRefuses : public AdminCommands, public ::testing::WithParamInterface<TechAddCase> {};

// SUPV is stored first so that the cases about a code or name in use have something to collide
// with. It is also the one technologist that must remain at the end, which shows that no case
// added or removed any.
TEST_P(TechAddRefuses, BadInputAndWritesNothing) {
  add_technologist("SUPV", "SUPERVISOR", "super", RIGHT_DOS_SHELL);
  const TechAddCase& c = GetParam();
  std::vector<std::string> args = {"tech", "add"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("--password-stdin");
  const ProgramRun run = zelko(args, c.input);
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr(c.error));
  EXPECT_EQ(technologists().size(), 1u);
}

// Limits are tried one step beyond what is allowed: 5 characters for a code of 4, 31 for a name of
// 30, 61 for a full name of 60, 9 for a password of 8, library 128 where 127 is the last. No input
// at all and an empty line are separate cases with separate messages, and a code of one blank
// counts as empty. Cases that are not about the password give a valid one, so that it cannot be
// the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, TechAddRefuses,
    ::testing::Values(
        TechAddCase{"CodeTooLong",
                    {"ABCDE", "NAME"},
                    "pw\n",
                    "zelko tech add: the technologist code \"ABCDE\" is longer than 4 characters; "
                    "nothing was changed."},
        TechAddCase{"CodeBlank", {" ", "NAME"}, "pw\n", "the technologist code is empty"},
        TechAddCase{
            "NameTooLong", {"AB", std::string(31, 'N')}, "pw\n", "is longer than 30 characters"},
        TechAddCase{"NameStartsWithABlank",
                    {"AB", " NAME"},
                    "pw\n",
                    "the sign-on name \" NAME\" must not start with a blank"},
        TechAddCase{"CodeInUse",
                    {"SUPV", "OTHER"},
                    "pw\n",
                    "technologist code \"SUPV\" is already used by SUPERVISOR"},
        TechAddCase{"NameInUse",
                    {"AB", "SUPERVISOR"},
                    "pw\n",
                    "sign-on name \"SUPERVISOR\" is already used by SUPV"},
        TechAddCase{"NameInUseInOtherCapitals",
                    {"AB", "Supervisor"},
                    "pw\n",
                    "zelko tech add: sign-on name \"Supervisor\" is already used by SUPV as "
                    "\"SUPERVISOR\" (sign-on names are not told apart by case); nothing was "
                    "changed."},
        TechAddCase{"CodeInUseInOtherCapitals",
                    {"supv", "OTHER"},
                    "pw\n",
                    "technologist code \"supv\" is already used by SUPERVISOR as \"SUPV\""},
        TechAddCase{"UnknownRight",
                    {"AB", "NAME", "--rights", "dos,admin"},
                    "pw\n",
                    "--rights: \"admin\" is no right; name them separated by commas: dos, "
                    "confidential (or none)"},
        TechAddCase{"NoneWithARight",
                    {"AB", "NAME", "--rights", "none,dos"},
                    "pw\n",
                    "--rights: none stands alone"},
        TechAddCase{"LibraryOutOfRange",
                    {"AB", "NAME", "--library", "128"},
                    "pw\n",
                    "--library 128 is not a screen library number from 0 to 127"},
        TechAddCase{"LibraryNotANumber", {"AB", "NAME", "--library", "three"}, "pw\n", "--library"},
        TechAddCase{"FullNameTooLong",
                    {"AB", "NAME", "--full-name", std::string(61, 'x')},
                    "pw\n",
                    "--full-name is longer than 60 characters"},
        TechAddCase{"CharacterOutsideTheCodePage",
                    {"AB", "NAME", "--full-name", "\xE6\x9D\x8E"},
                    "pw\n",
                    "--full-name \"\xE6\x9D\x8E\" holds a character the installation "
                    "cannot store"},
        TechAddCase{"NoPasswordOnStandardInput",
                    {"AB", "NAME"},
                    "",
                    "--password-stdin: standard input gave no password"},
        TechAddCase{"EmptyPassword", {"AB", "NAME"}, "\n", "the password is empty"},
        TechAddCase{"PasswordTooLong", {"AB", "NAME"}, "123456789\n", "longer than 8 characters"},
        TechAddCase{"PasswordStartingWithABlank", {"AB", "NAME"}, " pw\n", "blank"},
        TechAddCase{"NoName", {"AB"}, "pw\n", "NAME is required"}),
    [](const ::testing::TestParamInfo<TechAddCase>& info) { return info.param.name; });

// tech passwd

TEST_F(AdminCommands, TechPasswdAsksTheCurrentPasswordThenTheNewOneTwice) {
  add_technologist("NGHT", "NIGHT", "old-pw");
  // The current password is asked once, as it can be checked against the stored one; the new one
  // is asked twice, as a typing error in it would otherwise go unnoticed.
  const TerminalRun run =
      zelko_at_terminal({"tech", "passwd", "NGHT"}, {{"Current password for NIGHT: ", "old-pw\r"},
                                                     {"New password for NIGHT: ", "new-pw\r"},
                                                     {"The same password again: ", "new-pw\r"}});
  EXPECT_EQ(run.exit_status, 0) << run.transcript;
  EXPECT_THAT(run.transcript, HasSubstr("The password of technologist NGHT (NIGHT) is changed."));
  EXPECT_THAT(run.transcript, Not(HasSubstr("new-pw")));
  EXPECT_THAT(run.transcript, Not(HasSubstr("old-pw")));
  EXPECT_THAT(run.echo_at_prompt, ElementsAre(false, false, false));
  EXPECT_TRUE(signs_on("NIGHT", "new-pw"));
  EXPECT_FALSE(signs_on("NIGHT", "old-pw"));
  // A correct current password must not leave a trace of a failed sign-on. The wrong password
  // tried just above does not count, since that check does not log.
  EXPECT_TRUE(lab_.error_log().empty());
}

// A wrong current password is a failed sign-on: logged, counted with the station's, and it
// changes nothing.
TEST_F(AdminCommands, TechPasswdRefusesAWrongCurrentPasswordAsAFailedSignon) {
  add_technologist("NGHT", "NIGHT", "old-pw");
  // With --password-stdin the first line is the current password and the second the new one. The
  // new one is valid here, so only the wrong guess can stop the change.
  const ProgramRun wrong = zelko({"tech", "passwd", "NGHT", "--password-stdin"}, "guess\nnew-pw\n");
  EXPECT_EQ(wrong.exit_status, 1);
  EXPECT_EQ(wrong.err,
            "zelko tech passwd: the current password of NIGHT is wrong; nothing was changed.\n");
  EXPECT_TRUE(signs_on("NIGHT", "old-pw"));
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  // The entry names the command, which tells it apart from a failed sign-on at a station's own
  // screen.
  EXPECT_EQ(log[0].text, "Failed sign-on as \"NIGHT\" at station 1 by zelko tech passwd");
  EXPECT_EQ(log[0].source, "SIGNON");
  // One failure does not yet bring a waiting time, so the correct attempt below can follow at
  // once. The name is asked for in small letters although it is stored as NIGHT.
  EXPECT_EQ(services::signon_wait(lab_.db(), "night"), 0u);

  const ProgramRun right =
      zelko({"tech", "passwd", "NGHT", "--password-stdin"}, "old-pw\nnew-pw\n");
  EXPECT_EQ(right.exit_status, 0) << right.err;
  EXPECT_TRUE(signs_on("NIGHT", "new-pw"));
}

TEST_F(AdminCommands, TechPasswdResetSetsAForgottenPassword) {
  add_technologist("NGHT", "NIGHT", "old-pw");
  // With --reset the current password is not asked, so the single input line is already the new
  // one. No sign-on is attempted, and the error log stays empty.
  const ProgramRun run =
      zelko({"tech", "passwd", "NGHT", "--reset", "--password-stdin"}, "new-pw\n");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(signs_on("NIGHT", "new-pw"));
  EXPECT_TRUE(lab_.error_log().empty());
}

TEST_F(AdminCommands, TechPasswdRefusesAnUnknownCodeBeforeAskingAndAMismatchAfter) {
  add_technologist("NGHT", "NIGHT", "old-pw");
  // The input holds one line where a change without --reset needs two, yet the message is about
  // the code: it is looked up before the passwords matter.
  const ProgramRun unknown = zelko({"tech", "passwd", "XXXX", "--password-stdin"}, "new-pw\n");
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("zelko tech passwd: no technologist has code \"XXXX\"; "
                                     "nothing was changed."));
  // The two entries differ only in their last letter, and the old password must go on working.
  const TerminalRun mismatch = zelko_at_terminal(
      {"tech", "passwd", "NGHT", "--reset"},
      {{"New password for NIGHT: ", "new-pw\r"}, {"The same password again: ", "new-px\r"}});
  EXPECT_EQ(mismatch.exit_status, 1);
  EXPECT_TRUE(signs_on("NIGHT", "old-pw"));
  // Here the current password is right and the new one has 9 characters, one more than allowed.
  // Passing the first check must not lead to a partial change.
  const ProgramRun too_long =
      zelko({"tech", "passwd", "NGHT", "--password-stdin"}, "old-pw\n123456789\n");
  EXPECT_EQ(too_long.exit_status, 1);
  EXPECT_TRUE(signs_on("NIGHT", "old-pw"));
}

// tech list

TEST_F(AdminCommands, TechListShowsEveryTechnologistWithoutPasswords) {
  // An empty list is no error: the status is 0 and the hint goes to standard output in place of
  // the table heading.
  const ProgramRun empty = zelko({"tech", "list"});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.out, "No technologists; add one with zelko tech add.\n");
  // TECH is added first but listed second, so the rows do not follow the order of entry. The
  // output is compared as a whole: each column is as wide as its longest entry or heading plus two
  // blanks, so the 31 characters of SUPV's rights set the place of the Library column. A password
  // in the output would break the match too.
  add_technologist("TECH", "TECH", "pw-tech");
  add_technologist("SUPV", "SUPERVISOR", "pw-supv", RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL, 12);
  const ProgramRun run = zelko({"tech", "list"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Code  Sign-on name  Rights                           Library  Full name\n"
            "SUPV  SUPERVISOR    DOS shell, confidential results  12       SUPERVISOR\n"
            "TECH  TECH          none                             1        TECH\n");
}

// site add and list

TEST_F(AdminCommands, SiteAddMakesPrinterFaxAndDisplaySites) {
  const ProgramRun printer = zelko(
      {"site", "add", "Ward 2 Printer", "--type", "printer", "--queue", "ward2", "--confidential"});
  EXPECT_EQ(printer.exit_status, 0) << printer.err;
  EXPECT_THAT(printer.out,
              HasSubstr("\"Ward 2 Printer\" added: printer, print queue ward2, confidential."));
  // The number mixes digits, blanks and the signs + ( ) - * #, and must be stored exactly as
  // typed, without being brought into another form.
  const ProgramRun fax = zelko(
      {"site", "add", "Clinic FAX", "--type", "fax", "--fax-number", "+1 (555) 014-2200 *9#"});
  EXPECT_EQ(fax.exit_status, 0) << fax.err;
  const ProgramRun display = zelko({"site", "add", "Big Screen", "--type", "display", "--hidden"});
  EXPECT_EQ(display.exit_status, 0) << display.err;

  auto site = services::find_site("Clinic FAX");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->type, SITE_TYPE_FAX);
  EXPECT_EQ(site->phone, "+1 (555) 014-2200 *9#");
  site = services::find_site("Ward 2 Printer");
  ASSERT_TRUE(site);
  // Compared for equality and not as a bit test, so that --confidential sets its own flag and no
  // other. The same holds for --hidden below.
  EXPECT_EQ(site->flags, SITE_CONFIDENTIAL_OK);
  EXPECT_EQ(site->print_queue, "ward2");
  site = services::find_site("Big Screen");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->flags, SITE_HIDDEN);

  // Screen was not added by this test: the installation already has that display site. Rows are
  // looked for one by one from the name on, so the ids and the order of the rows are left open,
  // while the column widths are fixed. A dash stands for no flags.
  const ProgramRun list = zelko({"site", "list"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("ID  Name            Type     Flags         Sends to\n"));
  EXPECT_THAT(list.out, HasSubstr("Big Screen      display  hidden        the user's screen\n"));
  EXPECT_THAT(list.out,
              HasSubstr("Clinic FAX      fax      -             +1 (555) 014-2200 *9#\n"));
  EXPECT_THAT(list.out, HasSubstr("Screen          display  -             the user's screen\n"));
  EXPECT_THAT(list.out, HasSubstr("Ward 2 Printer  printer  confidential  queue ward2\n"));
}

struct SiteAddCase {
  const char* name;
  std::vector<std::string> args;  // after "site add"
  const char* error;
};

// Joins the fixture with the table's parameter, so every case runs as a test of its own with a
// fresh installation.
class SiteAddRefuses : public AdminCommands, public ::testing::WithParamInterface<SiteAddCase> {};

TEST_P(SiteAddRefuses, BadInputAndWritesNothing) {
  add_site({.name = "Lab Printer"});
  // Counted instead of assumed, because an installation may hold sites of its own besides the Lab
  // Printer added here. That printer is what the case with a name in use runs into.
  const size_t before = services::list_sites()->size();
  const SiteAddCase& c = GetParam();
  std::vector<std::string> args = {"site", "add"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramRun run = zelko(args);
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr(c.error));
  EXPECT_EQ(services::list_sites()->size(), before);
}

// Each type needs its own target and refuses the other's: a queue for printers, a number for FAX
// sites. Two numbers consist of permitted characters and are still refused: "-1" because it starts
// with a dash, and "( )" because it has no digit. The case with a name in use gives a valid type
// and queue, so only the name is left to object to.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteAddRefuses,
    ::testing::Values(
        SiteAddCase{"UnknownType",
                    {"X", "--type", "plotter"},
                    "zelko site add: --type plotter is not printer, fax or display; nothing was "
                    "changed."},
        SiteAddCase{"PrinterWithoutQueue",
                    {"X", "--type", "printer"},
                    "a printer site needs --queue, the system print queue it prints on"},
        SiteAddCase{"QueueThatIsNoPlainName",
                    {"X", "--type", "printer", "--queue", "lp;rm -rf"},
                    "must be a plain queue name"},
        SiteAddCase{"QueueForAFaxSite",
                    {"X", "--type", "fax", "--fax-number", "1", "--queue", "q"},
                    "--queue is for printer sites only"},
        SiteAddCase{"FaxWithoutNumber",
                    {"X", "--type", "fax"},
                    "a FAX site needs --fax-number, the number its reports are faxed to"},
        SiteAddCase{"FaxNumberWithLetters",
                    {"X", "--type", "fax", "--fax-number", "555-CALL"},
                    "--fax-number \"555-CALL\" may hold only dialling characters: digits, "
                    "blanks and + - ( ) , * #"},
        SiteAddCase{"FaxNumberWithAShellCharacter",
                    {"X", "--type", "fax", "--fax-number", "555; reboot"},
                    "may hold only dialling characters"},
        SiteAddCase{"FaxNumberReadAsAnOption",
                    {"X", "--type", "fax", "--fax-number", "-1"},
                    "--fax-number: FAX number \"-1\" starts with a dash, so no report could be "
                    "faxed to it"},
        SiteAddCase{"FaxNumberWithoutADigit",
                    {"X", "--type", "fax", "--fax-number", "( )"},
                    "--fax-number: FAX number \"( )\" holds no digit"},
        SiteAddCase{"NumberForAPrinter",
                    {"X", "--type", "printer", "--queue", "q", "--fax-number", "1"},
                    "--fax-number is for FAX sites only"},
        SiteAddCase{"NameTooLong",
                    {std::string(31, 'S'), "--type", "display"},
                    "longer than 30 characters"},
        SiteAddCase{
            "NameInUse", {"Lab Printer", "--type", "printer", "--queue", "q"}, "Lab Printer"},
        SiteAddCase{"NameEmpty", {"", "--type", "display"}, "the site name is empty"},
        SiteAddCase{"NoType", {"X"}, "--type is required"}),
    [](const ::testing::TestParamInfo<SiteAddCase>& info) { return info.param.name; });

// doctor add and list

TEST_F(AdminCommands, DoctorAddMakesDoctorsAndLocationsThatListInCodeOrder) {
  // The options are given in another order than the name is printed: family name, comma, given and
  // middle name, then the suffix, and the prefix MD last.
  const ProgramRun doctor =
      zelko({"doctor", "add", "ramirez", "--family", "Ramirez-Castillo", "--given", "Carlos",
             "--middle", "Alberto", "--suffix", "Jr", "--prefix", "MD"});
  EXPECT_EQ(doctor.exit_status, 0) << doctor.err;
  EXPECT_EQ(doctor.out, "Doctor ramirez added: Ramirez-Castillo, Carlos Alberto Jr MD.\n");
  const ProgramRun location =
      zelko({"doctor", "add", "ICU", "--family", "Intensive Care Unit", "--location"});
  EXPECT_EQ(location.exit_status, 0) << location.err;
  EXPECT_EQ(location.out, "Location ICU added: Intensive Care Unit.\n");
  EXPECT_EQ(zelko({"doctor", "add", "Adams", "--family", "Adams"}).exit_status, 0);

  // The code was entered in small letters and is found in capitals, so the lookup ignores case;
  // the list below still shows it as it was typed.
  auto found = services::find_docloc("RAMIREZ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->given, "Carlos");
  EXPECT_EQ(found->kind, DOCLOC_DOCTOR);

  // The three were added as ramirez, ICU, Adams and come out the other way round, by code. The
  // exact comparison also covers the column widths and that a location has only its one name.
  const ProgramRun list = zelko({"doctor", "list"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  EXPECT_EQ(list.out,
            "Code     Kind      Name\n"
            "Adams    doctor    Adams\n"
            "ICU      location  Intensive Care Unit\n"
            "ramirez  doctor    Ramirez-Castillo, Carlos Alberto Jr MD\n");
}

// Unlike the sites, this directory starts with no entry at all, so the hint can be expected on a
// new installation.
TEST_F(AdminCommands, DoctorListOfAnEmptyDirectory) {
  const ProgramRun list = zelko({"doctor", "list"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, "No doctors or locations; add one with zelko doctor add.\n");
}

struct DoctorAddCase {
  const char* name;
  std::vector<std::string> args;  // after "doctor add"
  const char* error;
};

class DoctorAddRefuses : public AdminCommands,
                         public ::testing::WithParamInterface<DoctorAddCase> {};

// ADAMS is stored so that the code "adams" collides with it when case is ignored. Since the
// directory starts empty, the expected count is exactly that one entry.
TEST_P(DoctorAddRefuses, BadInputAndWritesNothing) {
  add_doctor("ADAMS", "Adams");
  const DoctorAddCase& c = GetParam();
  std::vector<std::string> args = {"doctor", "add"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramRun run = zelko(args);
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr(c.error));
  EXPECT_EQ(services::list_doclocs()->size(), 1u);
}

// The lengths go one beyond the limit: 9 characters for a code of 8, and the 11 of Bartholomew for
// a given name of 10. A family name of one blank counts as empty, while leaving the option out
// altogether gives a different message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorAddRefuses,
    ::testing::Values(
        DoctorAddCase{"CodeInUseCaseIgnored",
                      {"adams", "--family", "Other"},
                      "zelko doctor add: code \"adams\" is already used by \"ADAMS\"; nothing was "
                      "changed."},
        DoctorAddCase{"CodeTooLong", {"ABCDEFGHI", "--family", "X"}, "longer than 8 characters"},
        DoctorAddCase{"CodeEmpty", {"", "--family", "X"}, "code is empty"},
        DoctorAddCase{"FamilyEmpty", {"X", "--family", " "}, "--family, the family name, is empty"},
        DoctorAddCase{"GivenTooLong",
                      {"X", "--family", "X", "--given", "Bartholomew"},
                      "given name \"Bartholomew\" is longer than 10 characters"},
        DoctorAddCase{"GivenForALocation",
                      {"X", "--family", "Ward", "--given", "A", "--location"},
                      "--given is for doctors only: a location keeps its whole name in --family"},
        DoctorAddCase{"CharacterOutsideTheCodePage",
                      {"X", "--family", "\xE6\x9D\x8E"},
                      "holds a character the installation cannot store"},
        DoctorAddCase{"NoFamily", {"X"}, "--family is required"}),
    [](const ::testing::TestParamInfo<DoctorAddCase>& info) { return info.param.name; });

// Every command on a directory that is no installation.

TEST(AdminCommandsWithoutInstallation, SayWhatIsMissingAndFail) {
  // Only the first list spells out its type: the element type of the whole is deduced from it, and
  // bare inner braces could not supply it. Both reading and adding commands are tried, since
  // neither may go on without an installation or create one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"tech", "list"},
                                               {"site", "list"},
                                               {"doctor", "list"},
                                               {"site", "add", "X", "--type", "display"},
                                               {"doctor", "add", "X", "--family", "X"}}) {
    std::vector<std::string> full = args;
    // Placed after the two command words as in the fixture's helper, which cannot be used here
    // because it would name a real installation.
    full.insert(full.begin() + 2, {"--install", "/nonexistent/zelko"});
    ProgramOptions options;
    options.unset_env = {"ZELKO_INSTALL"};
    const ProgramRun run = run_program(zelko_program(), full, options);
    EXPECT_EQ(run.exit_status, 1) << args[0] << " " << args[1];
    // The message must name the directory that was tried, so that the user can see a mistyped
    // path.
    EXPECT_THAT(run.err, HasSubstr("/nonexistent/zelko")) << args[0] << " " << args[1];
  }
}

}  // namespace
}  // namespace zelko::testing
