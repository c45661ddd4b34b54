// The station program started the way a user starts it, on installations that are damaged in
// one way each: what it says and the exit status it ends with.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::testing::ProgramOptions;
using zelko::testing::ProgramRun;
using zelko::testing::run_program;
using zelko::testing::TestInstallation;
using zelko::testing::TestInstallationOptions;
using zelko::testing::zelko_program;

// Builds a temporary installation, breaks one thing in it, runs the program as a child process and
// looks for the fault on standard error. Faults in the settings or messages file end with status
// 2; a bad module, command line or installation directory, or the lack of a terminal, ends with 1.
// The child has no terminal, yet module faults are still the ones reported, so the module is
// checked before the terminal. Tests of other faults therefore copy the built module in first.
TestInstallationOptions with_module() {
  TestInstallationOptions options;
  options.copy_module = true;
  return options;
}

// The extra arguments follow --install, so a test adds only the options it is about.
ProgramRun station(const fs::path& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--install", dir.string()};
  args.insert(args.end(), more.begin(), more.end());
  return run_program(zelko_program(), args);
}

// Replaces the whole file; the temporary stream is closed when the statement ends, before the
// program is started.
void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::trunc) << text;
}

// Positions are line:column, both counted from 1. An unknown setting is reported where its name
// starts (3:1), a bad value where the value starts: in number = "one" the quote is character 10,
// and in signon_timeout = -5 the minus sign is character 18. For the unclosed header only the line
// is checked.
TEST(Station, DamagedSettingsNameFileLineAndFault) {
  TestInstallation lab(with_module());
  const fs::path file = lab.root() / "zelko.toml";
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {
      {"[station]\nnumber = 1\ncolour = 3\n", ":3:1: unknown setting station.colour"},
      {"[station]\nnumber = \"one\"\n", ":2:10: station.number must be a whole number"},
      {"[installation]\nname = \"Lab\"\n[station\n", ":3:"},
      {"[station]\nsignon_timeout = -5\n", ":2:18: station.signon_timeout must be between"},
  };
  for (const Case& c : cases) {
    write(file, c.text);
    ProgramRun run = station(lab.root());
    EXPECT_EQ(run.exit_status, 2) << c.text;
    EXPECT_THAT(run.err, HasSubstr(file.string() + c.message)) << run.err;
    // Faults belong on standard error alone, so output that a caller captures stays empty.
    EXPECT_EQ(run.out, "");
  }
}

TEST(Station, DamagedMessagesFileIsBadSettingsToo) {
  TestInstallation lab(with_module());
  const fs::path file = lab.root() / "DATA/messages.toml";
  // The second entry differs from the first in kind: a bare number where the first has a quoted
  // text.
  write(file, "[messages]\n1 = \"Checking\"\n2 = 42\n");
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_THAT(run.err, HasSubstr(file.string() + ":"));
}

TEST(Station, MissingModuleFileIsNamed) {
  TestInstallation lab;  // no module copied
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr((lab.root() / "LAB/ABNORM/ZELKO.so").string() +
                                 ": the module file is missing"));
}

TEST(Station, ModuleFileSettingIsFollowed) {
  TestInstallationOptions options = with_module();
  // The built module is copied in, but not under this name, so the message shows that the program
  // does not fall back to the usual file.
  options.settings = [](zelko::core::Settings& s) { s.module.file = "OTHER.so"; };
  TestInstallation lab(options);
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("LAB/ABNORM/OTHER.so: the module file is missing"));
}

TEST(Station, LibraryWithoutEntryPointIsNoModule) {
  TestInstallation lab;
  // A real shared library that is no module: the one holding sodium_init.
  Dl_info library{};
  // dladdr returns zero on failure, unlike most calls. The assertion stops the test there, before
  // a null file name could reach copy_file.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&sodium_init), &library), 0);
  // The installation was made without the module, so the target is free; copy_file in this form
  // fails if the file exists.
  fs::copy_file(library.dli_fname, lab.root() / "LAB/ABNORM/ZELKO.so");
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("not a report module: it has no entry point named Appstart"));
}

TEST(Station, FileThatIsNoLibraryCannotBeLoaded) {
  TestInstallation lab;
  // The file exists, so this gets past the missing-file check and fails in loading, a step before
  // the entry point is looked up.
  write(lab.root() / "LAB/ABNORM/ZELKO.so", "not a shared library\n");
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("ZELKO.so: the module cannot be loaded"));
}

TEST(Station, NeedsATerminal) {
  TestInstallation lab(with_module());
  ProgramRun run = station(lab.root());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("needs a terminal"));
  // Starting without a terminal is the user's mistake and must not be recorded in the
  // installation's error log.
  EXPECT_TRUE(lab.error_log().empty());
}

TEST(Station, FindsTheInstallationFromEnvironmentOrWorkingDirectory) {
  TestInstallation lab(with_module());
  // The bad setting serves as a marker: a complaint about it proves that this installation's file
  // was found and read, with no terminal needed.
  write(lab.root() / "zelko.toml", "[station]\nbogus = 1\n");
  const std::string fault = (lab.root() / "zelko.toml").string() + ":2:1: unknown setting";

  ProgramOptions env;
  env.env["ZELKO_INSTALL"] = lab.root().string();
  ProgramRun by_env = run_program(zelko_program(), {}, env);
  EXPECT_EQ(by_env.exit_status, 2);
  EXPECT_THAT(by_env.err, HasSubstr(fault));

  ProgramOptions cwd;
  cwd.working_dir = lab.root();
  // The variable is removed so that one set in the tester's shell cannot decide which installation
  // is found.
  cwd.unset_env = {"ZELKO_INSTALL"};
  ProgramRun by_cwd = run_program(zelko_program(), {}, cwd);
  EXPECT_EQ(by_cwd.exit_status, 2);
  EXPECT_THAT(by_cwd.err, HasSubstr("unknown setting station.bogus"));

  ProgramOptions elsewhere;
  // DATA lies inside the installation, so this shows that parent directories are not searched.
  // Status 1 instead of 2 confirms that the damaged settings were never read.
  elsewhere.working_dir = lab.root() / "DATA";
  elsewhere.unset_env = {"ZELKO_INSTALL"};
  ProgramRun none = run_program(zelko_program(), {}, elsewhere);
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_THAT(none.err, HasSubstr("is not a Zelko installation"));
  EXPECT_THAT(none.err, HasSubstr("zelko init"));
}

TEST(Station, CommandLineFaults) {
  TestInstallation lab(with_module());
  // The message must name the option, so the user can tell which argument was refused.
  ProgramRun bad_station = station(lab.root(), {"--station", "10000"});
  EXPECT_EQ(bad_station.exit_status, 1);
  EXPECT_THAT(bad_station.err, HasSubstr("--station"));
  ProgramRun unknown = run_program(zelko_program(), {"--colour"});
  EXPECT_EQ(unknown.exit_status, 1);
}

TEST(Station, VersionAndHelp) {
  // No installation is set up for these two runs. The version check fixes only the leading 0, so
  // later 0.x releases still pass.
  ProgramRun version = run_program(zelko_program(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.out, HasSubstr("zelko 0."));
  ProgramRun help = run_program(zelko_program(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* text : {"--install", "--station", "init", "Exit status"}) {
    EXPECT_THAT(help.out, HasSubstr(text));
  }
}

}  // namespace
