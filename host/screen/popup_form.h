// What the host's own popups share (main menu, doctor picker, help viewer, sign-on): a form
// defined in code, framed with bd_prompt and coloured as a popup, run modally while its key and
// mouse handlers find the popup's state through a pointer of their own.
#pragma once

#include "platform/screen.h"

namespace zelko::screen {

// Adds a field of width blanks at row, column of the content area, with no variable and no
// field routines: a text the popup sets itself. Returns false when the definition refused it.
bool define_shown_field(FormDef def, int row, int column, int width);

// Finishes the definition and opens its form. Returns 0 when either fails, or when an earlier
// step of the definition did (ok false); no half-made form is left open.
FormHandle open_defined_form(FormDef def, bool ok);

// A popup's frame, colours and handlers. The position and size are those of the content area.
struct PopupLook {
  const char* title = "";
  int top = 0, left = 0, width = 0, height = 0;
  int regular = 0x70, background = 0x70, selected = 0x1F, border = 0x74;
  bool hide_cursor = true;
  FormKeyFn keys = nullptr;
  MouseHandler mouse = nullptr;
  const char* prompt = nullptr;  // null leaves the prompt line as it is
};
void set_popup_look(FormHandle form, const PopupLook& look);

// Shows and runs the form with running pointing at the popup's state for its handlers; a popup
// run from inside another's handler gives the outer one back when it ends. Returns the form's
// result.
template <typename State>
int run_popup(FormHandle form, State& state, State*& running) {
  State* const outer = running;
  running = &state;
  form_repaint(form);
  const int result = form_run(form);
  running = outer;
  return result;
}

}  // namespace zelko::screen
