/*
 * Flattens a report's pages into one list of lines and keeps a window and a current match over it.
 * The moves and searches change only top_, left_, match_ and wrapped_; the lines are fixed once
 * the constructor has copied them, so line indexes stay valid for the life of the view. Searches
 * start from the current match, or from the window's top line while there is none, and move the
 * window to what they find.
 */
#include "host/programs/report_view.h"

#include <algorithm>

namespace zelko::programs {
namespace {

// Folds only A to Z; accented letters of code page 437 must match exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lines above a match brought into view, so that it is not read without what leads to it.
constexpr size_t kContextAbove = 2;

}  // namespace

// Pages of 3 and 2 lines give six view lines, with the rule at index 3 and page starts 0 and 3. A
// window size of 0 is raised to 1.
ReportView::ReportView(const spool::ReportDocument& document, size_t rows, size_t columns)
    : rows_(std::max<size_t>(rows, 1)), columns_(std::max<size_t>(columns, 1)) {
  page_count_ = document.pages.size();
  widest_ = document.widest_line();
  for (size_t p = 0; p < document.pages.size(); ++p) {
    page_starts_.push_back(lines_.size());
    if (p > 0) lines_.push_back(ViewLine{"", p, 0, true});
    const std::vector<std::string>& page_lines = document.pages[p].lines;
    for (size_t l = 0; l < page_lines.size(); ++l) {
      lines_.push_back(ViewLine{page_lines[l], p, l, false});
    }
  }
}

// Leaves out the rule line that opens each page but the first: in a report of 3 and 2 lines, page
// 1 runs from index 4 to 6, so its length is 2.
size_t ReportView::page_length(size_t page) const {
  if (page >= page_count_) return 0;
  const size_t start = page_starts_[page] + (page > 0 ? 1 : 0);
  const size_t end = page + 1 < page_count_ ? page_starts_[page + 1] : lines_.size();
  return end - start;
}

size_t ReportView::top_page() const { return top_ < lines_.size() ? lines_[top_].page : 0; }

size_t ReportView::top_line() const { return top_ < lines_.size() ? lines_[top_].line : 0; }

size_t ReportView::max_top() const { return lines_.size() > rows_ ? lines_.size() - rows_ : 0; }

size_t ReportView::max_left() const { return widest_ > columns_ ? widest_ - columns_ : 0; }

void ReportView::clamp() {
  top_ = std::min(top_, max_top());
  left_ = std::min(left_, max_left());
}

// Capping n at the line count keeps the sum from overflowing. With 100 lines in 23 rows max_top()
// is 77, but a top of 95 set by go_to_page stays at 95.
void ReportView::down(size_t n) {
  // A window that a short last page put past the usual end stays where it is.
  top_ = std::min(top_ + std::min(n, lines_.size()), std::max(max_top(), top_));
}

void ReportView::up(size_t n) { top_ = n > top_ ? 0 : top_ - n; }

void ReportView::home() {
  top_ = 0;
  left_ = 0;
}

void ReportView::end() { top_ = max_top(); }

void ReportView::right(size_t n) { left_ = std::min(left_ + std::min(n, widest_), max_left()); }

void ReportView::left(size_t n) { left_ = n > left_ ? 0 : left_ - n; }

bool ReportView::go_to_page(size_t page) {
  if (page == 0 || page > page_count_) return false;
  // The page starts on top even when it is the last and short: what the window shows is
  // then that page, and the status says so.
  top_ = page_starts_[page - 1];
  left_ = std::min(left_, max_left());
  return true;
}

// Tries each column from left to right, so overlapping matches count: "aa" is found in "aaa" at
// columns 0 and 1. Both finds rely on this order.
std::vector<Match> ReportView::matches_on(size_t line, std::string_view text) const {
  std::vector<Match> found;
  if (text.empty() || line >= lines_.size() || lines_[line].rule) return found;
  const std::string& hay = lines_[line].text;
  if (hay.size() < text.size()) return found;
  for (size_t at = 0; at + text.size() <= hay.size(); ++at) {
    size_t i = 0;
    while (i < text.size() && fold(hay[at + i]) == fold(text[i])) ++i;
    if (i == text.size()) found.push_back(Match{line, at, text.size()});
  }
  return found;
}

std::optional<Match> ReportView::find_next(std::string_view text) {
  wrapped_ = false;
  if (text.empty() || lines_.empty()) return std::nullopt;
  const size_t n = lines_.size();
  const size_t start_line = match_ ? match_->line : std::min(top_, n - 1);
  const size_t start_column = match_ ? match_->column + 1 : 0;
  // k == n comes back to the starting line for what lies before the starting column.
  for (size_t k = 0; k <= n; ++k) {
    const size_t line = (start_line + k) % n;
    for (const Match& m : matches_on(line, text)) {
      const bool after_start = m.column >= start_column;
      if ((k == 0 && !after_start) || (k == n && after_start)) continue;
      wrapped_ = start_line + k >= n;
      match_ = m;
      bring_into_view(m);
      return m;
    }
  }
  return std::nullopt;
}

// Mirrors find_next, taking the matches of a line from the right. With no current match
// start_column is 0, so the top line itself is searched last, at k == n.
std::optional<Match> ReportView::find_previous(std::string_view text) {
  wrapped_ = false;
  if (text.empty() || lines_.empty()) return std::nullopt;
  const size_t n = lines_.size();
  const size_t start_line = match_ ? match_->line : std::min(top_, n - 1);
  const size_t start_column = match_ ? match_->column : 0;
  for (size_t k = 0; k <= n; ++k) {
    // Adding n before subtracting keeps the unsigned value from going below zero; k % n brings k
    // == n back to the starting line.
    const size_t line = (start_line + n - k % n) % n;
    std::vector<Match> on_line = matches_on(line, text);
    for (auto it = on_line.rbegin(); it != on_line.rend(); ++it) {
      const bool before_start = it->column < start_column;
      if ((k == 0 && !before_start) || (k == n && before_start)) continue;
      wrapped_ = k > start_line;
      match_ = *it;
      bring_into_view(*it);
      return *it;
    }
  }
  return std::nullopt;
}

void ReportView::bring_into_view(const Match& m) {
  if (m.line < top_ || m.line >= top_ + rows_) {
    top_ = m.line > kContextAbove ? m.line - kContextAbove : 0;
  }
  if (m.column < left_ || m.column + m.length > left_ + columns_) {
    // Puts the match's end at mid-window: column 100, length 5 and 80 columns give 105 - 40 = 65.
    // A match longer than half the window would then lose its beginning, so left_ is pulled back
    // to its column.
    left_ = m.column + m.length > columns_ ? m.column + m.length - columns_ / 2 : 0;
    if (left_ > m.column) left_ = m.column;
  }
  // Near the report's end or right edge the offsets chosen above may pass the limits.
  clamp();
}

}  // namespace zelko::programs
