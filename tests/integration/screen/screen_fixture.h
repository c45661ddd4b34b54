// Shared by the screen tests: a headless screen set up and torn down around each test, symbol
// lists with the names the module's lists use, and small helpers for temporary files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/screen/canvas.h"
#include "host/screen/headless_backend.h"
#include "host/screen/toolkit.h"
#include "platform/keys.h"
#include "platform/menubar.h"
#include "platform/screen.h"
#include "tests/support/symbol_lists.h"

namespace zelko::screen::testing {

// The module's four lists, by name and order, on the toolkit's own routines.
using zelko::testing::getpass_calls;
using zelko::testing::getpass_special;
using zelko::testing::kLookupSymbols;
using zelko::testing::kMainSymbols;
using zelko::testing::kMyGmenuFuncs;
using zelko::testing::kMyStringFuncs;
using zelko::testing::kPopupSymbols;
using zelko::testing::kSignOnSymbols;
using zelko::testing::popup_special;

// Input events for the backend: a key, and a click on a cell.
inline InputEvent key(int k) {
  InputEvent e;
  e.key = k;
  return e;
}
inline InputEvent click_at(int row, int column) {
  InputEvent e;
  e.key = KEY_CLICK;
  e.row = row;
  e.column = column;
  return e;
}

// A headless screen for each test, and the toolkit reset before and after.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    auto backend = std::make_unique<HeadlessBackend>();
    screen_ = backend.get();
    set_backend(std::move(backend));
  }
  void TearDown() override {
    reset();
    set_backend(nullptr);
    set_fake_milliseconds(std::nullopt);
    for (const auto& dir : temp_dirs_) std::filesystem::remove_all(dir);
  }

  HeadlessBackend& screen() { return *screen_; }

  // Writes a file into a directory removed after the test; returns its path.
  std::string write_file(const std::string& name, const std::string& text) {
    if (temp_dirs_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "zelko-screen-XXXXXX").string();
      temp_dirs_.emplace_back(mkdtemp(pattern.data()));
    }
    const std::filesystem::path path = temp_dirs_.front() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

 private:
  HeadlessBackend* screen_ = nullptr;
  std::vector<std::filesystem::path> temp_dirs_;
};

}  // namespace zelko::screen::testing
