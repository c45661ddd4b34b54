/*
 * Holds the function tables for fields and the lists that link names used in a screen library to
 * objects and functions of the program. A caller hands one list to OpenScreenLibrary, which passes
 * it to screen_lib_open: Appstart takes MainSymbols, TechSignOn takes SignOnSymbols and
 * RunConfirmPopup takes PopupSymbols. Only a pointer is passed, not a length, so each list must
 * close with ZELKO_SYMBOL_END.
 */
#include "module/entry/symbol_lists.h"

#include "module/access/exit_guard.h"
#include "module/access/sign_on.h"
#include "module/form/report_form.h"

// The function pointers are resolved by the loader, so the lists are complete before the
// first screen library is opened.

const FieldFuncs my_string_funcs = {FieldEntry,       field_exit_default,
                                    field_key_string, field_commit_text,
                                    nullptr,          FIELD_KIND_STRING};

// Differs from my_string_funcs only in its first slot: field_enter_default stands in place of
// FieldEntry, so FieldEntry does not run for these fields.
const FieldFuncs lookup_string_funcs = {
    field_enter_default, field_exit_default, field_key_string, field_commit_text, nullptr,
    FIELD_KIND_STRING};

// The fourth slot, which holds field_commit_text for text fields, is null for menus.
const FieldFuncs my_gmenu_funcs = {field_enter_menu, field_exit_default, field_key_menu, nullptr,
                                   nullptr,          FIELD_KIND_MENU};

const SymbolEntry MainSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),  ZELKO_SYMBOL_OBJECT("my_string_funcs", &my_string_funcs),
    ZELKO_SYMBOL_SECTION("$9"),  ZELKO_SYMBOL_OBJECT("NULL", nullptr),
    ZELKO_SYMBOL_SECTION("$10"), ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),  ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),  ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),  ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),  ZELKO_SYMBOL_END,
};

// The name my_string_funcs leads to lookup_string_funcs here but to the my_string_funcs object in
// MainSymbols: what a name means depends on the list its library was opened with.
const SymbolEntry LookupSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("my_gmenu_funcs", &my_gmenu_funcs),
    ZELKO_SYMBOL_OBJECT("my_string_funcs", &lookup_string_funcs),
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

// TechSignOn does not install a key handler in code; getpass_special is offered by name here for
// the screen to refer to.
const SymbolEntry SignOnSymbols[] = {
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

// popup_special and sedmou_GreedyClick are listed by name although RunConfirmPopup also sets both
// in code.
const SymbolEntry PopupSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("my_gmenu_funcs", &my_gmenu_funcs),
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
