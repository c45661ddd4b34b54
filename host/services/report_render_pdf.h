// A report as a PDF for printers and FAX gateways: a monospaced font, one PDF page per report
// page, the page size and margins of the installation's printing settings. The font shrinks
// from the configured size until the widest line and the longest page fit; only below the
// smallest readable size are lines folded and pages continued, so no text is ever cut.
#pragma once

#include <string>
#include <string_view>

#include "host/core/settings.h"
#include "host/core/status.h"
#include "host/services/report_render.h"

namespace zelko::services {

// The smallest font size, in points, a report is set in.
inline constexpr double kSmallestFontSize = 4;

// The PDF's bytes. The title (code page 437) becomes the document's title. A document
// without pages is refused.
Result<std::string> render_pdf(const ReportDocument& document, const core::PrintSettings& settings,
                               std::string_view title);

}  // namespace zelko::services
