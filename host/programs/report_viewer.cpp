/*
 * Loads the report that a display entry names and runs a pager over it until the user leaves or
 * input ends. open_viewer produces a Viewer that holds either a ReportView or a failure notice,
 * and the key loop redraws it in full before each read. Movement keys go straight to the
 * ReportView, while searches and page jumps go through Viewer methods, which leave a message for
 * the next draw. Those methods use the view without checking it, so the loop lets them run only
 * when there is one.
 */
#include "host/programs/report_viewer.h"

#include <filesystem>
#include <optional>

#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/db/installation.h"
#include "host/programs/program_screen.h"
#include "host/programs/report_view.h"
#include "host/programs/viewer_arguments.h"
#include "host/screen/canvas.h"
#include "host/services/error_log.h"
#include "host/spool/report_loader.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace zelko::programs {
namespace {

namespace canvas = screen::canvas;
namespace fs = std::filesystem;

constexpr int kFirstTextRow = 1;
// Rows 1 to 23, between the title bar and the key line.
constexpr int kTextRows = kKeyRow - kFirstTextRow;
constexpr size_t kSideStep = 10;
constexpr size_t kSearchMax = 60;
constexpr uint8_t kMatchColour = 0x30;         // black on cyan
constexpr uint8_t kCurrentMatchColour = 0x4E;  // yellow on red
constexpr unsigned char kRuleCharacter = 0xC4;
// On the top line of a report whose run stopped before its end, beside the title.
constexpr const char* kIncompleteLabel = "INCOMPLETE: stopped before its end";

// The same background with a dark grey foreground: rule lines stand back from the report.
uint8_t dim(uint8_t attr) { return static_cast<uint8_t>((attr & 0x70) | 0x08); }

// The state of one viewer run. When view is empty, failure holds the text to show in its place.
struct Viewer {
  std::string title;                 // code page 437
  std::vector<std::string> failure;  // the notice shown instead of a report
  std::optional<ReportView> view;
  bool incomplete = false;
  std::string search;   // the last text looked for
  // Cleared when the next key arrives, before that key is acted on, so a new message survives
  // until the redraw.
  std::string message;  // UTF-8, on the key line until the next key

  void draw() const;
  void draw_text() const;
  void find(bool forward);
  void ask_page();
  void ask_search();
};

void Viewer::draw_text() const {
  const core::Colours& c = station_colours();
  const ReportView& v = *view;
  for (int r = 0; r < kTextRows; ++r) {
    const size_t index = v.top() + static_cast<size_t>(r);
    const int row = kFirstTextRow + r;
    if (index >= v.lines().size()) continue;
    const ViewLine& line = v.lines()[index];
    // Rule lines ignore the sideways offset, so the page label stays visible however far right the
    // window is.
    if (line.rule) {
      const std::string label =
          " page " + std::to_string(line.page + 1) + " of " + std::to_string(v.page_count()) + " ";
      canvas::fill(row, 0, 1, screen::kColumns, kRuleCharacter, dim(c.form_background));
      canvas::text(row, 4, label, dim(c.form_background));
      continue;
    }
    // substr throws when its start lies beyond the text, so a line that ends left of the window is
    // passed over.
    if (v.left() < line.text.size()) {
      canvas::text(row, 0, std::string_view(line.text).substr(v.left(), screen::kColumns),
                   c.form_background);
    }
    // Matches are worked out again at each draw from the last search text, so they stay
    // highlighted while the user scrolls.
    for (const Match& m : v.matches_on(index, search)) {
      if (m.column + m.length <= v.left() || m.column >= v.left() + screen::kColumns) continue;
      // Clips the match to the window: with left 10, a match over columns 8 to 12 runs from 10 to
      // 13 and is painted at screen column 0, 3 wide.
      const size_t from = std::max(m.column, v.left());
      const size_t to = std::min(m.column + m.length, v.left() + screen::kColumns);
      const bool current = v.current_match() && *v.current_match() == m;
      canvas::paint(row, static_cast<int>(from - v.left()), 1, static_cast<int>(to - from),
                    current ? kCurrentMatchColour : kMatchColour);
    }
  }
}

void Viewer::draw() const {
  const core::Colours& c = station_colours();
  canvas::clear(c.form_background);
  canvas::hide_cursor();
  draw_title_bar(title.empty() ? "Report" : title, incomplete ? kIncompleteLabel : "");
  if (!view) {
    draw_notice(failure, kFirstTextRow, kKeyRow - 1);
    draw_key_line("", "Esc back");
    return;
  }
  const ReportView& v = *view;
  // A loaded report can still be empty; the notice then takes the place of the text.
  if (v.lines().empty()) {
    draw_notice({"The report holds no lines."}, kFirstTextRow, kKeyRow - 1);
  } else {
    draw_text();
  }
  std::string where;
  // Without pages there is no position to give, and the left of the key line stays blank.
  if (v.page_count() > 0) {
    where = "Page " + std::to_string(v.top_page() + 1) + " of " + std::to_string(v.page_count()) +
            "  Line " + std::to_string(v.top_line() + 1) + " of " +
            std::to_string(v.page_length(v.top_page()));
    if (v.left() > 0) where += "  Col " + std::to_string(v.left() + 1);
  }
  // The sideways keys are offered only when some line is wider than the screen.
  const std::string keys = v.widest() > screen::kColumns
                               ? "\xE2\x86\x90\xE2\x86\x92 G page  / find  n next  Esc back"
                               : "G page  / find  n next  Esc back";
  // A message takes the whole key line, in place of both the position and the keys.
  draw_key_line(message.empty() ? where : message, message.empty() ? keys : "");
}

// Needs a view. It leaves a message when there is no text yet, when nothing matches, or when the
// search wrapped; a plain hit shows only through the moved window and the highlight.
void Viewer::find(bool forward) {
  if (search.empty()) {
    message = "Nothing to find yet: / asks for a text.";
    return;
  }
  const std::optional<Match> m = forward ? view->find_next(search) : view->find_previous(search);
  // The search text is kept in code page 437 to compare with the report, while the key line takes
  // UTF-8.
  const std::string shown = core::cp437_to_utf8(search);
  if (!m) {
    message = "\"" + shown + "\" is not in the report.";
  } else if (view->wrapped()) {
    message = forward ? "\"" + shown + "\": went on from the top."
                      : "\"" + shown + "\": went on from the end.";
  }
}

void Viewer::ask_page() {
  if (view->page_count() == 0) return;
  const std::string label = "Go to page (1 to " + std::to_string(view->page_count()) + "): ";
  const std::optional<std::string> typed =
      read_key_line_text(label, 9, [](char ch) { return ch >= '0' && ch <= '9'; });
  if (!typed || typed->empty()) return;
  // The prompt accepts digits only, nine at most, and an empty answer has already returned. So
  // stoul has a number to read, and 999999999 fits even a 32-bit unsigned long. Page 0 is refused
  // by go_to_page like one past the end.
  const unsigned long page = std::stoul(*typed);
  if (!view->go_to_page(page)) {
    message = "There is no page " + *typed + ": the report has " +
              std::to_string(view->page_count()) + (view->page_count() == 1 ? " page." : " pages.");
  }
}

void Viewer::ask_search() {
  const std::optional<std::string> typed =
      read_key_line_text("Find: ", kSearchMax, [](char) { return true; });
  // ESC leaves the former search text and the window as they were.
  if (!typed) return;
  // An empty answer looks for the last text again, as pagers do.
  if (!typed->empty()) search = *typed;
  find(true);
}

// Checks in order the arguments, the entry's kind, the open installation and the file itself. The
// first that fails fills the notice and returns with view empty, so the caller needs no separate
// error path. The title is set as soon as the arguments are read, so later failures appear under
// it.
Viewer open_viewer(std::string_view arguments) {
  Viewer viewer;
  // Writes the reason to the error log and also builds the notice from it, wrapped to fit inside
  // the box.
  auto fail = [&](std::string what) {
    services::log_error(core::kViewerFault.source, core::kViewerFault.code, what);
    viewer.failure = {"The report cannot be shown."};
    for (std::string& line : wrap_words(what, screen::kColumns - 8)) {
      viewer.failure.push_back(std::move(line));
    }
    viewer.failure.push_back("");
    viewer.failure.push_back("Esc goes back.");
  };
  // The error_code form keeps the file check from throwing; a path that cannot be examined counts
  // as no file.
  auto args = parse_viewer_arguments(arguments, [](const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  });
  if (!args) {
    fail(args.message());
    return viewer;
  }
  viewer.title = args->title;
  if (args->kind != kReportFileKind) {
    fail("the display entry is of kind " + std::to_string(args->kind) +
         ", which the viewer does not show; it shows report files (kind 4)");
    return viewer;
  }
  // The loader needs the installation's temporary directory, so without an installation nothing
  // can be read.
  db::Installation* installation = db::current_installation();
  if (!installation) {
    fail("no installation is open");
    return viewer;
  }
  auto report =
      spool::load_report_file(args->path, installation->temp_dir(), core::PrintSettings{});
  if (!report) {
    std::string what = report.message();
    // A cut entry may have lost the end of its path, which would explain why the load failed.
    if (args->cut) what += " (the display entry was cut at 120 characters)";
    fail(what);
    return viewer;
  }
  // The window size must agree with what draw_text shows, or the scrolling limits and the jump to
  // a match would be off.
  viewer.view.emplace(report->document, static_cast<size_t>(kTextRows), screen::kColumns);
  viewer.incomplete = report->document.incomplete;
  if (viewer.title.empty()) viewer.title = fs::path(args->path).filename().string();
  return viewer;
}

}  // namespace

// Redraws before each read, so the key handlers only change state and never draw the report
// themselves. Both ways out return kDone, so the station goes on afterwards.
ProgramEnd run_report_viewer(std::string_view arguments) {
  Viewer viewer = open_viewer(arguments);
  for (;;) {
    viewer.draw();
    const screen::InputEvent event = screen::read_input(-1);
    // A wake-up without a key redraws but keeps the message, as it is cleared only further down.
    if (event.key == KEY_NONE) {
      if (screen::input_ended()) return ProgramEnd::kDone;
      continue;
    }
    viewer.message.clear();
    const int ch = key_ascii(event.key);
    if (event.key == KEY_ESC || ch == 'q' || ch == 'Q') return ProgramEnd::kDone;
    // With only a failure notice on show, the leaving keys above are the only ones that act.
    if (!viewer.view) continue;
    ReportView& v = *viewer.view;
    // Each case here continues the outer loop; only keys not handled by code fall through to the
    // character switch below.
    switch (event.key) {
      case KEY_UP:
        v.up();
        continue;
      case KEY_DOWN:
        v.down();
        continue;
      case KEY_PGUP:
        v.page_up();
        continue;
      case KEY_PGDN:
      case KEY_SPACE:
        v.page_down();
        continue;
      case KEY_HOME:
        v.home();
        continue;
      case KEY_END:
        v.end();
        continue;
      case KEY_LEFT:
        v.left(kSideStep);
        continue;
      case KEY_RIGHT:
        v.right(kSideStep);
        continue;
      case KEY_F3:
        viewer.find(true);
        continue;
      // Shift-F3 is reckoned from Shift-F1 by the same distance as F3 from F1, which relies on
      // both groups of key codes running in the same order.
      case KEY_SHIFT_F1 + (KEY_F3 - KEY_F1):
        viewer.find(false);
        continue;
      default:
        break;
    }
    // Case matters only for n and N, which search in opposite directions; the other letters work
    // either way.
    switch (ch) {
      case 'g':
      case 'G':
        viewer.ask_page();
        break;
      case '/':
      case 'f':
      case 'F':
        viewer.ask_search();
        break;
      case 'n':
        viewer.find(true);
        break;
      case 'N':
        viewer.find(false);
        break;
      default:
        break;
    }
  }
}

}  // namespace zelko::programs
