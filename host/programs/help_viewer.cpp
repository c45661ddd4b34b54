// The help viewer's popup, a form of the screen toolkit over whatever runs below it; helpsys_go
// (help_calls.cpp) opens it.
#include "host/programs/help_viewer.h"

#include <algorithm>
#include <string>

#include "host/screen/popup_form.h"
#include "host/services/host_session.h"
#include "host/services/padded_text.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

// The content area; the double border lies around it, the prompt line below the last row.
constexpr int kTop = 2;
constexpr int kLeft = 3;
// The 72 columns of text and one free column on either side.
constexpr int kWidth = static_cast<int>(kHelpWidth) + 2;
constexpr int kRows = 19;
constexpr int kTextColumn = 1;

constexpr const char* kKeys = "Up Down PgUp PgDn Home End scroll   ESC goes back";

// What the running popup shows: the page, which it only points to, and the index of the line in
// its first row. Scrolling changes top alone, and draw then fills the rows from it.
struct Viewer {
  const HelpPage* page = nullptr;
  FormHandle form = 0;
  size_t top = 0;

  // The furthest scroll position, which puts the last line on the bottom row: 30 lines in 19 rows
  // give 11, and a page that fits gives 0.
  size_t last_top() const {
    const size_t rows = static_cast<size_t>(kRows);
    return page->lines.size() > rows ? page->lines.size() - rows : 0;
  }
};

// The key handler is given just a form handle, so it finds the viewer's state through this
// pointer, which run_popup receives together with the viewer.
Viewer* running = nullptr;

// The position appears only when the page is longer than the popup.
std::string prompt_text(const Viewer& v) {
  const size_t count = v.page->lines.size();
  std::string where;
  if (count > static_cast<size_t>(kRows)) {
    const size_t last = std::min(count, v.top + static_cast<size_t>(kRows));
    where = "lines " + std::to_string(v.top + 1) + "-" + std::to_string(last) + " of " +
            std::to_string(count);
  }
  std::string text = kKeys;
  // The prompt line starts one column in; one more stays free before the border.
  const size_t room = static_cast<size_t>(kWidth) - 2;
  if (!where.empty() && text.size() + 2 + where.size() <= room) {
    text += std::string(room - text.size() - where.size(), ' ') + where;
  }
  return text;
}

void draw(Viewer& v) {
  for (int r = 0; r < kRows; ++r) {
    const size_t index = v.top + static_cast<size_t>(r);
    const std::string line = index < v.page->lines.size() ? v.page->lines[index] : std::string();
    // Rows past the end are written too, and each is padded to the full width, so nothing of the
    // previous position stays visible. The row number is also the field number.
    field_set_text(v.form, services::padded(line, kHelpWidth).c_str(), r);
  }
  form_set_prompt(v.form, prompt_text(v).c_str());
  form_update_fields(v.form);
  screen_flush();
}

// Returns 0 for a form that is not the running viewer, and 1 for a key that is used up.
int viewer_keys(FormHandle form, int key) {
  if (!running || running->form != form) return 0;
  Viewer& v = *running;
  const size_t rows = static_cast<size_t>(kRows);
  switch (key) {
    case KEY_ESC:
      form_exit(form);
      return 1;
    case KEY_UP:
      if (v.top > 0) --v.top;
      break;
    case KEY_DOWN:
      v.top = std::min(v.top + 1, v.last_top());
      break;
    case KEY_PGUP:
      v.top = v.top > rows ? v.top - rows : 0;
      break;
    case KEY_PGDN:
      v.top = std::min(v.top + rows, v.last_top());
      break;
    case KEY_HOME:
      v.top = 0;
      break;
    case KEY_END:
      v.top = v.last_top();
      break;
    default:
      // The viewer is modal: the menu bar and the form below it get nothing.
      return 1;
  }
  draw(v);
  return 1;
}

// Uses up every click, as the key handler does with unknown keys.
int viewer_click(FormHandle, int, int, int) { return 1; }

FormHandle open_popup() {
  const FormDef def = form_def_new();
  if (def == 0) return 0;
  bool ok = true;
  // Fields are defined from the top row down, because draw addresses them by row. A failed
  // definition ends the loop, and open_defined_form is told through ok.
  for (int r = 0; ok && r < kRows; ++r) {
    ok = screen::define_shown_field(def, r, kTextColumn, static_cast<int>(kHelpWidth));
  }
  return screen::open_defined_form(def, ok);
}

}  // namespace

void run_help_viewer(const HelpPage& page) {
  // These colours serve when help is opened without a session.
  StationProfile defaults{};
  defaults.popup_background = 0x70;
  defaults.popup_border = 0x74;
  services::HostSession* session = services::current_session();
  const StationProfile& station = session ? session->station() : defaults;

  Viewer viewer;
  viewer.page = &page;
  viewer.form = open_popup();
  if (viewer.form == 0) return;
  const FormHandle form = viewer.form;
  for (int f = 0; f < form_field_count(form); ++f) {
    // The rows are there to be read, so every field is closed to typing.
    field_protect(form, f);
    field_set_colours(form, f, station.popup_background, station.popup_background);
  }
  screen::set_popup_look(form, {.title = page.title.c_str(),
                                .top = kTop,
                                .left = kLeft,
                                .width = kWidth,
                                .height = kRows,
                                .regular = station.popup_background,
                                .background = station.popup_background,
                                .selected = station.popup_background,
                                .border = station.popup_border,
                                .keys = viewer_keys,
                                .mouse = viewer_click});

  // The fields must hold the first lines before the popup starts to run, as the handler draws only
  // after a key.
  draw(viewer);
  screen::run_popup(form, viewer, running);
  form_close(form);
}

}  // namespace zelko::programs
