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
#include "platform/menubar.h"
#include "platform/screen.h"

namespace zelko::screen::testing {

// Handlers the popups' symbol lists name; tests count their calls.
inline int getpass_calls = 0;
inline int getpass_special(FormHandle, int) {
  ++getpass_calls;
  return 0;
}
inline int popup_special(FormHandle, int) { return 0; }

inline constexpr FieldFuncs kMyStringFuncs = {
    field_enter_default, field_exit_default, field_key_string, field_commit_text, nullptr,
    FIELD_KIND_STRING};
inline constexpr FieldFuncs kMyGmenuFuncs = {
    field_enter_menu, field_exit_default, field_key_menu, nullptr, nullptr, 0};

// The four lists, in the order and with the names the module gives them.
inline const SymbolEntry kMainSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),  ZELKO_SYMBOL_OBJECT("my_string_funcs", &kMyStringFuncs),
    ZELKO_SYMBOL_SECTION("$9"),  ZELKO_SYMBOL_OBJECT("NULL", nullptr),
    ZELKO_SYMBOL_SECTION("$10"), ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),  ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),  ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),  ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),  ZELKO_SYMBOL_END,
};

inline const SymbolEntry kLookupSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("my_gmenu_funcs", &kMyGmenuFuncs),
    ZELKO_SYMBOL_OBJECT("my_string_funcs", &string_funcs),
    ZELKO_SYMBOL_SECTION("$9"),
    ZELKO_SYMBOL_SECTION("$10"),
    ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),
    ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),
    ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),
    ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),
    ZELKO_SYMBOL_END,
};

inline const SymbolEntry kSignOnSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("string_funcs", &string_funcs),
    ZELKO_SYMBOL_OBJECT("secure_funcs", &secure_funcs),
    ZELKO_SYMBOL_SECTION("$9"),
    ZELKO_SYMBOL_SECTION("$10"),
    ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),
    ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),
    ZELKO_SYMBOL_FUNCTION("sedmou_GreedyClick", sedmou_GreedyClick),
    ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),
    ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_FUNCTION("getpass_special", getpass_special),
    ZELKO_SYMBOL_SECTION("$8"),
    ZELKO_SYMBOL_END,
};

inline const SymbolEntry kPopupSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("my_gmenu_funcs", &kMyGmenuFuncs),
    ZELKO_SYMBOL_SECTION("$9"),
    ZELKO_SYMBOL_SECTION("$10"),
    ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),
    ZELKO_SYMBOL_OBJECT("bd_1", &bd_1),
    ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),
    ZELKO_SYMBOL_FUNCTION("sedmou_GreedyClick", sedmou_GreedyClick),
    ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),
    ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_FUNCTION("popup_special", popup_special),
    ZELKO_SYMBOL_SECTION("$8"),
    ZELKO_SYMBOL_END,
};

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
