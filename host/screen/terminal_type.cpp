/*
 * Loads the terminfo entry of a type, asks it a few capabilities and frees it again, turning each
 * way of failing into a message that ends in the same advice.
 */
#include "host/screen/terminal_type.h"

// term.h's capability macros (lines, columns, cursor_visible...) stay in this file.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string>

namespace zelko::screen {
namespace {

constexpr const char* kAdvice =
    "set TERM to the terminal's real type, such as xterm-256color or vt100";

bool has_string(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives -1 cast to a pointer for a name that is no string capability, and null for an
  // absent one; both must be ruled out before the first character is read.
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

}  // namespace

Status check_terminal_type(const char* term) {
  if (!term || !*term)
    return Status::invalid(std::string("the terminal type is not set: ") + kAdvice);
  const std::string type = term;
  // Given a null pointer here, setupterm would print its own message and exit the program on
  // failure.
  int error = 0;
  if (setupterm(type.c_str(), STDOUT_FILENO, &error) != OK) {
    return Status::invalid("the terminal type \"" + type +
                           "\" is not known to this system: " + kAdvice);
  }
  const bool can_address = has_string("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  // The capability calls above read cur_term, so it is freed only after them.
  del_curterm(cur_term);
  if (!can_address) {
    return Status::invalid(
        "the terminal type \"" + type +
        "\" cannot show the report form, as it cannot move the cursor: " + kAdvice);
  }
  return Status::ok();
}

}  // namespace zelko::screen
