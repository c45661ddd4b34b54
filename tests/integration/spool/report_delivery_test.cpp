// The whole road of a report: the module runs it on the demo lab for a printer or FAX site,
// the spooler queues it, the runner delivers it, and the PDF the stand-in received holds every
// page of the report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "host/core/cp437.h"
#include "host/spool/report_render.h"
#include "platform/keys.h"
#include "tests/integration/spool/spool_fixture.h"
#include "tests/unit/spool/poppler.h"

namespace zelko::testing {
namespace {

using spool::JobState;
using ::testing::HasSubstr;

TestInstallationOptions demo() {
  TestInstallationOptions options;
  options.demo = true;
  return options;
}

class ReportDelivery : public SpoolFixture {
 public:
  ReportDelivery() : SpoolFixture(demo()) {}

  // Runs today's abnormal report to the site, as a user would with the site as destination.
  void run_report_to(uint32_t site) {
    char id[16];
    std::snprintf(id, sizeof id, "%X", site);
    lab_.set_info("abnormal_report", id);
    lab_.screen().push_keys({KEY_F2});
    lab_.run_module();
  }

  // The report file's pages, as the renderer reads them.
  spool::ReportDocument report_pages() {
    const auto all = jobs();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {};
    auto doc = spool::read_report(TestInstallation::read_file(all[0].path),
                                  lab_.installation().settings().printing);
    EXPECT_TRUE(doc) << doc.message();
    return doc ? *doc : spool::ReportDocument{};
  }
};

TEST_F(ReportDelivery, APrintedReportReachesTheQueueWithEveryPage) {
  run_report_to(printer_);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(job(0).title, "Abnormal Results Report");
  const spool::ReportDocument report = report_pages();
  ASSERT_GE(report.pages.size(), 6u);  // the demo's sections each start a page

  EXPECT_EQ(run_once().done, 1);
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].args[1], "lab-laser");
  EXPECT_EQ(recorded[0].args[3], "Abnormal Results Report");
  const PdfFacts pdf = read_pdf(recorded[0].input);
  ASSERT_TRUE(pdf.ok) << pdf.error;
  EXPECT_EQ(pdf.pages, static_cast<int>(report.pages.size()));
  // Every page's title line and its last line come back from the PDF, in that page.
  std::vector<std::string> pdf_pages;
  std::string rest = pdf.text;
  for (size_t feed; (feed = rest.find('\f')) != std::string::npos; rest = rest.substr(feed + 1)) {
    pdf_pages.push_back(rest.substr(0, feed));
  }
  ASSERT_GE(pdf_pages.size(), report.pages.size());
  for (size_t p = 0; p < report.pages.size(); ++p) {
    const std::vector<std::string>& lines = report.pages[p].lines;
    for (const std::string& line : lines) {
      if (line.find(" Results Report for ") != std::string::npos) {
        EXPECT_THAT(pdf_pages[p], HasSubstr(squeeze_blanks(line))) << "page " << p + 1;
      }
    }
    EXPECT_THAT(pdf_pages[p], HasSubstr(squeeze_blanks(core::cp437_to_utf8(lines.back()))))
        << "page " << p + 1;
  }
  EXPECT_EQ(job(0).state, JobState::kDone);
}

TEST_F(ReportDelivery, AFaxedReportGoesToTheSitesNumber) {
  run_report_to(fax_);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(run_once().done, 1);
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].program, "fax");
  EXPECT_EQ(recorded[0].args[1], "+1 (555) 010-0200");
  const PdfFacts pdf = read_pdf(recorded[0].input);
  ASSERT_TRUE(pdf.ok) << pdf.error;
  EXPECT_EQ(pdf.pages, static_cast<int>(report_pages().pages.size()));
  EXPECT_THAT(pdf.text, HasSubstr("Abnormal Results Report for"));
}

}  // namespace
}  // namespace zelko::testing
