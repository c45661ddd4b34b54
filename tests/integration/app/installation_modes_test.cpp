// Who may read an installation: `zelko init` makes it private to its owner or shared with one
// group whatever the umask, the files made later (the database's journals, the trace log, a
// queued report) keep to that, opening refuses an installation others can reach and says how
// to mend it, and `zelko init --repair-modes` mends it without following a link.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/core/file_modes.h"
#include "host/db/installation.h"
#include "host/services/error_log.h"
#include "host/services/sites.h"
#include "platform/spooler.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::testing::ProgramRun;
using zelko::testing::run_program;
using zelko::testing::zelko_program;

// What the tests compare of a file: its mode without the file type, and its group.
struct Stat {
  unsigned mode = 0;  // permission bits with setgid
  gid_t group = 0;
};

Stat stat_of(const fs::path& path) {
  struct stat st {};
  // lstat describes a link itself, not what it points to. A failure is recorded but does not stop
  // the test, and the zeroed st then gives mode 0.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps setuid, setgid, sticky and the nine permission bits: a
  // directory's 042750 becomes 02750.
  return {static_cast<unsigned>(st.st_mode & 07777), st.st_gid};
}

std::string group_name(gid_t gid) {
  const struct group* g = ::getgrgid(gid);
  // A group without an entry in the group database is given by number, for example "1234".
  return g ? g->gr_name : std::to_string(gid);
}

// A group to share with: as root, one the files would not be in otherwise, so that giving them
// to it is seen; else the test's own, the only one it may give files to.
gid_t shareable_group() {
  if (::geteuid() == 0) {
    // A machine without a "users" group falls through to the process's own group.
    if (const struct group* users = ::getgrnam("users")) return users->gr_gid;
  }
  return ::getgid();
}

// Each test gets a temporary parent directory that others may enter and a known umask. The
// programs it runs inherit that umask, so a test changes it before calling make().
class Modes : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zelko-modes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    parent_ = pattern;
    // Other users may come this far: only the installation's own modes stop them.
    fs::permissions(parent_, static_cast<fs::perms>(0755));
    // umask returns the mask it replaces, kept for TearDown because the mask belongs to the whole
    // process and would carry over to later tests.
    mask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(mask_);
    zelko::db::set_current_installation(nullptr);
    std::error_code ec;
    fs::remove_all(parent_, ec);
  }

  ProgramRun zelko(const std::vector<std::string>& args) const {
    return run_program(zelko_program(), args);
  }
  // Runs the real command and always builds parent_/lab, so a test that wants a second
  // installation must first move the first away. A failure is only an EXPECT, since gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  fs::path make(const std::optional<gid_t>& group = std::nullopt) {
    const fs::path dir = parent_ / "lab";
    std::vector<std::string> args = {"init", dir.string()};
    if (group) args.insert(args.end(), {"--group", group_name(*group)});
    const ProgramRun run = zelko(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return dir;
  }
  // The modes a `zelko init` made before installations were private.
  void open_up(const fs::path& root) {
    // Sets everything below the root, the module included, to 0755 or 0644. The iterator does not
    // yield the root itself, which is why it is set separately.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      fs::permissions(e.path(), static_cast<fs::perms>(e.is_directory() ? 0755 : 0644));
    }
    fs::permissions(root, static_cast<fs::perms>(0755));
  }
  // Opens without making the installation current. In EXPECT_TRUE(open(root)) the result is
  // destroyed, and the installation closed, at the end of the statement.
  zelko::Result<std::unique_ptr<zelko::db::Installation>> open(const fs::path& root) {
    return zelko::db::Installation::open(root);
  }

  fs::path parent_;
  mode_t mask_ = 022;
};

// The two masks used are the extremes: 000 takes nothing away, so modes asked for too wide would
// show, and 077 takes everything from group and others, so modes merely asked for and not set
// would come out too narrow.
struct UmaskCase {
  const char* name;
  mode_t umask;
  bool shared;
};

// Modes already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class InitUnderUmask : public Modes, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(InitUnderUmask, GivesEveryFileItsModeAndSoDoesEverythingMadeLater) {
  const UmaskCase& c = GetParam();
  const gid_t group = shareable_group();
  ::umask(c.umask);
  const fs::path root = make(c.shared ? std::optional<gid_t>(group) : std::nullopt);
  ASSERT_TRUE(fs::exists(root / "zelko.toml"));

  // The leading 2 in the shared modes is setgid on a directory: what is made inside takes the
  // directory's group. Only DATA and what lies under it are writable by the group, where stations
  // make files; the settings, screens and module stay read-only to it.
  const std::map<std::string, std::pair<unsigned, unsigned>> expected = {
      // path: private, shared
      {".", {0750, 02750}},
      {"DATA", {0750, 02770}},
      {"DATA/TEMP", {0750, 02770}},
      {"SCREENS", {0750, 02750}},
      {"LAB/ABNORM", {0750, 02750}},
      {"zelko.toml", {0640, 0640}},
      {"DATA/lab.db", {0600, 0660}},
      {"DATA/rephead.dat", {0640, 0640}},
      {"DATA/messages.toml", {0640, 0640}},
      {"SCREENS/GETPASS.L01", {0640, 0640}},
      {"DLLS/CONNECT/FAXLNK_.DLL", {0640, 0640}},
      {"LAB/ABNORM/ZELKO.so", {0750, 0750}},
  };
  for (const auto& [path, modes] : expected) {
    EXPECT_EQ(stat_of(root / path).mode, c.shared ? modes.second : modes.first) << path;
  }
  // Covers the files the table does not list. The root is not among them, but the table's "."
  // checks it.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const Stat st = stat_of(e.path());
    EXPECT_EQ(st.mode & 07, 0u) << e.path() << ": nothing for other users";
    if (c.shared) {
      EXPECT_EQ(st.group, group) << e.path();
    }
  }

  // What a station makes later, under the same umask: the database's journals, the trace log,
  // a report queued for a printer (readable by a spool runner of another account when shared).
  auto opened = open(root);
  ASSERT_TRUE(opened) << opened.message();
  // Read before the move below, which leaves opened without its installation.
  EXPECT_EQ((*opened)->shared(), c.shared);
  zelko::db::set_current_installation(std::move(opened.value()));
  // The write to the database brings the -wal and -shm files into being, which are checked further
  // down.
  auto printer = zelko::services::add_site({"Printer", "", SITE_TYPE_PRINTER, 0, "lp0", ""});
  ASSERT_TRUE(printer) << printer.message();
  zelko::services::trace_line("TEST", "a line");
  const fs::path report = root / "DATA/TEMP/Z1.LST";
  // Made with 0600 whether the installation is shared or not, so when it is shared the 0660
  // expected below must come from queuing the report.
  const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);  // as the module
  ASSERT_GE(fd, 0);
  ::close(fd);
  SpoolHandle spool = 0;
  ASSERT_EQ(spool_open(&spool), 0);
  SpoolJobHeader header{};
  // The printer's site number, returned by add_site, says where the job goes.
  ASSERT_EQ(spool_begin_job(spool, *printer, &header, "TC01", 0), 0);
  ReportFileJob job{};
  std::snprintf(job.path, sizeof job.path, "%s", report.c_str());
  std::snprintf(job.title, sizeof job.title, "Report");
  ASSERT_EQ(spool_add_file(spool, JOB_KIND_REPORT_FILE, &job), 0);
  ASSERT_EQ(spool_end_job(spool), 0);
  spool_close(spool);

  // Files made while running have the database's own mode: read and write for the owner, and for
  // the group when shared.
  const unsigned data_mode = c.shared ? 0660 : 0600;
  for (const char* path :
       {"DATA/lab.db-wal", "DATA/lab.db-shm", "DATA/trace.log", "DATA/TEMP/Z1.LST"}) {
    // Must run while the installation is open: SQLite normally deletes the -wal and -shm files
    // when the last connection closes.
    ASSERT_TRUE(fs::exists(root / path)) << path;
    const Stat st = stat_of(root / path);
    EXPECT_EQ(st.mode, data_mode) << path;
    if (c.shared) {
      EXPECT_EQ(st.group, group) << path;
    }
  }
  // Closed only now, after the checks on the journals.
  zelko::db::set_current_installation(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitUnderUmask,
                         ::testing::Values(UmaskCase{"Umask000", 000, false},
                                           UmaskCase{"Umask077", 077, false},
                                           UmaskCase{"Umask000Shared", 000, true},
                                           UmaskCase{"Umask077Shared", 077, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another account reads the database as any program would. Only root can be another account.
// The result: 0 the read was refused for want of permission, 1 it went through, 2 other.
int read_as(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const fs::path& database) {
  // The identity is changed in a child, because a process that has given up root cannot take it
  // back; the test itself must stay root.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: groups and group first, user last, since after setuid the process may no
    // longer change its groups. A failure exits with 2, so it never counts as a refused read.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0) {
      ::_exit(2);
    }
    // Tries a plain open first, then SQLite. Either one getting through gives 1.
    const int fd = ::open(database.c_str(), O_RDONLY);
    if (fd >= 0) ::_exit(1);
    // Only EACCES is a refusal. A missing file, for instance, gives 2 instead of looking like
    // protection.
    if (errno != EACCES) ::_exit(2);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const bool read = rc == SQLITE_OK && sqlite3_exec(db, "SELECT count(*) FROM patients", nullptr,
                                                      nullptr, nullptr) == SQLITE_OK;
    // Needed even when the open failed, as SQLite may still have handed out a handle; closing a
    // null one does nothing.
    sqlite3_close(db);
    ::_exit(read ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and counts as 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(Modes, AnotherAccountCannotReadTheDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root";
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const gid_t group = shareable_group();
  // If this were nobody's own group, the "not in the group" read below would be a read by a member
  // and prove nothing.
  ASSERT_NE(group, nobody->pw_gid);
  ::umask(000);
  const fs::path private_root = make();
  EXPECT_EQ(read_as(nobody->pw_uid, nobody->pw_gid, {}, private_root / "DATA/lab.db"), 0);

  // make() always builds "lab", so the private installation gives up the name before the shared
  // one is made.
  fs::rename(private_root, parent_ / "private");
  const fs::path shared_root = make(group);
  const fs::path database = shared_root / "DATA/lab.db";
  // The same file is read twice as the same user; the supplementary group is the only difference,
  // so it alone decides between 0 and 1.
  EXPECT_EQ(read_as(nobody->pw_uid, nobody->pw_gid, {}, database), 0) << "not in the group";
  EXPECT_EQ(read_as(nobody->pw_uid, nobody->pw_gid, {group}, database), 1) << "in the group";
}

TEST_F(Modes, OpeningRefusesAnInstallationOthersCanReachAndSaysHowToMendIt) {
  const fs::path root = make();
  const std::string r = root.string();
  struct Case {
    const char* what;
    const char* path;
    unsigned mode;
    std::string message;
  };
  // The end shared by all four messages. They are compared whole, so the chmod command offered
  // must be exact, path included.
  const std::string repair =
      ". The installation holds patient data and is not opened while other users can reach it; "
      "'zelko init --repair-modes " +
      r + "' sets the modes of all its files";
  // Others may have no access at all. The group may read the settings but not write them: 0660 on
  // zelko.toml is refused with g-w as the cure, although other users have no bits there.
  const Case cases[] = {
      {"database readable", "DATA/lab.db", 0644,
       r + "/DATA/lab.db can be read by other users (mode 0644): 'chmod o-rwx " + r +
           "/DATA/lab.db' mends it" + repair},
      {"settings writable", "zelko.toml", 0642,
       r + "/zelko.toml can be changed by other users (mode 0642): 'chmod o-rwx " + r +
           "/zelko.toml' mends it" + repair},
      {"settings writable by the group", "zelko.toml", 0660,
       r + "/zelko.toml can be changed by its group (mode 0660): 'chmod g-w " + r +
           "/zelko.toml' mends it" + repair},
      {"data directory open to all", "DATA", 0777,
       r + "/DATA lets other users put files in it (mode 0777): 'chmod o-rwx " + r +
           "/DATA' mends it" + repair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restores the mode it changed. Otherwise the next message would list that problem
    // too and no longer match.
    const Stat before = stat_of(root / c.path);
    fs::permissions(root / c.path, static_cast<fs::perms>(c.mode));
    auto opened = open(root);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.message(), c.message);
    fs::permissions(root / c.path, static_cast<fs::perms>(before.mode));
  }
  // A journal left by a station killed before installations were private.
  std::ofstream(root / "DATA/lab.db-wal").close();
  // The 4 in the last digit lets others read; the group has nothing. An empty journal is refused
  // on its mode alone, and removing it is enough to open again.
  fs::permissions(root / "DATA/lab.db-wal", static_cast<fs::perms>(0604));
  auto journal = open(root);
  ASSERT_FALSE(journal);
  EXPECT_THAT(journal.message(), HasSubstr(r + "/DATA/lab.db-wal can be read by other users"));
  fs::remove(root / "DATA/lab.db-wal");
  EXPECT_TRUE(open(root)) << "mended";

  // Puts a directory where the settings file belongs, to show that this is reported as such and
  // not as a question of modes.
  fs::rename(root / "zelko.toml", parent_ / "zelko.toml");
  fs::create_directory(root / "zelko.toml");
  auto directory = open(root);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.message(), r + "/zelko.toml: is a directory, not a settings file");
}

TEST_F(Modes, SettingsOfAnotherAccountAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root";
  const fs::path root = make();
  // A group of -1 leaves the group unchanged, so the owner is the only thing wrong. The expected
  // text relies on user 65534 being called nobody on this machine.
  ASSERT_EQ(::chown((root / "zelko.toml").c_str(), 65534, static_cast<gid_t>(-1)), 0);
  auto opened = open(root);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.message(), HasSubstr(root.string() +
                                          "/zelko.toml belongs to nobody, not to the "
                                          "installation's owner root: 'chown root " +
                                          root.string() + "/zelko.toml' (as root) mends it"));
  // The repair also gives the file back to the installation's owner, and reports that change like
  // a change of mode.
  const ProgramRun repair = zelko({"init", "--repair-modes", root.string()});
  EXPECT_EQ(repair.exit_status, 0) << repair.err;
  EXPECT_THAT(repair.out, HasSubstr(root.string() + "/zelko.toml: owner nobody to root\n"));
  EXPECT_TRUE(open(root));
}

// An installation made before they were private: every command that opens it says what to do.
TEST_F(Modes, AnOlderInstallationIsRefusedUntilItsModesAreRepaired) {
  const fs::path root = make();
  open_up(root);
  const std::string r = root.string();
  // Different ways into the program that all open the installation. The refusal must come from
  // opening it, so each prints the same text, with the settings and the database both listed.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"--install", r},
           {"tech", "list", "--install", r},
           {"spool", "run", "--once", "--install", r},
           {"import", "hl7", "--install", r, "/dev/null"},
           {"report", "--kind", "abnormal", "--site", "Screen", "--install", r}}) {
    SCOPED_TRACE(command.front());
    const ProgramRun run = zelko(command);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_THAT(run.err, HasSubstr(r +
                                   "/zelko.toml can be read by other users (mode 0644): "
                                   "'chmod o-rwx " +
                                   r + "/zelko.toml' mends it; " + r +
                                   "/DATA/lab.db can be read by other users (mode 0644)"));
    EXPECT_THAT(run.err, HasSubstr("'zelko init --repair-modes " + r + "'"));
  }

  const ProgramRun repair = zelko({"init", "--repair-modes", r});
  EXPECT_EQ(repair.exit_status, 0) << repair.err;
  EXPECT_THAT(repair.out, HasSubstr(r + ": mode 0755 to 0750\n"));
  EXPECT_THAT(repair.out, HasSubstr(r + "/DATA/lab.db: mode 0644 to 0600\n"));
  EXPECT_THAT(repair.out, HasSubstr(r + "/zelko.toml: mode 0644 to 0640\n"));
  EXPECT_THAT(repair.out, HasSubstr("The installation " + r + " is private to its owner " +
                                    zelko::core::user_name(::geteuid()) + ": "));
  EXPECT_EQ(stat_of(root / "DATA/lab.db").mode, 0600u);
  EXPECT_TRUE(open(root));
  const ProgramRun tech = zelko({"tech", "list", "--install", r});
  EXPECT_EQ(tech.exit_status, 0) << tech.err;

  // A second repair finds nothing to do: it lists no files and still succeeds.
  const ProgramRun again = zelko({"init", "--repair-modes", r});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.out, "The installation " + r + " is private to its owner " +
                           zelko::core::user_name(::geteuid()) +
                           ": its modes were right already.\n");
}

TEST_F(Modes, RepairNeverFollowsALink) {
  const fs::path root = make();
  const fs::path outside = parent_ / "outside.txt";
  // This file and the directory below have modes that a repair would narrow inside an
  // installation, so a followed link would show as a changed mode at the end.
  std::ofstream(outside) << "not the installation's";
  fs::permissions(outside, static_cast<fs::perms>(0644));
  fs::create_directory(parent_ / "outside-dir");
  fs::permissions(parent_ / "outside-dir", static_cast<fs::perms>(0755));
  fs::create_symlink(outside, root / "DATA/TEMP/link.LST");
  fs::create_directory_symlink(parent_ / "outside-dir", root / "SCREENS/linked");
  // One real problem, so the repair has something to count: the output must end in "1 change",
  // with the two links listed but not counted.
  fs::permissions(root / "DATA/lab.db", static_cast<fs::perms>(0644));

  const ProgramRun repair = zelko({"init", "--repair-modes", root.string()});
  EXPECT_EQ(repair.exit_status, 0) << repair.err;
  EXPECT_EQ(repair.out, root.string() + "/DATA/lab.db: mode 0644 to 0600\n" + root.string() +
                            "/DATA/TEMP/link.LST: a link, left as it is\n" + root.string() +
                            "/SCREENS/linked: a link, left as it is\n"
                            "The installation " +
                            root.string() + " is private to its owner " +
                            zelko::core::user_name(::geteuid()) + ": 1 change.\n");
  EXPECT_EQ(stat_of(outside).mode, 0644u);
  EXPECT_EQ(stat_of(parent_ / "outside-dir").mode, 0755u);
}

TEST_F(Modes, RepairMakesAnInstallationSharedAndKeepsItSo) {
  const gid_t group = shareable_group();
  const fs::path root = make();
  const std::string r = root.string();
  // --group turns a private installation into a shared one: DATA goes from 0750 to 2770, gaining
  // setgid and write for the group.
  const ProgramRun shared = zelko({"init", "--repair-modes", r, "--group", group_name(group)});
  EXPECT_EQ(shared.exit_status, 0) << shared.err;
  EXPECT_THAT(shared.out, HasSubstr(r + "/DATA: mode 0750 to 2770\n"));
  EXPECT_THAT(shared.out, HasSubstr("The installation " + r + " is shared with the group " +
                                    group_name(group)));
  EXPECT_EQ(stat_of(root / "DATA/lab.db").mode, 0660u);
  EXPECT_EQ(stat_of(root / "DATA/lab.db").group, group);

  // Adds read for others to the shared 0660. The repair below is given no --group and must take
  // away just that, going back to 0660 and not to the private 0600.
  fs::permissions(root / "DATA/lab.db", static_cast<fs::perms>(0664));
  const ProgramRun again = zelko({"init", "--repair-modes", r});
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.out, r + "/DATA/lab.db: mode 0664 to 0660\nThe installation " + r +
                           " is shared with the group " + group_name(group) + ": 1 change.\n");
}

TEST_F(Modes, InitRefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Never made by any case, so the second one is refused for having no zelko.toml, and the last
  // check shows that the refused --group left nothing behind.
  const std::string dir = (parent_ / "lab").string();
  const Case cases[] = {
      {{"init", dir, "--group", "no-such-group-zelko"},
       "zelko init: --group no-such-group-zelko: no such group on this machine\n"},
      {{"init", "--repair-modes", dir},
       "zelko init: " + dir + " is not an installation (it has no zelko.toml)\n"},
      {{"init", "--repair-modes", dir, "--demo"},
       "zelko init: --repair-modes sets the modes of an existing installation and takes no "
       "other option but --group\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = zelko(c.args);
    EXPECT_EQ(run.exit_status, 1);
    // The whole error output is compared, so nothing else may be printed there.
    EXPECT_EQ(run.err, c.message);
  }
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
