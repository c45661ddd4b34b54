// A report as a PDF for printers and FAX gateways: a monospaced font, one PDF page per report
// page, the page size and margins of the installation's printing settings. The font shrinks
// from the configured size until the widest line and the longest page fit; only below the
// smallest readable size are lines folded and pages continued, so no text is ever cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/settings.h"
#include "host/core/status.h"
#include "host/spool/report_render.h"

namespace zelko::spool {

// The smallest font size, in points, a report is set in.
inline constexpr double kSmallestFontSize = 4;

// The PDF's bytes. The title (code page 437) becomes the document's title. A document
// without pages is refused.
Result<std::string> render_pdf(const ReportDocument& document, const core::PrintSettings& settings,
                               std::string_view title);

// Why the settings' font file cannot serve (missing, or no font the PDF library can use),
// naming the font the PDFs are set in instead; nullopt when it serves or none is set.
std::optional<std::string> pdf_font_problem(const core::PrintSettings& settings);

}  // namespace zelko::spool
