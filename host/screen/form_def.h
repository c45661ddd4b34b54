// Forms built at run time from a printf-like format with "@p[row,col]" and "@f[picture]"
// directives. Inside the toolkit only; the module uses form_def_* of platform/screen.h.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "host/screen/state.h"

namespace zelko::screen {

struct FormDefinition {
  FormLayout layout;
  int row = 0, column = 0;  // where the next text or field goes
  int line_start = 0;       // the column a newline goes back to
  bool finished = false;
  std::string error;  // the first fault; the definition is then unusable
};

// Adds what the format describes. Returns false (and sets the definition's error) on a fault.
bool append_to_definition(FormDefinition& definition, const char* format, va_list* args);

}  // namespace zelko::screen
