/*
 * Builds the forms behind the host's own popups: fields are added to a definition one by one, the
 * definition is then finished and opened, and the resulting form is given its frame, colours and
 * handlers.
 */
#include "host/screen/popup_form.h"

#include <string>

namespace zelko::screen {

bool define_shown_field(FormDef def, int row, int column, int width) {
  const std::string blanks(static_cast<size_t>(width > 0 ? width : 0), ' ');
  // "@f[" takes the variable and the field routines where it stands, before the conversions
  // inside its brackets.
  return form_def_printf(def, "@p[%d,%d]@f[%s]", row, column, static_cast<void*>(nullptr),
                         static_cast<const FieldFuncs*>(nullptr), blanks.c_str()) == 0;
}

FormHandle open_defined_form(FormDef def, bool ok) {
  // form_def_finish stands first so that it runs even when an earlier step failed; the opposite
  // order would skip it. The form opened below is closed again if ok is false.
  ok = form_def_finish(def) == 0 && ok;
  const FormHandle form = form_open(def);
  if (form != 0 && !ok) {
    form_close(form);
    return 0;
  }
  return form;
}

void set_popup_look(FormHandle form, const PopupLook& look) {
  form_set_border(form, &bd_prompt);
  form_set_title(form, look.title);
  form_set_position(form, look.top, look.left);
  form_set_width(form, look.width);
  form_set_height(form, look.height);
  form_set_colours(form, look.regular, look.background, look.selected);
  form_set_border_colour(form, look.border);
  if (look.hide_cursor) form_set_cursor(form, CURSOR_HIDDEN);
  form_set_popup_look(form, 1);
  form_set_key_handler(form, look.keys);
  form_set_mouse(form, look.mouse);
  if (look.prompt) form_set_prompt(form, look.prompt);
}

}  // namespace zelko::screen
