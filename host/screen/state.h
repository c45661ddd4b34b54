// Inside the toolkit: the form model, the handles and the one toolkit-wide state that every
// file of host/screen works on. Not for use outside host/screen.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/screen/backend.h"
#include "host/screen/toolkit.h"
#include "platform/screen.h"

namespace zelko::screen {

struct ScreenLibrary;
struct FormDefinition;

using Grid = std::array<Cell, kRows * kColumns>;

inline constexpr int kUseFormColour = -1;

struct Field {
  int row = 0;  // in the form's content area
  int column = 0;
  int width = 0;               // characters of text
  std::string prefix, suffix;  // shown before and after the text (from a picture)
  std::vector<char> text;      // width characters and a NUL
  void* variable = nullptr;
  const FieldFuncs* funcs = nullptr;
  int menu_value = 0;
  bool is_protected = false;
  int regular = kUseFormColour;
  int selected = kUseFormColour;
  int caret = 0;   // editing position in the text
  int offset = 0;  // first column of the field shown (it may be wider than the window)
  // Just entered (or given a new text) and not edited since: the first character typed
  // replaces the whole text, as form programs do; any editing key keeps the text instead.
  bool fresh = false;

  int display_width() const {
    return static_cast<int>(prefix.size()) + width + static_cast<int>(suffix.size());
  }
};

struct FixedText {
  int row = 0;
  int column = 0;
  std::string text;  // code page 437
  int colour = kUseFormColour;
};

// The parts a form is made of, shared by library screens, run-time definitions and open forms.
struct FormLayout {
  int row = 1, column = 1;  // the content area's top-left; the border lies around it
  int width = 0, height = 0;
  const BorderStyle* border = nullptr;
  const WindowClass* window_class = nullptr;
  std::string title, prompt;
  std::vector<FixedText> texts;
  std::vector<Field> fields;
  int regular = 0x70, background = 0x17, selected = 0x1E, border_colour = 0x1F;
  FormKeyFn key_handler = nullptr;
  MouseHandler mouse = nullptr;
};

struct Form : FormLayout {
  FormHandle handle = 0;
  bool popup = false;  // loaded as a confirmation popup
  int cursor_mode = CURSOR_INSERT;
  int look = 0;
  int popup_look = 0;
  int current = 0;
  int result = 0;
  bool exit_requested = false;
  int running = 0;  // form_run calls under way on this form
  bool close_pending = false;
};

// Where a form lies on the screen.
struct Box {
  int top, left, bottom, right;  // inclusive
  bool contains(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};
Box outer_box(const FormLayout& form);
bool has_prompt_line(const FormLayout& form);
// The columns of a field that fit the content area; 0 when the field lies outside it.
int visible_width(const Form& form, const Field& field);
bool field_visible(const Form& form, const Field& field);
bool field_enterable(const Form& form, int index);

struct Toolkit {
  std::map<uint32_t, std::unique_ptr<Form>> forms;
  std::vector<FormHandle> z_order;  // forms on screen, bottom first
  std::vector<FormHandle> running;  // form_run calls, innermost last
  std::map<uint32_t, std::shared_ptr<const ScreenLibrary>> libraries;
  std::map<uint32_t, std::unique_ptr<FormDefinition>> definitions;
  uint32_t next_handle = 1;

  std::deque<InputEvent> pushed;  // key_push: read before the backend
  std::deque<InputEvent> polled;  // read from the backend by key_ready, not yet used
  bool insert_mode = true;
  std::optional<int> refusal_pitch = kDefaultRefusalPitch;  // a key that does not fit
  bool input_ended = false;  // the backend gave nothing while a form waited: forms unwind
  InputEvent click;          // the click being handled (row -1 for a key)

  Grid canvas{};  // the host programs' layer, under forms and the menu bar
  int canvas_cursor_row = 0, canvas_cursor_column = 0;
  bool canvas_cursor_visible = false;

  std::string library_error, menubar_error, form_def_error;
  std::string status_text;     // the status line's, code page 437
  std::string status_message;  // the status line's message on the last row, code page 437
  HotKeyTitles hot_key_titles;
};

Toolkit& toolkit();
uint32_t new_handle();
Form* find_form(FormHandle handle);
Field* find_field(FormHandle handle, int index);

// An entry of the toolkit's own in the error log, through the fault log set (screen_model.cpp).
void log_fault(std::string_view source, uint32_t code, std::string_view text);

// Screen model (screen_model.cpp).
void mark_dirty();
void present_if_due();  // shows the screen when the last present is old enough
void present_now();
const Grid& composed_grid();
void reset_screen_model();
uint64_t now_ms();

// Drawing into the composed grid (form_draw.cpp, menubar.cpp).
void put_cell(Grid& grid, int row, int column, unsigned char ch, int attr);
void put_text(Grid& grid, int row, int column, std::string_view text, int attr, int max_width);
// The frame of a box: corners and lines from a border's six characters, and the title centred
// on the top line between blanks, cut to the inside's width. The inside is left as it is.
void draw_frame(Grid& grid, const Box& box, const unsigned char* lines, int colour,
                std::string_view title);
void draw_form(Grid& grid, const Form& form);
void draw_shadow(Grid& grid, const Box& box);
// The screen position of the cursor in a running form; false when it is hidden.
bool form_cursor(const Form& form, int* row, int* column);
void draw_menubar(Grid& grid);
void draw_status_message(Grid& grid);
bool menubar_pulldown_open();

// Keys (key_queue.cpp). Pushed keys first, then the backend. wait: present, then wait for an
// event; key 0 then means that input has ended. Without wait only polls.
InputEvent next_input(bool wait);
InputEvent next_input_timed(int timeout_ms);

// Forms (form_run.cpp, form_nav.cpp, form_edit.cpp).
void show_form(Form& form);
void dispatch_key(FormHandle handle, int key);
void enter_current_field(FormHandle handle);
void leave_current_field(FormHandle handle);
void write_through(FormHandle handle, int index);
void keep_caret_visible(const Form& form, Field& field);
void destroy_form(FormHandle handle);
// Bound fields show their variables: a caller may fill them after binding.
void reload_bound_fields(Form& form);

// Menu bar (menubar.cpp).
void reset_menubar();
bool menubar_registered();

// Libraries (screen_library.cpp).
std::unique_ptr<Form> form_from_layout(const FormLayout& layout);

}  // namespace zelko::screen
