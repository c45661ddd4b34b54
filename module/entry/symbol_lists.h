// The symbol lists given to screen_lib_open: constant data, ready when the module is loaded.
#pragma once

#include "platform/screen.h"

extern const SymbolEntry MainSymbols[];     // the report form's library
extern const SymbolEntry LookupSymbols[];   // the FAX number popup
extern const SymbolEntry SignOnSymbols[];   // the sign-on popup
extern const SymbolEntry PopupSymbols[];    // the exit and DOS confirmations

extern const FieldFuncs my_string_funcs;        // standard string editing with FieldEntry
extern const FieldFuncs lookup_string_funcs;    // the standard string set of the lookup list
extern const FieldFuncs my_gmenu_funcs;         // menu-style choice fields
