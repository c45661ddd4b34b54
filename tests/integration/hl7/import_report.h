// A temporary installation to import HL7 messages into and run the report on, in UTC: what an
// import leaves is checked the way a doctor reads it, by the report's own lines. Shared by the
// HL7 import tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/report/report_fixture.h"

namespace zelko::hl7_testing {

class ImportReportTest : public testing::ReportTest {
 protected:
  using testing::ReportTest::ReportTest;

  // The report for the dates (as the form takes them, "01/03/11"): its whole text, readable.
  std::string report(bool critical, const std::string& from, const std::string& to) {
    testing::Form form;
    form.start = from;
    form.end = to;
    form.critical = critical;
    const testing::Outcome out = Run(form);
    for (const auto& file : out.files) std::filesystem::remove(file);
    return out.report;
  }

  // Its result lines (indented four blanks), in order.
  static std::vector<std::string> result_lines(const std::string& report) {
    return lines_where(report, [](const std::string& line) { return line.rfind("    ", 0) == 0; });
  }
  // Its patient lines: the line after each blank line of the body.
  static std::vector<std::string> patient_lines(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    std::string line;
    bool after_blank = false;
    bool in_body = false;
    while (std::getline(in, line)) {
      if (line.rfind("---  Patient Name", 0) == 0) {
        in_body = true;
        after_blank = false;
        continue;
      }
      if (line.find("<HD") != std::string::npos) in_body = false;
      if (in_body && after_blank && !line.empty()) out.push_back(line);
      after_blank = line.empty();
    }
    return out;
  }
  // The patient and result lines of the critical report once the samples' CBC is stored: its
  // four panic highs, with the range limits as sent (0.0 and 0.45 read 0.00 and 0.45) and
  // every value with all the decimals it was sent with.
  static std::vector<std::string> cbc_critical_patient_lines() {
    return {testing::Padded("Jones, William A.               PATID1234             R-991133", 78)};
  }
  static std::vector<std::string> cbc_critical_result_lines() {
    return {"    Leukocytes [#/volume] in Blood  {cells}/uL  105600 P   (  4300 -  10800)",
            "    Eosinophils [#/volume] in       10*3/uL       2.10 P   (  0.00 -   0.45)",
            "    Lymphocytes [#/volume] in       10*3/uL       41.2 P   (   1.0 -    4.8)",
            "    Neutrophils [#/volume] in       10*3/uL       58.0 P   (   1.5 -    7.0)"};
  }
  // The title line of each page: "Critical Results Report for Radon, Nicholas: ...".
  static std::vector<std::string> titles(const std::string& report) {
    return lines_where(report, [](const std::string& line) {
      return line.find("Results Report for ") != std::string::npos;
    });
  }

 private:
  template <typename Keep>
  static std::vector<std::string> lines_where(const std::string& report, Keep keep) {
    std::vector<std::string> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
      if (keep(line)) out.push_back(line);
    }
    return out;
  }

  UtcZone zone_;
};

}  // namespace zelko::hl7_testing
