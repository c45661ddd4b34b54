// Reading a report (list) file and rendering it for delivery. The file is code page 437 text
// with control bytes: 129 ends a line, 130 ends a page, 132 starts the file and each heading,
// 133 p1 p2 starts each page heading; 131 and 134 to 138 are controls with no effect here. No
// CR or LF is ever part of the format. The spool runner renders with these; the PDF form is in
// report_render_pdf.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/settings.h"
#include "host/core/status.h"

namespace zelko::spool {

inline constexpr unsigned char kReportLineEnd = 129;
inline constexpr unsigned char kReportPageEnd = 130;
inline constexpr unsigned char kReportReset = 132;
inline constexpr unsigned char kReportHeading = 133;

// One page of a report: its lines as code page 437 text, trailing blanks removed.
struct ReportPage {
  std::vector<std::string> lines;
  bool operator==(const ReportPage&) const = default;
};

// A report is whole when its file ends with a page end and its last line is not the incomplete
// line (platform/report_file.h). A file without its last page end was cut short (a kill, a full
// disk) and is refused; one whose last line says it is incomplete is read, with incomplete set:
// the run that wrote it stopped before its end.
struct ReportDocument {
  std::vector<ReportPage> pages;
  bool incomplete = false;
  // The widest line, in characters, and the most lines on one page.
  size_t widest_line() const;
  size_t longest_page() const;
};

// Checks the file's structure and splits it into pages, honouring the printer set-up's
// heading start. A page end with no line since the last one (a page break at a full page
// followed by a new doctor's) makes no page. Errors say what is wrong and at which byte.
Result<ReportDocument> read_report(std::string_view bytes, const core::PrintSettings& setup);

// The pages as UTF-8 text: lines ending in '\n', a form feed between pages.
std::string render_text(const ReportDocument& document);

// Bytes for a printer that takes code page 437 text as it is: CR LF line ends, a form feed
// ending each page that holds something, the set-up's byte sequences for the controls 132 and
// 133. Control characters in the text become '?', so report data can never drive the printer.
Result<std::string> render_raw(std::string_view bytes, const core::PrintSettings& setup);

}  // namespace zelko::spool
