/*
 * Checks the scrolling and searching behind the report viewer. The view lays the pages out as one
 * run of lines, with a rule before each page but the first, and positions such as the top and a
 * match's line are indices into that run. Moves are bounded by the window size, and a find shifts
 * the window to show its match. A view keeps its position and last match between calls, so the
 * steps within a test depend on their order.
 */
#include "host/programs/report_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelko::programs::Match;
using zelko::programs::ReportView;
using zelko::spool::ReportDocument;
using zelko::spool::ReportPage;

// Pages of numbered lines: "p1 l1", "p1 l2", ...
ReportDocument numbered(std::vector<size_t> lengths) {
  ReportDocument doc;
  for (size_t p = 0; p < lengths.size(); ++p) {
    ReportPage page;
    for (size_t l = 0; l < lengths[p]; ++l) {
      page.lines.push_back("p" + std::to_string(p + 1) + " l" + std::to_string(l + 1));
    }
    doc.pages.push_back(page);
  }
  return doc;
}

// The sum follows the layout: 2 lines, a rule, 3 lines, a rule, 1 line.
TEST(ReportView, EveryPageAfterTheFirstStartsWithARule) {
  ReportView view(numbered({2, 3, 1}), 5, 80);
  ASSERT_EQ(view.lines().size(), 2u + 1 + 3 + 1 + 1);
  std::vector<std::string> shown;
  // A rule carries the index of the page it opens, not of the page it closes.
  for (const auto& line : view.lines())
    shown.push_back(line.rule ? "<rule " + std::to_string(line.page + 1) + ">" : line.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"p1 l1", "p1 l2", "<rule 2>", "p2 l1", "p2 l2",
                                             "p2 l3", "<rule 3>", "p3 l1"}));
  EXPECT_EQ(view.page_count(), 3u);
  // The rule is not counted in a page's length, and a page past the end has length 0.
  EXPECT_EQ(view.page_length(0), 2u);
  EXPECT_EQ(view.page_length(1), 3u);
  EXPECT_EQ(view.page_length(2), 1u);
  EXPECT_EQ(view.page_length(3), 0u);
}

TEST(ReportView, MovesStayWithinTheReport) {
  // 10 + 1 + 10 lines in a window of 6 rows: the top goes from 0 to 15.
  ReportView view(numbered({10, 10}), 6, 80);
  struct Step {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so the table can hold them.
    void (*move)(ReportView&);
    size_t top, page, line;
  } steps[] = {
      {"down", [](ReportView& v) { v.down(); }, 1, 0, 1},
      {"page down", [](ReportView& v) { v.page_down(); }, 7, 0, 7},
      {"page down onto the rule", [](ReportView& v) { v.down(3); }, 10, 1, 0},
      {"down into page 2", [](ReportView& v) { v.down(); }, 11, 1, 0},
      {"page down to the end", [](ReportView& v) { v.page_down(); }, 15, 1, 4},
      {"page down past the end", [](ReportView& v) { v.page_down(); }, 15, 1, 4},
      {"down past the end", [](ReportView& v) { v.down(); }, 15, 1, 4},
      {"up", [](ReportView& v) { v.up(); }, 14, 1, 3},
      {"page up", [](ReportView& v) { v.page_up(); }, 8, 0, 8},
      {"up past the start", [](ReportView& v) { v.up(100); }, 0, 0, 0},
      {"end", [](ReportView& v) { v.end(); }, 15, 1, 4},
      {"home", [](ReportView& v) { v.home(); }, 0, 0, 0},
  };
  for (const Step& s : steps) {
    s.move(view);
    EXPECT_EQ(view.top(), s.top) << s.what;
    EXPECT_EQ(view.top_page(), s.page) << s.what;
    EXPECT_EQ(view.top_line(), s.line) << s.what;
  }
}

// Three short lines fit in 23 rows and 80 columns, so neither direction has anywhere to go.
TEST(ReportView, AReportThatFitsTheWindowDoesNotMove) {
  ReportView view(numbered({3}), 23, 80);
  view.page_down();
  view.end();
  view.down(5);
  EXPECT_EQ(view.top(), 0u);
  view.right(10);
  EXPECT_EQ(view.left(), 0u);
}

TEST(ReportView, GoToPagePutsItsRuleOnTop) {
  // The lines number 30 + 1 + 30 + 1 + 30 + 1 + 2 = 95. The rule of page 4 is at 92, while
  // scrolling normally ends at 95 - 10 = 85.
  ReportView view(numbered({30, 30, 30, 2}), 10, 80);
  EXPECT_TRUE(view.go_to_page(2));
  EXPECT_EQ(view.top(), 30u);
  EXPECT_TRUE(view.lines()[view.top()].rule);
  // go_to_page counts from 1, but top_page counts from 0.
  EXPECT_EQ(view.top_page(), 1u);
  EXPECT_TRUE(view.go_to_page(1));
  EXPECT_EQ(view.top(), 0u);
  // The last page is short: it is on top all the same, and moving down does not move back up.
  EXPECT_TRUE(view.go_to_page(4));
  EXPECT_EQ(view.top(), 92u);
  EXPECT_EQ(view.top_page(), 3u);
  view.down();
  view.page_down();
  EXPECT_EQ(view.top(), 92u);
  view.up();
  EXPECT_EQ(view.top(), 91u);
  view.down(5);
  EXPECT_EQ(view.top(), 91u);  // no further than where it was, past the usual end
  view.end();
  // end() goes to the usual last position, 85, even from a top beyond it.
  EXPECT_EQ(view.top(), view.lines().size() - 10);
  // Puts the top past the usual end again, so that a refused page that still adjusted the position
  // would show.
  EXPECT_TRUE(view.go_to_page(4));
  for (size_t page : {0u, 5u, 100u}) {
    const size_t before = view.top();
    EXPECT_FALSE(view.go_to_page(page)) << page;
    EXPECT_EQ(view.top(), before) << page;
  }
}

TEST(ReportView, WideLinesScrollSideways) {
  ReportDocument doc;
  doc.pages.push_back(ReportPage{{std::string(100, 'x') + "END", "short"}});
  ReportView view(doc, 5, 80);
  // The widest line has 100 + 3 characters; with 80 columns the left edge can reach 103 - 80 = 23.
  EXPECT_EQ(view.widest(), 103u);
  view.right(10);
  EXPECT_EQ(view.left(), 10u);
  view.right(50);
  EXPECT_EQ(view.left(), 23u);  // the end of the widest line at the right edge
  view.left(5);
  EXPECT_EQ(view.left(), 18u);
  view.left(50);
  EXPECT_EQ(view.left(), 0u);
  view.right(8);
  // home() resets the sideways position as well as the top.
  view.home();
  EXPECT_EQ(view.left(), 0u);
}

ReportDocument searchable() {
  ReportDocument doc;
  doc.pages.push_back(ReportPage{{"Potassium 6.2 H", "Sodium 150 H", "potassium again"}});
  doc.pages.push_back(ReportPage{{"nothing here", "POTASSIUM and Potassium"}});
  return doc;
}

TEST(ReportView, FindGoesForwardWithoutRegardToCaseAndWraps) {
  ReportView view(searchable(), 3, 80);
  // Line indices: 0 1 2, rule 3, 4 5.
  const std::vector<Match> expected = {{0, 0, 9}, {2, 0, 9}, {5, 0, 9}, {5, 14, 9}, {0, 0, 9}};
  for (size_t i = 0; i < expected.size(); ++i) {
    auto m = view.find_next("potASSium");
    ASSERT_TRUE(m) << i;
    EXPECT_EQ(*m, expected[i]) << i;
    EXPECT_EQ(view.current_match(), expected[i]) << i;
    EXPECT_EQ(view.wrapped(), i == 4) << i;
    // The window must have moved so that the matched line is among its 3 rows.
    EXPECT_GE(m->line, view.top()) << i;
    EXPECT_LT(m->line, view.top() + view.rows()) << i;
  }
}

TEST(ReportView, FindPreviousGoesBackAndWraps) {
  ReportView view(searchable(), 3, 80);
  ASSERT_TRUE(view.find_next("potassium"));  // line 0
  const std::vector<Match> expected = {{5, 14, 9}, {5, 0, 9}, {2, 0, 9}, {0, 0, 9}};
  for (size_t i = 0; i < expected.size(); ++i) {
    auto m = view.find_previous("potassium");
    ASSERT_TRUE(m) << i;
    EXPECT_EQ(*m, expected[i]) << i;
    // The search starts from the first hit, so the very first step back has to wrap to the last
    // one.
    EXPECT_EQ(view.wrapped(), i == 0) << i;
  }
}

TEST(ReportView, FindStartsAtTheTopLineAndSkipsRules) {
  ReportView view(searchable(), 2, 80);
  view.down(3);  // the rule of page 2 on top
  // With no earlier match the search begins at the top line, so the hits on page 1 are passed over
  // without wrapping.
  auto m = view.find_next("potassium");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (Match{5, 0, 9}));
  EXPECT_FALSE(view.find_next("page"));  // the rule's text is the viewer's, not the report's
  EXPECT_FALSE(view.find_next("absent"));
  EXPECT_FALSE(view.find_next(""));
  EXPECT_EQ(view.current_match(), (Match{5, 0, 9}));  // a failed find keeps the last match
}

TEST(ReportView, AMatchOffToTheSideIsBroughtIntoView) {
  ReportDocument doc;
  doc.pages.push_back(ReportPage{{std::string(150, '.') + "needle" + std::string(10, '.')}});
  ReportView view(doc, 5, 80);
  auto m = view.find_next("needle");
  ASSERT_TRUE(m);
  // The word covers columns 150 to 155, so a left edge from 76 to 150 shows it whole in 80
  // columns; the exact position is left open.
  EXPECT_LE(view.left(), m->column);
  EXPECT_GE(view.left() + view.columns(), m->column + m->length);
  view.home();
  EXPECT_EQ(view.left(), 0u);
}

// Takes a line index and needs no find beforehand. An index past the end gives an empty list, as a
// rule does.
TEST(ReportView, MatchesOnALine) {
  ReportView view(searchable(), 3, 80);
  EXPECT_EQ(view.matches_on(5, "potassium"), (std::vector<Match>{{5, 0, 9}, {5, 14, 9}}));
  EXPECT_TRUE(view.matches_on(3, "potassium").empty());  // the rule
  EXPECT_TRUE(view.matches_on(99, "potassium").empty());
  EXPECT_EQ(view.matches_on(1, "h").size(), 1u);
}

TEST(ReportView, AnEmptyReport) {
  ReportView view(ReportDocument{}, 23, 80);
  EXPECT_TRUE(view.lines().empty());
  EXPECT_EQ(view.page_count(), 0u);
  // With no lines, taking the 23 rows from the line count in unsigned arithmetic would wrap to a
  // huge top; it has to stay at 0.
  view.page_down();
  view.end();
  EXPECT_EQ(view.top(), 0u);
  EXPECT_FALSE(view.go_to_page(1));
  EXPECT_FALSE(view.find_next("x"));
  EXPECT_FALSE(view.find_previous("x"));
}

}  // namespace
