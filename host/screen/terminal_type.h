// Whether the terminal type can show the screen at all, from the terminfo database, asked
// before curses takes the terminal so that nothing is sent to one that cannot.
#pragma once

#include "host/core/status.h"

namespace zelko::screen {

// OK when the type is known and places the cursor anywhere. Otherwise a message naming the
// type and what to do: TERM not set, a type the system does not know, or one without cursor
// addressing ("dumb", a printing terminal), which cannot show a form.
Status check_terminal_type(const char* term);

}  // namespace zelko::screen
