/*
 * Renders reports with render_pdf and reads the result back through poppler-utils, so the checks
 * are on what the finished PDF shows and not on its bytes. The documents come from read_report,
 * fed by ReportBytes, or straight from pages_of where a test needs exact lines. read_pdf squeezes
 * runs of blanks, so expected texts have one blank where the report line has several. Form feeds
 * in the text read back mark where a PDF page ends.
 */
#include "host/spool/report_render_pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/spool/poppler.h"
#include "tests/unit/spool/report_bytes.h"

namespace {

using zelko::core::PrintSettings;
using zelko::spool::read_report;
using zelko::spool::render_pdf;
using zelko::spool::ReportDocument;
using zelko::spool::ReportPage;
using zelko::testing::read_pdf;
using zelko::testing::ReportBytes;

// Builds the document without read_report, so lines of any width and pages of any length reach
// render_pdf just as the test wrote them.
ReportDocument pages_of(std::vector<std::vector<std::string>> pages) {
  ReportDocument doc;
  for (auto& lines : pages) doc.pages.push_back(ReportPage{std::move(lines)});
  return doc;
}

// Counts how often a text appears.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping occurrences count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RenderPdf, OnePdfPagePerReportPageWithItsText) {
  // The second page end in a row closes a page without lines, which read_report drops. That is why
  // two PDF pages are expected from three page ends.
  auto doc =
      read_report(ReportBytes()
                      .heading({"Central Laboratory", "Abnormal Results Report for Smith, John"})
                      .line("Doe, Jane A.          000123   L0001")
                      .line("    Glucose   mg/dL   180.0  H  (  70.0 - 110.0)")
                      .page_end()
                      .page_end()
                      .heading({"Central Laboratory", "Page 2"})
                      .line("Roe, Rick")
                      .page_end()
                      .str(),
                  PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  auto pdf = render_pdf(*doc, PrintSettings{}, "Abnormal Results Report");
  ASSERT_TRUE(pdf) << pdf.message();
  auto facts = read_pdf(*pdf);
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.pages, 2);
  EXPECT_EQ(facts.title, "Abnormal Results Report");
  EXPECT_NE(facts.text.find("Doe, Jane A. 000123 L0001"), std::string::npos) << facts.text;
  EXPECT_NE(facts.text.find("Glucose mg/dL 180.0 H ( 70.0 - 110.0)"), std::string::npos)
      << facts.text;
  // The second page's text follows the first page's form feed.
  const size_t feed = facts.text.find('\f');
  ASSERT_NE(feed, std::string::npos);
  EXPECT_GT(facts.text.find("Roe, Rick"), feed);
  EXPECT_LT(facts.text.find("Glucose"), feed);
}

TEST(RenderPdf, PageSizeFromTheSettings) {
  struct Case {
    const char* size;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{{"A4", "595.276 x 841.89 pts (A4)"},
                                         {"Letter", "612 x 792 pts (letter)"}}) {
    PrintSettings settings;
    settings.page_size = c.size;
    auto pdf = render_pdf(pages_of({{"one line"}}), settings, "T");
    ASSERT_TRUE(pdf) << pdf.message();
    auto facts = read_pdf(*pdf);
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_EQ(facts.page_size, c.shown) << c.size;
  }
}

TEST(RenderPdf, CodePage437TextSurvivesInBothFonts) {
  // The TrueType font shows every character; the built-in Courier the nearest plain one.
  struct Case {
    const char* what;
    std::string font_file;
    std::string expected;
  };
  // The default font keeps the root sign and the box lines. With no font file, or one that can't
  // be found, rendering still succeeds in Courier: the root becomes "v" and the box lines "-" and
  // "|", while Ü and ½ stay.
  const std::vector<Case> cases = {
      {"TrueType", PrintSettings{}.font_file, "Na 130 \xE2\x88\x9A ──│ MÜller ½"},
      {"Courier", "", "Na 130 v --| MÜller ½"},
      {"missing font file", "/nonexistent/font.ttf", "Na 130 v --| MÜller ½"},
  };
  for (const Case& c : cases) {
    PrintSettings settings;
    settings.font_file = c.font_file;
    // In code page 437, FB is the root sign, C4 and B3 are box lines, 9A is Ü and AB is ½.
    auto pdf = render_pdf(pages_of({{"Na 130 \xFB \xC4\xC4\xB3 M\x9Aller \xAB"}}), settings, "T");
    ASSERT_TRUE(pdf) << c.what << ": " << pdf.message();
    auto facts = read_pdf(*pdf);
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_NE(facts.text.find(c.expected), std::string::npos) << c.what << ": " << facts.text;
  }
}

TEST(RenderPdf, WideLinesShrinkTheFontAndAreNeverCut) {
  // The words are one blank apart, so squeezing leaves the line as it is and it can be searched
  // for whole. A line cut at the edge would lose END, and a wrapped one would have a line break
  // inside the match.
  std::string wide;
  for (int i = 0; i < 19; ++i) wide += "col" + std::to_string(i) + "xxxxx ";
  wide += "END";  // 193 characters: the widest a report line gets
  auto pdf = render_pdf(pages_of({{"first", wide}}), PrintSettings{}, "T");
  ASSERT_TRUE(pdf) << pdf.message();
  auto facts = read_pdf(*pdf);
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.pages, 1);
  EXPECT_NE(facts.text.find(wide), std::string::npos) << facts.text;
}

TEST(RenderPdf, PagesTooLongForTheSmallestFontContinueOnAnotherPage) {
  std::vector<std::string> lines;
  // With 157 lines to a page, the 400 lines fall into 157 + 157 + 86.
  for (int i = 0; i < 400; ++i) lines.push_back("line " + std::to_string(i));
  auto pdf = render_pdf(pages_of({lines, {"next page"}}), PrintSettings{}, "T");
  ASSERT_TRUE(pdf) << pdf.message();
  auto facts = read_pdf(*pdf);
  ASSERT_TRUE(facts.ok) << facts.error;
  // At 4 points an A4 page takes 157 lines: three PDF pages, and a fourth for the next page.
  EXPECT_EQ(facts.pages, 4);
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(count(facts.text, "line " + std::to_string(i) + "\n"), 1u) << i;
  }
  // pdftotext ends each page with a form feed, the last one included. Searching back from size() -
  // 2 passes over that final feed and finds the one before the last page, so "next page" must
  // stand on a PDF page of its own.
  EXPECT_GT(facts.text.find("next page"), facts.text.rfind('\f', facts.text.size() - 2));
}

TEST(RenderPdf, RefusesAReportWithoutPages) {
  auto pdf = render_pdf(ReportDocument{}, PrintSettings{}, "T");
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.message(), "the report holds no page to print");
}

}  // namespace
