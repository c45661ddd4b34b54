// What the tests of the host's programs share: a temporary installation with the headless
// screen, the menu shell's state emptied before and after, report files written into its TEMP
// directory, display-entry argument texts as the module makes them, and screen reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/programs/main_menu.h"
#include "host/programs/station_loop.h"
#include "host/services/file_list.h"
#include "platform/keys.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {

class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(const TestInstallationOptions& options = {}) : lab_(options) {
    services::reset_file_list();
    programs::reset_menu_technologist();
  }
  ~ProgramTest() override {
    services::reset_file_list();
    programs::reset_menu_technologist();
  }

  // A file in the installation's TEMP directory holding the bytes; its path.
  std::string write_temp(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = lab_.installation().temp_dir() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file.string();
  }

  // The session's technologist code as it holds it, blank-padded.
  std::string tech_code() {
    const TechnologistRecord& t = lab_.session().technologist();
    return std::string(t.tech_code, sizeof t.tech_code);
  }

  std::string screen_text() { return lab_.screen().text(); }
  bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }

  TestInstallation lab_;
};

// Keys and screens of the station's tests.
inline constexpr int kShiftF8 = KEY_SHIFT_F1 + 7 * 0x100;  // sign off
inline constexpr int kShiftF9 = KEY_SHIFT_F1 + 8 * 0x100;  // DOS shell
inline constexpr const char* kForm = "Doctor or location code";
inline constexpr const char* kSignOnScreen = "Sign-on name";

// The whole station in-process on the demo lab: the station loop with the report module
// itself (Appstart linked into the tests), counting how often the module was entered, and the
// steps that sign on and expect screens.
class StationTest : public ProgramTest {
 protected:
  StationTest() : ProgramTest(demo()) { appstart_calls() = 0; }
  static TestInstallationOptions demo() {
    TestInstallationOptions o;
    o.demo = true;
    return o;
  }

  static int& appstart_calls() {
    static int calls = 0;
    return calls;
  }
  programs::StationEnd run() {
    return programs::run_station(lab_.session(), [](HostContext* context) {
      ++appstart_calls();
      return Appstart(context);
    });
  }
  void sign_on_as(const std::string& name) {
    lab_.screen().type_text(name);
    lab_.screen().push_key(KEY_TAB);
    lab_.screen().type_text(kDemoPassword);
    lab_.screen().push_key(KEY_ENTER);
  }
  // A step that expects the screen to show the text, then does what follows.
  std::function<void()> on(const char* text, std::function<void()> then) {
    return [this, text, then] {
      EXPECT_TRUE(shows(text)) << "expected \"" << text << "\" on\n" << screen_text();
      then();
    };
  }
  void key(int k) { lab_.screen().push_key(k); }
};

// The argument text of a kind-4 display entry as the report module writes it.
inline std::string DisplayArguments(uint32_t site, const std::string& path,
                                    const std::string& title) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%.8X %d ", site, 4);
  std::string text = std::string(prefix) + path + " \"" + title + "\"";
  if (text.size() > 120) {
    text.resize(120);
    text.back() = '"';
  }
  return text;
}

// The column of a text on a screen row, or -1.
inline int ColumnOf(const screen::HeadlessBackend& screen, int row, const std::string& ascii) {
  const size_t at = screen.row(row).find(ascii);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// The first screen row holding a text, or -1.
inline int RowOf(const screen::HeadlessBackend& screen, const std::string& text) {
  for (int r = 0; r < screen::kRows; ++r) {
    if (screen.row(r).find(text) != std::string::npos) return r;
  }
  return -1;
}

}  // namespace zelko::testing
