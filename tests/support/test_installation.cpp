/*
 * Builds a throwaway installation under /tmp and puts it in place as process-wide state: the
 * clock, the password limits, the current installation and the screen backend. The constructor
 * sets the clock and limits, has the files created, applies the settings changes and finishes with
 * open(); the destructor closes, resets that state and deletes the directory. reopen() and
 * edit_settings() run the same close and open pair, so references taken earlier from
 * installation(), session() or screen() must not be used after them.
 */
#include "tests/support/test_installation.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/core/clock.h"
#include "host/screen/toolkit.h"
#include "host/services/file_list.h"
#include "host/services/technologists.h"
#include "platform/host_context.h"
#include "platform/info_store.h"
#include "tests/support/paths.h"
#include "tests/support/setup_failure.h"
#include "tools/demo/demo_lab.h"
#include "tools/install/installation_builder.h"
#include "tools/install/settings_file.h"

namespace zelko::testing {

namespace fs = std::filesystem;

namespace {

fs::path make_temp_parent() {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/zelko-test-XXXXXX";
  if (!mkdtemp(pattern)) setup_failure("cannot make a temporary directory");
  return pattern;
}

}  // namespace

uint32_t fixed_clock() { return core::clock_from_civil(2026, 3, 16, 10, 30, 0); }
// Takes off the seconds since the last multiple of kDay: 10 * 3600 + 30 * 60 = 37800 for 10:30:00.
uint32_t fixed_day() { return fixed_clock() - fixed_clock() % kDay; }

TestInstallation::TestInstallation(const TestInstallationOptions& options) {
  if (options.clock) {
    core::set_fake_clock(*options.clock);
    fake_clock_ = true;
  }
  // Comes before the demo lab is prepared and the installation created, so that passwords hashed
  // on the way already fall under the cheap limits.
  if (options.fast_passwords) services::set_password_limits(services::fastest_password_limits());

  const fs::path parent = make_temp_parent();
  install::InitOptions init;
  // One level below the temporary directory, because the destructor removes the parent of root_
  // and with it everything made beside the installation.
  init.dir = parent / "lab";
  init.template_dir = installation_template();
  init.station_number = options.station;
  init.lab_name = options.lab_name;
  // A database given explicitly wins even over on_sqlite. With neither, database_ supplies the
  // settings, and their URL is empty when there is no test server.
  if (options.database) {
    init.database = *options.database;
  } else if (!options.on_sqlite) {
    init.database = database_.settings();
  }
  if (options.copy_module) init.module_file = built_module();
  if (options.demo) demo::prepare_demo_installation(init, {kDemoPassword}, nullptr);
  auto made = install::create_installation(init);
  // Cleaned up by hand, since setup_failure throws and the destructor does not run for an object
  // whose constructor throws.
  if (!made) {
    std::error_code ec;
    fs::remove_all(parent, ec);
    setup_failure("cannot make the test installation: " + made.message());
  }
  root_ = made->root;
  display_site_ = made->display_site;
  if (options.settings) {
    // Read back from the file, so that the callback changes what the builder wrote and not a set
    // of defaults.
    auto settings = core::load_settings(root_ / core::kSettingsFile);
    if (!settings) setup_failure(settings.message());
    options.settings(settings.value());
    std::ofstream(root_ / core::kSettingsFile, std::ios::trunc)
        << install::settings_file_text(settings.value());
  }
  open(std::nullopt);
}

TestInstallation::~TestInstallation() {
  close();
  // What the module asked the station to run next is not left for the next test's.
  services::reset_file_list();
  if (fake_clock_) core::set_fake_clock(std::nullopt);
  // Done whether or not fast_passwords was set: the interactive limits are put in force, not
  // whichever applied before this object.
  services::set_password_limits(services::interactive_password_limits());
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_.parent_path(), ec);
}

// Goes from installation to session to screen; close() takes them down in the reverse order.
// Without a station the number comes from zelko.toml.
void TestInstallation::open(std::optional<long> station) {
  db::OpenOptions open_options;
  open_options.station_number = station;
  auto inst = db::Installation::open(root_, open_options);
  if (!inst) setup_failure("cannot open the test installation: " + inst.message());
  db::set_current_installation(std::move(inst.value()));
  auto session = services::HostSession::create();
  if (!session) setup_failure("cannot make the host session: " + session.message());
  session_ = std::move(session.value());
  auto backend = std::make_unique<screen::HeadlessBackend>();
  // Kept before ownership moves to set_backend. The pointer is for use only until close() replaces
  // the backend, which is why close() nulls it.
  screen_ = backend.get();
  screen::set_backend(std::move(backend));
}

void TestInstallation::close() {
  screen::reset();
  screen::set_backend(nullptr);
  screen_ = nullptr;
  session_.reset();
  db::set_current_installation(nullptr);
}

db::Installation& TestInstallation::installation() {
  db::Installation* inst = db::current_installation();
  if (!inst) setup_failure("the test installation is not open");
  return *inst;
}

void TestInstallation::reopen(std::optional<long> station) {
  close();
  open(station);
}

void TestInstallation::edit_settings(const std::function<void(core::Settings&)>& change) {
  // A copy, because close() lets go of the installation that owns the original before the file is
  // written.
  core::Settings settings = installation().settings();
  change(settings);
  close();
  std::ofstream(root_ / core::kSettingsFile, std::ios::trunc)
      << install::settings_file_text(settings);
  open(std::nullopt);
}

int TestInstallation::run_module() { return Appstart(context()); }

void TestInstallation::sign_on(const std::string& code) {
  // No password is checked here: the code alone picks the technologist, and the sign-on time comes
  // from the core clock, fake or real.
  auto found = services::find_technologist(db(), code);
  if (!found) setup_failure("no technologist " + code + " to sign on");
  session_->sign_on(services::signed_on_record(*found, core::clock_now()));
}

std::vector<services::ErrorLogEntry> TestInstallation::error_log() const {
  std::vector<services::ErrorLogEntry> entries = services::read_error_log(100000);
  // Turned round to put the oldest entry first, as callers expect.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::optional<std::string> TestInstallation::info(const std::string& key) const {
  char value[INFO_VALUE_SIZE] = {};
  // Every non-zero result becomes nullopt, so a caller cannot tell the reasons apart.
  if (info_get(key.c_str(), value) != 0) return std::nullopt;
  return std::string(value);
}

void TestInstallation::set_info(const std::string& key, const std::string& value) {
  if (info_put(key.c_str(), value.c_str()) != 0) setup_failure("cannot store " + key);
}

std::vector<fs::path> TestInstallation::temp_files() const {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(root_ / core::kDataDir / core::kTempDir, ec)) {
    files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting lets tests compare by position.
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestInstallation::read_file(const fs::path& file) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zelko::testing
