// `zelko init`: the tree it makes, what it refuses, and that a failure leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <set>

#include "host/db/installation.h"
#include "host/services/sites.h"
#include "platform/info_store.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tools/install/installation_builder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::install::create_installation;
using zelko::install::InitOptions;

// A temporary parent directory for installations, removed afterwards.
class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char pattern[] = "/tmp/zelko-init-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    parent_ = pattern;
  }
  void TearDown() override {
    // Dropped before the directory is removed, so that no installation under it is still current
    // while its files go, nor when the next test starts.
    zelko::db::set_current_installation(nullptr);
    // With an error_code, remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(parent_, ec);
  }

  // Options that succeed as they stand; tests then change the one thing they are about. The
  // directory is only named, not made, and a name with slashes gives a deeper path, as in
  // "no/such/lab".
  InitOptions options(const std::string& name = "lab") const {
    InitOptions o;
    o.dir = parent_ / name;
    o.template_dir = zelko::testing::installation_template();
    return o;
  }

  // Every name in the parent directory, hidden ones too.
  std::set<std::string> names_in_parent() const {
    // A set, because directory iteration has no fixed order. Comparing the whole set shows up any
    // build directory left beside the installation.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(parent_)) names.insert(e.path().filename());
    return names;
  }

  // Binary, so that bytes compare exactly. A file that cannot be opened reads as an empty string,
  // so comparing it with expected text fails.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path parent_;
};

TEST_F(InitTest, MakesTheWholeTree) {
  InitOptions o = options();
  const fs::path module = parent_ / "module.so";
  // The unnamed stream is closed at the end of this statement, so the bytes are on file before
  // create_installation copies them.
  std::ofstream(module) << "module bytes";
  // Any file will do, as it is copied and not loaded here. It arrives as LAB/ABNORM/ZELKO.so
  // whatever its own name was.
  o.module_file = module;
  auto made = create_installation(o);
  ASSERT_TRUE(made) << made.message();
  const fs::path root = parent_ / "lab";
  EXPECT_EQ(made->root, root);
  for (const char* file : {"zelko.toml", "DATA/lab.db", "DATA/rephead.dat",
                           "DLLS/CONNECT/FAXLNK_.DLL", "LAB/ABNORM/ZELKO.so"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  for (const char* dir : {"DATA/TEMP", "SCREENS", "SITES/USER", "LAB/ABNORM"}) {
    EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  }
  EXPECT_EQ(read(root / "LAB/ABNORM/ZELKO.so"), "module bytes");
  // The template's files, every one of them.
  const fs::path from = zelko::testing::installation_template();
  // Walks the template, not the installation, so files that init adds itself are no failure, while
  // a template file missing or altered in the copy is.
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    const fs::path relative = e.path().lexically_relative(from);
    EXPECT_EQ(read(root / relative), read(e.path())) << relative;
  }
  // Private to the account that made it (installation_modes_test has the rest).
  EXPECT_EQ(static_cast<unsigned>(fs::status(root).permissions()), 0750u);
  // Nothing of the build is left beside it.
  EXPECT_EQ(names_in_parent(), (std::set<std::string>{"lab", "module.so"}));
  // Making an installation does not make it the process's current one; tests that need it must
  // open it and set it themselves.
  EXPECT_EQ(zelko::db::current_installation(), nullptr);
}

TEST_F(InitTest, ReportHeadingHoldsTheLabsName) {
  InitOptions o = options();
  o.lab_name = "Northside Clinic Laboratory";
  ASSERT_TRUE(create_installation(o));
  const std::string heading = read(parent_ / "lab/DATA/rephead.dat");
  // 642 = 2 bytes before the name + 80 for the name + 560 after it. The name has 27 characters, so
  // 53 spaces fill its 80, and all that follows is blank.
  ASSERT_EQ(heading.size(), 642u);
  EXPECT_EQ(heading.substr(2, 80), "Northside Clinic Laboratory" + std::string(53, ' '));
  EXPECT_EQ(heading.substr(82), std::string(560, ' '));
}

TEST_F(InitTest, SettingsItWritesLoadCleanly) {
  InitOptions o = options();
  o.station_number = 12;
  // The quotation marks would end a TOML string early if they were written unescaped; loading must
  // give back the same name.
  o.lab_name = "Lab \"East\"";
  ASSERT_TRUE(create_installation(o));
  auto settings = zelko::core::load_settings(parent_ / "lab/zelko.toml");
  ASSERT_TRUE(settings) << settings.message();
  EXPECT_EQ(settings->station.number, 12);
  EXPECT_EQ(settings->lab_name, "Lab \"East\"");
  // Not set above: the station's heading name is taken from the lab's name.
  EXPECT_EQ(settings->station.heading_name, "Lab \"East\"");
  EXPECT_EQ(settings->module.group, "LAB");
  EXPECT_EQ(settings->module.application, "ABNORM");
  EXPECT_EQ(settings->module.name, "ZELKO");
  EXPECT_EQ(settings->module.file, "ZELKO.so");
  // Loading checks the settings alone; opening checks that the whole installation is accepted.
  auto opened = zelko::db::Installation::open(parent_ / "lab");
  ASSERT_TRUE(opened) << opened.message();
}

TEST_F(InitTest, EveryInstallationHasTheScreenSiteAsItsDisplay) {
  auto made = create_installation(options());
  ASSERT_TRUE(made) << made.message();
  auto opened = zelko::db::Installation::open(made->root);
  ASSERT_TRUE(opened) << opened.message();
  // list_sites and info_get take no installation and work on the current one, so it must be set
  // before them. The move hands over ownership, and opened must not be used afterwards.
  zelko::db::set_current_installation(std::move(opened.value()));

  auto sites = zelko::services::list_sites();
  ASSERT_TRUE(sites) << sites.message();
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ(sites->front().name, "Screen");
  EXPECT_EQ(sites->front().type, SITE_TYPE_DISPLAY);
  EXPECT_EQ(sites->front().unique, made->display_site);

  char value[INFO_VALUE_SIZE] = {};
  // info_get returns 0 when the key is there and something else when it is not, which the
  // abnormal_report check below relies on.
  ASSERT_EQ(info_get("default_screen:", value), 0);
  char expected[16];
  // The site's number is stored as text in upper-case hexadecimal without a prefix: site 26 would
  // be "1A".
  std::snprintf(expected, sizeof expected, "%lX", static_cast<unsigned long>(made->display_site));
  EXPECT_STREQ(value, expected);
  // The report's own choices are the demo's to store, not every installation's.
  EXPECT_NE(info_get("abnormal_report", value), 0);
  // Flag letters are every installation's, so that results fed in print their letters.
  ASSERT_EQ(info_get("AbFlagText", value), 0);
  EXPECT_STREQ(value, " >D   P<ALHC      ****");
}

TEST_F(InitTest, RefusesADirectoryHoldingAnInstallation) {
  ASSERT_TRUE(create_installation(options()));
  // Read before the second attempt, to show that a refusal leaves the existing settings as they
  // were.
  const std::string settings_before = read(parent_ / "lab/zelko.toml");
  auto again = create_installation(options());
  ASSERT_FALSE(again);
  EXPECT_THAT(again.message(), HasSubstr("already holds an installation"));
  EXPECT_EQ(read(parent_ / "lab/zelko.toml"), settings_before);
  EXPECT_EQ(names_in_parent(), std::set<std::string>{"lab"});
}

// A directory that already exists is taken only when it is empty. One file of any kind is enough
// for a refusal, and that file is left alone.
TEST_F(InitTest, RefusesADirectoryWithOtherFilesButTakesAnEmptyOne) {
  fs::create_directory(parent_ / "busy");
  std::ofstream(parent_ / "busy/notes.txt") << "keep me";
  auto busy = create_installation(options("busy"));
  ASSERT_FALSE(busy);
  EXPECT_THAT(busy.message(), HasSubstr("is not empty"));
  EXPECT_EQ(read(parent_ / "busy/notes.txt"), "keep me");

  fs::create_directory(parent_ / "empty");
  auto made = create_installation(options("empty"));
  ASSERT_TRUE(made) << made.message();
  EXPECT_TRUE(fs::is_regular_file(parent_ / "empty/zelko.toml"));
}

// Init makes the installation's own directory but not the directories above it.
TEST_F(InitTest, RefusesAParentThatDoesNotExist) {
  auto made = create_installation(options("no/such/lab"));
  ASSERT_FALSE(made);
  EXPECT_THAT(made.message(), HasSubstr("no such directory"));
}

// Failures at different steps of the build: each leaves no trace and no current installation.
TEST_F(InitTest, AFailingInitLeavesNothing) {
  struct Case {
    const char* what;
    // Turns good options into failing ones, so each case has one cause of failure. The lambdas may
    // also put files in parent_.
    std::function<void(InitOptions&)> spoil;
    const char* message;
  } cases[] = {
      {"missing module", [&](InitOptions& o) { o.module_file = parent_ / "missing.so"; },
       "no such module file"},
      {"missing template", [&](InitOptions& o) { o.template_dir = parent_ / "none"; },
       "not a directory"},
      {"link in the template",
       [&](InitOptions& o) {
         fs::create_directories(parent_ / "template/SCREENS");
         // The target exists, so a copy that followed the link would succeed and the case would
         // fail.
         fs::create_symlink("/etc/passwd", parent_ / "template/SCREENS/X.L01");
         o.template_dir = parent_ / "template";
       },
       "only directories and plain files"},
      {"heading too wide",
       [](InitOptions& o) { o.heading_lines = std::vector<std::string>{std::string(90, 'x')}; },
       "90 characters long"},
      {"populating fails half-way",
       [](InitOptions& o) {
         // Fails late on purpose: a site has been added to the new database before the error comes
         // back, so a finished-looking tree has to be taken away again. add_site works on the
         // current installation, which is why the loop also checks that none is left set.
         o.populate = [](zelko::db::Installation&) {
           zelko::services::SiteFields fields;
           fields.name = "Half-made Printer";
           auto added = zelko::services::add_site(fields);
           // If adding the site itself failed, its own message comes back and the check on the
           // message fails, so the case cannot pass for the wrong reason.
           if (!added) return added.status();
           return zelko::Status::io_error("the lab's data could not be read");
         };
       },
       "the lab's data could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitOptions o = options();
    c.spoil(o);
    // Taken after spoil, since the link case makes its own template directory in the parent.
    const std::set<std::string> before = names_in_parent();
    auto made = create_installation(o);
    ASSERT_FALSE(made);
    EXPECT_THAT(made.message(), HasSubstr(c.message));
    EXPECT_EQ(names_in_parent(), before);
    EXPECT_EQ(zelko::db::current_installation(), nullptr);
  }
}

TEST_F(InitTest, TheCommandSaysWhatItMadeAndRefusesASecondTime) {
  const fs::path dir = parent_ / "lab";
  auto run = zelko::testing::run_program(zelko::testing::zelko_program(),
                                         {"init", dir.string(), "--station", "3"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Made the installation " + dir.string()));
  EXPECT_THAT(run.out, HasSubstr("zelko --install " + dir.string()));
  auto settings = zelko::core::load_settings(dir / "zelko.toml");
  ASSERT_TRUE(settings) << settings.message();
  EXPECT_EQ(settings->station.number, 3);
  // No --module was given, so the program found a module to install by itself.
  EXPECT_TRUE(fs::is_regular_file(dir / "LAB/ABNORM/ZELKO.so"));

  auto again = zelko::testing::run_program(zelko::testing::zelko_program(), {"init", dir.string()});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_THAT(again.err, HasSubstr("already holds an installation"));
}

TEST_F(InitTest, TheCommandRefusesBadOptions) {
  // Each case names a directory of its own, so the check after the loop shows that none of the
  // refused commands made one.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"init", (parent_ / "a").string(), "--demo-password", "secret"}, "needs --demo"},
      {{"init", (parent_ / "b").string(), "--module", (parent_ / "none.so").string()},
       "no such module file"},
      {{"init", (parent_ / "c").string(), "--station", "-4"}, "station"},
      {{"init", (parent_ / "d").string(), "--demo", "--demo-password", "far too long"},
       "demo password"},
      {{"init"}, "DIR"},
  };
  for (const Case& c : cases) {
    auto run = zelko::testing::run_program(zelko::testing::zelko_program(), c.args);
    // Labels a failure with the last argument, the only one that differs clearly from case to
    // case.
    EXPECT_EQ(run.exit_status, 1) << c.args.back();
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args.back();
  }
  EXPECT_EQ(names_in_parent(), std::set<std::string>{});
}

}  // namespace
