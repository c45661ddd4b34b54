// What the tests of the host's programs share: a temporary installation with the headless
// screen, the menu shell's state emptied before and after, report files written into its TEMP
// directory, display-entry argument texts as the module makes them, and screen reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/programs/main_menu.h"
#include "host/services/file_list.h"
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
