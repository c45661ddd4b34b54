// The module's screen libraries: one file per library number, the technologist's first, then
// the station's default.
#pragma once

#include "module/entry/module_state.h"

// Opens "<base>.Lnn" with the technologist's library number, else with the station's default;
// path (PATH_SIZE bytes) is left holding the last name tried. 0 when neither opens.
ScreenLib OpenScreenLibrary(const char* base, const SymbolEntry* symbols, char* path);
