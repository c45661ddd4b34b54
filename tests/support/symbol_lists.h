// Symbol lists with the names, sections and order of the module's four lists, backed by the
// toolkit's own field routines and by handlers the tests can count. For the screen tests and the
// fuzz targets, which open the installation's screen libraries without the module. Header only:
// the fuzz targets do not link the test support library.
#pragma once

#include "platform/screen.h"

namespace zelko::testing {

// Handlers the popups' lists name; getpass_calls counts the sign-on popup's key handler calls.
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

// The report form's library.
inline const SymbolEntry kMainSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),  ZELKO_SYMBOL_OBJECT("my_string_funcs", &kMyStringFuncs),
    ZELKO_SYMBOL_SECTION("$9"),  ZELKO_SYMBOL_OBJECT("NULL", nullptr),
    ZELKO_SYMBOL_SECTION("$10"), ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),  ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),  ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),  ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),  ZELKO_SYMBOL_END,
};

// The FAX number popup.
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

// The sign-on popup.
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

// The exit and DOS confirmations.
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

}  // namespace zelko::testing
