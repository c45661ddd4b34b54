// What the report viewer shows of a report, apart from drawing: the pages' lines in one column
// with a rule line where each page after the first begins, the window onto them (top line,
// first column), go to page, and searching. Texts are code page 437.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/spool/report_render.h"

namespace zelko::programs {

struct ViewLine {
  std::string text;   // empty for a rule line
  size_t page = 0;    // from 0
  size_t line = 0;    // within its page, from 0; 0 for a rule line too
  bool rule = false;  // the page break before page `page`
};

struct Match {
  size_t line = 0;  // index into lines()
  size_t column = 0;
  size_t length = 0;
  bool operator==(const Match&) const = default;
};

class ReportView {
 public:
  // rows and columns: the size of the window onto the report.
  ReportView(const spool::ReportDocument& document, size_t rows, size_t columns);

  const std::vector<ViewLine>& lines() const { return lines_; }
  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }
  size_t top() const { return top_; }
  size_t left() const { return left_; }
  size_t page_count() const { return page_count_; }
  size_t widest() const { return widest_; }
  // Lines of one page (from 0).
  size_t page_length(size_t page) const;
  // The page and line (from 0) of the window's top line; a rule line counts as its page's
  // first line.
  size_t top_page() const;
  size_t top_line() const;

  // Moves the window; every move stays within the report. A window that holds the whole
  // report does not move.
  void down(size_t n = 1);
  void up(size_t n = 1);
  void page_down() { down(rows_); }
  void page_up() { up(rows_); }
  void home();
  void end();
  void right(size_t n);
  void left(size_t n);
  // Puts the beginning of a page (from 1) at the top, the last page too even when that leaves
  // the window's foot empty; false when there is no such page.
  bool go_to_page(size_t page);

  // Finds text without regard to case of the letters a-z: forward from just after the current
  // match, or from the top line when there is none; it wraps around the end. The match found
  // becomes the current one and is brought into the window. nullopt when the text is nowhere.
  std::optional<Match> find_next(std::string_view text);
  std::optional<Match> find_previous(std::string_view text);
  const std::optional<Match>& current_match() const { return match_; }
  // Whether the last find went past the end (or the start) to reach its match.
  bool wrapped() const { return wrapped_; }
  // Every match of the text on one line.
  std::vector<Match> matches_on(size_t line, std::string_view text) const;

 private:
  void clamp();
  void bring_into_view(const Match& match);
  size_t max_top() const;
  size_t max_left() const;

  std::vector<ViewLine> lines_;
  std::vector<size_t> page_starts_;  // index of each page's first view line (its rule)
  size_t rows_, columns_;
  size_t top_ = 0, left_ = 0;
  size_t page_count_ = 0, widest_ = 0;
  std::optional<Match> match_;
  bool wrapped_ = false;
};

}  // namespace zelko::programs
