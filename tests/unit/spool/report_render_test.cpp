/*
 * Checks how report bytes become pages, UTF-8 text and printer bytes. read_report splits the bytes
 * into a ReportDocument, which render_text writes out, while render_raw works from the bytes
 * themselves and the printer set-up. In the bytes, 129 ends a line, 130 ends a page and 133 starts
 * a heading control with two parameter bytes. The heading_start setting decides, for read_report
 * and render_raw alike, whether a heading on a page already in use begins a new one.
 */
#include "host/spool/report_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/spool/report_bytes.h"

namespace {

using zelko::core::HeadingStart;
using zelko::core::PrintSettings;
using zelko::spool::read_report;
using zelko::spool::render_raw;
using zelko::spool::render_text;
using zelko::spool::ReportPage;
using zelko::testing::ReportBytes;
using Lines = std::vector<std::string>;

// Two doctors' sections, the first filling its page exactly: the page break of the full page
// and the new doctor's page break follow each other, and one more page end closes the file.
std::string two_sections() {
  // Some lines end in blanks and some begin with them, so the pages read back show that only the
  // trailing ones are removed.
  return ReportBytes()
      .heading({"Central Laboratory                                                              ",
                "Date : 12/23/26 Time : 10:15  Main Lab                         Page 1",
                "Abnormal Results Report for Smith, John: 12/01/26 to 12/23/26", "",
                "---  Patient Name  ---"})
      .line("")
      .line("Doe, Jane A.                    000123          L0001   ")
      .line("    Glucose   mg/dL   180.0  H ")
      .page_end()
      .page_end()
      .heading({"Central Laboratory", "Date : 12/23/26 Time : 10:15  Main Lab       Page 2",
                "Abnormal Results Report for <no doctor>: 12/01/26 to 12/23/26", "",
                "---  Patient Name  ---"})
      .line("")
      .line("Roe, Rick")
      .page_end()
      .page_end()
      .str();
}

TEST(ReadReport, SplitsPagesAndDropsEmptyOnes) {
  auto doc = read_report(two_sections(), PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  ASSERT_EQ(doc->pages.size(), 2u);
  // The empty first line comes from the 129 that closes the heading control, before the first
  // heading text.
  EXPECT_EQ(
      doc->pages[0].lines,
      (Lines{"", "Central Laboratory",
             "Date : 12/23/26 Time : 10:15  Main Lab                         Page 1",
             "Abnormal Results Report for Smith, John: 12/01/26 to 12/23/26", "",
             "---  Patient Name  ---", "", "Doe, Jane A.                    000123          L0001",
             "    Glucose   mg/dL   180.0  H"}));
  EXPECT_EQ(doc->pages[1].lines.back(), "Roe, Rick");
  // Eight lines: the empty one from the heading control, five heading lines, an empty body line
  // and "Roe, Rick".
  EXPECT_EQ(doc->pages[1].lines.size(), 8u);
  // The width is taken after trailing blanks are gone: the widest line is the first page's "Date"
  // line with its 69 characters. The longest page is the first, with nine lines.
  EXPECT_EQ(doc->widest_line(), 69u);
  EXPECT_EQ(doc->longest_page(), 9u);
}

TEST(ReadReport, RefusesDamagedFilesSayingWhatAndWhere) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The places follow from the bytes. In the cut heading, the start byte, a line end, "text" and a
  // line end fill offsets 0 to 6, so the control starts at 7, and one of its two parameters is
  // missing. In the cut line, 1 start byte, 5 for the control, 4 for "Lab", 2 for "a" and 9 for
  // "half a li" make 21.
  const std::vector<Case> cases = {
      {"empty", "", "the report file is empty"},
      {"plain text", "Hello\n", "not a report file: its first byte is 72, not 132"},
      {"cut inside the heading control", "\x84\x81text\x81\x85\x04",
       "the report file ends inside the page heading control at byte 7"},
      {"cut in a line", ReportBytes().heading({"Lab"}).line("a").raw("half a li").str(),
       "the report file is incomplete: it does not end with a page end (21 bytes)"},
  };
  for (const Case& c : cases) {
    auto doc = read_report(c.bytes, PrintSettings{});
    ASSERT_FALSE(doc) << c.what;
    EXPECT_EQ(doc.message(), c.message) << c.what;
  }
}

TEST(ReadReport, ControlsWithoutMeaningLeaveNoTrace) {
  // The literals are split because a hex escape takes in each hex digit that follows: "\x83b"
  // would be read as one escape and not as 83 and the letter b.
  const std::string bytes = ReportBytes()
                                .heading({})
                                .raw(
                                    "a\x83"
                                    "b\x86\x87\x88\x89\x8A"
                                    "c")
                                .line("")
                                .page_end()
                                .str();
  auto doc = read_report(bytes, PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  EXPECT_EQ(doc->pages.at(0).lines, (Lines{"", "abc"}));
}

TEST(ReadReport, HeadingParametersAreNeverText) {
  // The parameter bytes of a heading control may be any byte, a line end among them.
  const std::string bytes = "\x84\x85\x81\x82text\x81\x82";
  auto doc = read_report(bytes, PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  ASSERT_EQ(doc->pages.size(), 1u);
  EXPECT_EQ(doc->pages[0].lines, (Lines{"text"}));
}

TEST(ReadReport, HeadingStartFromThePrinterSetUp) {
  // A heading that follows body lines without a page end: kept on the page, or a new page.
  const std::string bytes =
      ReportBytes().heading({"Lab"}).line("one").heading({"Lab"}).line("two").page_end().str();
  struct Case {
    HeadingStart start;
    std::vector<ReportPage> pages;
  };
  // The bytes have one page end. With kNothing both headings share a page of six lines, while
  // kNewPage splits it before the second heading. The first heading meets an unused page, so it
  // adds no empty page in front.
  const std::vector<Case> cases = {
      {HeadingStart::kNothing, {ReportPage{{"", "Lab", "one", "", "Lab", "two"}}}},
      {HeadingStart::kNewPage, {ReportPage{{"", "Lab", "one"}}, ReportPage{{"", "Lab", "two"}}}},
  };
  for (const Case& c : cases) {
    PrintSettings setup;
    setup.heading_start = c.start;
    auto doc = read_report(bytes, setup);
    ASSERT_TRUE(doc) << doc.message();
    EXPECT_EQ(doc->pages, c.pages);
  }
}

TEST(RenderText, LinesFormFeedsAndUtf8) {
  auto doc = read_report(ReportBytes()
                             .heading({"Lab \xC4\xC4\xB3 \xFB ok \xE1"})
                             .line("first")
                             .page_end()
                             .heading({"Lab"})
                             .line("second")
                             .page_end()
                             .page_end()
                             .str(),
                         PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  // A form feed stands between pages but not after the last one, and the extra page end adds
  // nothing. Each page opens with the empty line of its heading control.
  EXPECT_EQ(render_text(*doc), "\nLab ──│ √ ok ß\nfirst\n\f\nLab\nsecond\n");
}

TEST(RenderText, EmptyReportGivesNothing) {
  // A start byte and two page ends make a complete report, so it is read without error although no
  // page remains. render_pdf refuses such a document, but render_text gives empty text.
  auto doc = read_report("\x84\x82\x82", PrintSettings{});
  ASSERT_TRUE(doc) << doc.message();
  EXPECT_TRUE(doc->pages.empty());
  EXPECT_EQ(render_text(*doc), "");
}

TEST(RenderRaw, PrinterBytesFromTheSetUp) {
  const std::string bytes = ReportBytes()
                                .heading({"Lab"})
                                .line("a\x1B[2Jb\xFB")  // an escape in the data never reaches it
                                .page_end()
                                .page_end()
                                .heading({})
                                .line("c")
                                .page_end()
                                .str();
  struct Case {
    const char* what;
    std::string reset, heading;
    HeadingStart start;
    std::string expected;
  };
  // raw_reset goes out once at the start, and each heading sends raw_heading and then raw_reset
  // again, in the order of the bytes 132, 133 and 132 in the report. The escape in the data
  // becomes "?", while FB passes through unconverted. The doubled page end gives a single form
  // feed. kNewPage changes nothing here, because each heading already comes to an unused page.
  const std::vector<Case> cases = {
      {"no sequences", "", "", HeadingStart::kNothing, "\r\nLab\r\na?[2Jb\xFB\r\n\f\r\nc\r\n\f"},
      {"reset and heading sequences", "\x1B@", "\x1B\x0F", HeadingStart::kNothing,
       "\x1B@\x1B\x0F\x1B@\r\nLab\r\na?[2Jb\xFB\r\n\f\x1B\x0F\x1B@\r\nc\r\n\f"},
      {"heading on a used page", "", "", HeadingStart::kNewPage,
       "\r\nLab\r\na?[2Jb\xFB\r\n\f\r\nc\r\n\f"},
  };
  for (const Case& c : cases) {
    PrintSettings setup;
    setup.raw_reset = c.reset;
    setup.raw_heading = c.heading;
    setup.heading_start = c.start;
    auto raw = render_raw(bytes, setup);
    ASSERT_TRUE(raw) << raw.message();
    EXPECT_EQ(*raw, c.expected) << c.what;
  }
}

TEST(RenderRaw, NewPageHeadingBreaksAUsedPage) {
  PrintSettings setup;
  setup.heading_start = HeadingStart::kNewPage;
  // The second heading follows "a" without a page end, so a form feed is put in before it. The
  // first heading gets none, as nothing has been printed yet.
  auto raw =
      render_raw(ReportBytes().heading({}).line("a").heading({}).line("b").page_end().str(), setup);
  ASSERT_TRUE(raw) << raw.message();
  EXPECT_EQ(*raw, "\r\na\r\n\f\r\nb\r\n\f");
}

TEST(RenderRaw, RefusesDamagedFiles) {
  // The start byte is right but no page end follows, so render_raw refuses the bytes just as
  // read_report does.
  auto raw = render_raw("\x84text", PrintSettings{});
  ASSERT_FALSE(raw);
  EXPECT_NE(raw.message().find("incomplete"), std::string::npos) << raw.message();
}

}  // namespace
