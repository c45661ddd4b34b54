// A temporary installation for tests, made by the same code as `zelko init` (with or without
// the demo lab), opened as the current installation with a host session, the headless screen
// and the clock standing still. Everything it set up is undone and removed on destruction.
// One at a time: it is the process's current installation.
//
//   zelko::testing::TestInstallation lab;              // empty: only the "Screen" site
//   lab.screen().push_keys({KEY_TAB, KEY_ESC});
//   lab.run_module();                                  // Appstart, in-process
//   EXPECT_THAT(lab.screen().text(), HasSubstr("Screen"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/db/installation.h"
#include "host/screen/headless_backend.h"
#include "host/services/error_log.h"
#include "host/services/host_session.h"
#include "tests/support/test_database.h"

namespace zelko::testing {

// The tests' fixed clock: Monday 16 March 2026, 10:30:00.
uint32_t fixed_clock();
// The first second of the fixed clock's day.
uint32_t fixed_day();
inline constexpr uint32_t kDay = 86400;

// The password of every demo technologist in tests.
inline constexpr const char* kDemoPassword = "demo1";

struct TestInstallationOptions {
  bool demo = false;                              // the demo lab, as `zelko init --demo` makes it
  std::optional<long> station;                    // station.number in zelko.toml; none: 1
  std::optional<uint32_t> clock = fixed_clock();  // none: the real clock
  bool copy_module = false;  // install the built ZELKO.so, for tests that run the program
  std::string lab_name = "Test Laboratory";
  // Changes to zelko.toml before the installation is opened.
  std::function<void(core::Settings&)> settings;
  bool fast_passwords = true;  // the cheapest password hashes libsodium allows
  // DATA/lab.db even when the tests run on a server (test_database.h), to compare the two.
  bool on_sqlite = false;
  // A database of the test's own choosing in place of one on the tests' server.
  std::optional<core::DatabaseSettings> database;
};

class TestInstallation {
 public:
  explicit TestInstallation(const TestInstallationOptions& options = {});
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  const std::filesystem::path& root() const { return root_; }
  db::Installation& installation();
  db::Database& db() { return installation().db(); }
  services::HostSession& session() { return *session_; }
  HostContext* context() { return session_->context(); }
  screen::HeadlessBackend& screen() { return *screen_; }
  uint32_t display_site() const { return display_site_; }  // "Screen"

  // Rewrites zelko.toml with the changes and opens everything again.
  void edit_settings(const std::function<void(core::Settings&)>& change);
  // Closes and opens the installation again, with a fresh session and screen; for tests that
  // changed its files or want what another station would see.
  void reopen(std::optional<long> station = std::nullopt);

  // Runs the module in-process: Appstart with this session's context. Its objects are linked
  // into the test programs.
  int run_module();
  // Signs a technologist of the installation on in the session, as the sign-on popup would.
  void sign_on(const std::string& code);

  // What users and peers see.
  std::vector<services::ErrorLogEntry> error_log() const;  // oldest first
  std::optional<std::string> info(const std::string& key) const;
  void set_info(const std::string& key, const std::string& value);
  // The files in DATA/TEMP (report files), by name.
  std::vector<std::filesystem::path> temp_files() const;
  static std::string read_file(const std::filesystem::path& file);

 private:
  void open(std::optional<long> station);
  void close();

  TestDatabase database_;  // dropped after the installation is closed
  std::filesystem::path root_;
  uint32_t display_site_ = 0;
  std::unique_ptr<services::HostSession> session_;
  screen::HeadlessBackend* screen_ = nullptr;
  bool fake_clock_ = false;
};

}  // namespace zelko::testing
