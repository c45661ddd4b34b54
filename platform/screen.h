// The screen toolkit: screen libraries, forms and fields, keys and tones on a logical 80x25
// character screen. Libraries, forms and form definitions are handles, 0 meaning failure;
// fields count from 0. Texts are single-byte code page 437.
#pragma once

#include "platform/api.h"
#include "platform/keys.h"

typedef uint32_t ScreenLib;
typedef uint32_t FormHandle;
typedef uint32_t FormDef;

// A form's key handler is asked before the toolkit's default handling: 1 = key used,
// 0 = let the toolkit handle it.
typedef int (*FormKeyFn)(FormHandle form, int key);
// A mouse handler gets a click at a screen position (row, column from 0); 1 = used.
typedef int (*MouseHandler)(FormHandle form, int row, int column, int buttons);

typedef void (*FieldHook)(FormHandle form);
typedef int (*FieldKeyFn)(FormHandle form, int key);  // 1 = key used
typedef void (*FieldConvertFn)(FormHandle form, int field);

// A field-function set: the routines that give a field its behaviour.
struct FieldFuncs {
  FieldHook enter;         // the cursor enters the field (0: nothing)
  FieldHook exit;          // the cursor leaves the field (0: nothing)
  FieldKeyFn key;          // editing or choosing (0: the field takes no keys of its own)
  FieldConvertFn commit;   // field text to bound variable (0: plain copy)
  FieldConvertFn reload;   // bound variable to field text (0: plain copy)
  uintptr_t kind;          // FIELD_KIND_* tag
};

enum : uintptr_t {
  FIELD_KIND_MENU = 0,
  FIELD_KIND_STRING = 0xFFF1,
  FIELD_KIND_SECURE = 0xFFF2,
};

// Standard routines for field-function sets.
ZELKO_API void field_enter_default(FormHandle form);
ZELKO_API void field_exit_default(FormHandle form);
ZELKO_API int field_key_string(FormHandle form, int key);  // text editing
ZELKO_API int field_key_secure(FormHandle form, int key);  // text editing, nothing echoed
ZELKO_API void field_commit_text(FormHandle form, int field);
ZELKO_API void field_enter_menu(FormHandle form);
ZELKO_API int field_key_menu(FormHandle form, int key);  // Enter or click ends the form with the
                                                         // field's menu value
// Ready-made sets.
ZELKO_API const FieldFuncs string_funcs;
ZELKO_API const FieldFuncs secure_funcs;
ZELKO_API const FieldFuncs gmenu_funcs;

// Window decoration.
struct BorderStyle {
  const char* name;
  unsigned char corners_and_lines[6];  // top-left, top-right, bottom-left, bottom-right, h, v
  int has_prompt;                      // a prompt line inside the bottom of the window
};
struct WindowClass {
  const char* name;
  int flags;
};
ZELKO_API const BorderStyle bd_prompt;  // double line, title on top, prompt line at the bottom
ZELKO_API const BorderStyle bd_1;       // single line
ZELKO_API const WindowClass sedwin_Class;

// Mouse handlers: the ordinary one moves the cursor to a clicked field and delivers KEY_CLICK;
// the greedy one does the same and swallows clicks outside the form (modal popups).
ZELKO_API int sedmou_Click(FormHandle form, int row, int column, int buttons);
ZELKO_API int sedmou_GreedyClick(FormHandle form, int row, int column, int buttons);

// Symbol lists resolve the names a screen library uses. Entries in order; a name "$<n>" starts
// section n: $0 field-function sets, $1 field variables, $2 form key handlers, $4 reserved,
// $5 borders, $6 mouse handlers, $8 end, $9 user values ("NULL"), $10 window classes.
// An entry gives an object or a function; the list ends with a null name.
typedef void (*SymbolFn)(void);
struct SymbolEntry {
  const char* name;
  const void* object;
  SymbolFn function;
};
#define ZELKO_SYMBOL_SECTION(name) {name, nullptr, nullptr}
#define ZELKO_SYMBOL_OBJECT(name, object) {name, object, nullptr}
#define ZELKO_SYMBOL_FUNCTION(name, fn) {name, nullptr, reinterpret_cast<SymbolFn>(fn)}
#define ZELKO_SYMBOL_END {nullptr, nullptr, nullptr}

// Libraries. A library that cannot be read or resolved gives 0 and an error-log entry naming
// file, line and fault.
ZELKO_API ScreenLib screen_lib_open(const char* path, const SymbolEntry* symbols);
// Mode 1 loads a confirmation popup, 0 anything else. 0 when the library has no such screen.
ZELKO_API FormHandle screen_load(ScreenLib library, const char* name, int mode);
ZELKO_API void screen_lib_close(ScreenLib library);

// Forms built at run time. The format takes printf conversions and two directives:
// "@p[row,col]" places what follows; "@f[...]" is a field whose width is the bracketed text,
// taking two further arguments: the variable (void*, may be null) and the FieldFuncs*.
ZELKO_API FormDef form_def_new(void);
ZELKO_API int form_def_printf(FormDef def, const char* format, ...);  // 0 = ok
ZELKO_API int form_def_finish(FormDef def);                          // 0 = ok
ZELKO_API FormHandle form_open(FormDef def);  // consumes the definition; 0 = failure

// Running.
ZELKO_API void form_repaint(FormHandle form);
ZELKO_API int form_run(FormHandle form);  // the last form_set_result value (initially 0)
ZELKO_API void form_exit(FormHandle form);  // ends form_run after the current key
ZELKO_API void form_set_result(FormHandle form, int result);
ZELKO_API void form_close(FormHandle form);

// Set-up.
ZELKO_API void form_set_colours(FormHandle form, int regular, int background, int selected);
ZELKO_API void form_set_border_colour(FormHandle form, int colour);
ZELKO_API void form_set_border(FormHandle form, const BorderStyle* border);
ZELKO_API void form_set_title(FormHandle form, const char* title);
ZELKO_API void form_set_prompt(FormHandle form, const char* text);
ZELKO_API void form_set_mouse(FormHandle form, MouseHandler handler);
ZELKO_API void form_set_key_handler(FormHandle form, FormKeyFn handler);
ZELKO_API void form_set_position(FormHandle form, int row, int column);
ZELKO_API void form_set_width(FormHandle form, int width);
ZELKO_API void form_set_height(FormHandle form, int height);
enum { CURSOR_HIDDEN = 0, CURSOR_INSERT = 2, CURSOR_OVERWRITE = 5 };
ZELKO_API void form_set_cursor(FormHandle form, int mode);
ZELKO_API void form_set_look(FormHandle form, int look);        // 8: a main form
ZELKO_API void form_set_popup_look(FormHandle form, int look);  // 1: a popup

// Cursor. form_goto_field returns 0 when the cursor moved there, 1 when the field refused
// (protected, or no such field).
ZELKO_API int form_current_field(FormHandle form);
ZELKO_API int form_field_count(FormHandle form);
ZELKO_API int form_goto_field(FormHandle form, int field);
ZELKO_API void form_goto_first(FormHandle form);
ZELKO_API void form_goto_up(FormHandle form);
ZELKO_API void form_goto_down(FormHandle form);
ZELKO_API void form_goto_next(FormHandle form);
ZELKO_API void form_goto_prev(FormHandle form);
ZELKO_API void form_scroll_left(FormHandle form, int columns);
ZELKO_API void form_scroll_right(FormHandle form, int columns);

// Fields. field_get_text gives the field's own writable text (width characters and a NUL).
ZELKO_API char* field_get_text(FormHandle form, int field);
ZELKO_API void field_set_text(FormHandle form, const char* text, int field);
ZELKO_API void field_redraw(FormHandle form, int field);
ZELKO_API void form_update_fields(FormHandle form);
ZELKO_API void field_commit(FormHandle form, int field);  // finish editing: text to variable
ZELKO_API void field_reload(FormHandle form, int field);  // the editor shows the text anew
ZELKO_API void field_set_colours(FormHandle form, int field, int regular, int selected);
ZELKO_API void field_protect(FormHandle form, int field);
ZELKO_API int field_is_protected(FormHandle form, int field);
// Binds a variable of the field's width (no NUL); edits are written through to it.
ZELKO_API void field_bind(FormHandle form, int field, void* buffer);
ZELKO_API int field_width(FormHandle form, int field);
ZELKO_API void* field_get_var(FormHandle form, int field);

// Keys and sound.
ZELKO_API int key_ready(void);        // nonzero when a key waits
ZELKO_API int key_read(void);         // waits for a key
ZELKO_API void key_push(int key);     // the next key read
ZELKO_API int key_ascii(int key);     // the key's character, 0 for none
ZELKO_API int key_insert_mode(void);  // nonzero in insert mode (Ins toggles it)
ZELKO_API void screen_flush(void);
ZELKO_API void screen_tone(int pitch, int duration);
