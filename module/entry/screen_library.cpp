/*
 * Builds a library's file name and tries it for two library numbers in turn; host_context must be
 * set first.
 */
#include "module/entry/screen_library.h"

#include <cstdio>

#include "module/entry/module_state.h"

static void LibraryPath(char* path, const char* base, int library_number) {
  // At least two digits: 7 gives ".L07", 123 gives ".L123".
  std::snprintf(path, PATH_SIZE, "%s.L%.2d", base, library_number);
}

ScreenLib OpenScreenLibrary(const char* base, const SymbolEntry* symbols, char* path) {
  LibraryPath(path, base, host_context->technologist->library_number);
  ScreenLib library = screen_lib_open(path, symbols);
  if (library != 0) return library;
  LibraryPath(path, base, host_context->station->default_library);
  return screen_lib_open(path, symbols);
}
