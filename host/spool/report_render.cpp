/*
 * Checks the control structure of a report file and feeds its pieces in order to one of two
 * visitors: one collects pages of trimmed lines, the other writes printer bytes directly.
 * check_structure must pass before walk runs, because walk reads a heading's parameters without
 * testing that they exist. The text rendering works from the collected pages instead of the file.
 */
#include "host/spool/report_render.h"

#include <algorithm>

#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "platform/report_file.h"

namespace zelko::spool {
namespace {

// Receives the pieces of a report file in order.
class ReportVisitor {
 public:
  virtual ~ReportVisitor() = default;
  // The run is never empty and holds no control. It is a view into the file's bytes, so a visitor
  // copies what it keeps.
  virtual void text(std::string_view run) = 0;
  virtual void line_end() = 0;
  virtual void page_end() = 0;
  virtual void reset() = 0;
  virtual void heading(unsigned char p1, unsigned char p2) = 0;
};

// These ten values are taken from code page 437's characters, so outside a heading's parameters
// such a byte is never text.
bool is_control(unsigned char b) { return b >= 129 && b <= 138; }

// Validates the whole file before the visitor sees any of it, so that a damaged file is never
// half rendered.
Status check_structure(std::string_view bytes) {
  if (bytes.empty()) return Status::corrupt("the report file is empty");
  const auto first = static_cast<unsigned char>(bytes.front());
  if (first != kReportReset) {
    return Status::corrupt("not a report file: its first byte is " + std::to_string(first) +
                           ", not " + std::to_string(kReportReset));
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) == kReportHeading) {
      // Both parameters must be there: in a file of 10 bytes a heading at byte 7 passes, one at
      // byte 8 is refused.
      if (i + 2 >= bytes.size()) {
        return Status::corrupt("the report file ends inside the page heading control at byte " +
                               std::to_string(i));
      }
      // A parameter may have any value; in 133 133 65 the second 133 must not count as another
      // heading.
      i += 2;
    }
  }
  if (static_cast<unsigned char>(bytes.back()) != kReportPageEnd) {
    return Status::corrupt("the report file is incomplete: it does not end with a page end (" +
                           std::to_string(bytes.size()) + " bytes)");
  }
  return Status::ok();
}

// Text between two controls goes over in one call. The bytes 132 'A' 'B' 129 130 give reset, text
// with "AB", line_end and page_end.
void walk(std::string_view bytes, ReportVisitor& visitor) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!is_control(b)) {
      size_t end = i;
      while (end < bytes.size() && !is_control(static_cast<unsigned char>(bytes[end]))) ++end;
      visitor.text(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    switch (b) {
      case kReportLineEnd:
        visitor.line_end();
        break;
      case kReportPageEnd:
        visitor.page_end();
        break;
      case kReportReset:
        visitor.reset();
        break;
      case kReportHeading:
        visitor.heading(static_cast<unsigned char>(bytes[i + 1]),
                        static_cast<unsigned char>(bytes[i + 2]));
        i += 2;
        break;
      default:  // 131, 134 to 138: nothing a printer or viewer needs
        break;
    }
    ++i;
  }
}

// Text gathers in line_, ended lines in page_ and pages that hold lines in document_. The set-up
// is kept by reference and must outlive the builder.
class PageBuilder : public ReportVisitor {
 public:
  explicit PageBuilder(const core::PrintSettings& setup) : setup_(setup) {}

  void text(std::string_view run) override {
    // Appended, not assigned: a control without effect, such as 131, splits one line into several
    // runs.
    line_.append(run);
    line_open_ = true;
  }
  void line_end() override {
    // A line of blanks stays as an empty string, so the lines after it keep their place on the
    // page.
    page_.lines.push_back(std::string(services::trim_trailing(line_)));
    line_.clear();
    line_open_ = false;
  }
  void page_end() override { close_page(); }
  void reset() override {}
  void heading(unsigned char, unsigned char) override {
    // Under any other setting the heading leaves the current page running.
    if (setup_.heading_start == core::HeadingStart::kNewPage) close_page();
  }

  ReportDocument finish() {
    // The document is moved out, so the builder is spent after this call.
    close_page();
    return std::move(document_);
  }

 private:
  void close_page() {
    // Text without a line end still becomes a line, and must do so before the page is tested for
    // being empty.
    if (line_open_) line_end();
    // A page end directly followed by a heading that starts a new page closes twice but adds one
    // page.
    if (!page_.lines.empty()) document_.pages.push_back(std::move(page_));
    page_ = ReportPage{};
  }

  const core::PrintSettings& setup_;
  ReportDocument document_;
  ReportPage page_;
  std::string line_;
  bool line_open_ = false;
};

// Writes straight from the file, so trailing blanks stay. page_used_ says whether text or a line
// end came since the last page end.
class RawWriter : public ReportVisitor {
 public:
  explicit RawWriter(const core::PrintSettings& setup) : setup_(setup) {}

  void text(std::string_view run) override {
    for (char c : run) {
      const auto b = static_cast<unsigned char>(c);
      // One byte replaces one byte, which keeps the columns aligned.
      out_.push_back(b < 32 || b == 127 ? '?' : c);
    }
    page_used_ = true;
  }
  void line_end() override {
    out_.append("\r\n");
    page_used_ = true;
  }
  void page_end() override {
    // A page break on an empty page would only feed blank paper.
    if (page_used_) out_.push_back('\f');
    page_used_ = false;
  }
  // Does not mark the page as used, so a reset alone never leads to a form feed.
  void reset() override { out_.append(setup_.raw_reset); }
  void heading(unsigned char, unsigned char) override {
    // The form feed goes out before the heading's sequence, so that sequence lands on the new
    // page.
    if (setup_.heading_start == core::HeadingStart::kNewPage) page_end();
    out_.append(setup_.raw_heading);
  }

  std::string take() { return std::move(out_); }

 private:
  const core::PrintSettings& setup_;
  std::string out_;
  bool page_used_ = false;
};

}  // namespace

size_t ReportDocument::widest_line() const {
  size_t widest = 0;
  for (const ReportPage& page : pages) {
    // Code page 437 has one byte per character, so the size is the width in columns.
    for (const std::string& line : page.lines) widest = std::max(widest, line.size());
  }
  return widest;
}

size_t ReportDocument::longest_page() const {
  size_t longest = 0;
  for (const ReportPage& page : pages) longest = std::max(longest, page.lines.size());
  return longest;
}

Result<ReportDocument> read_report(std::string_view bytes, const core::PrintSettings& setup) {
  if (Status s = check_structure(bytes); !s) return s;
  PageBuilder builder(setup);
  walk(bytes, builder);
  ReportDocument document = builder.finish();
  // The guards are needed for a file such as 132 130, which is well formed but yields no page.
  document.incomplete = !document.pages.empty() && !document.pages.back().lines.empty() &&
                        document.pages.back().lines.back() == REPORT_INCOMPLETE_LINE;
  return document;
}

std::string render_text(const ReportDocument& document) {
  std::string out;
  for (size_t p = 0; p < document.pages.size(); ++p) {
    if (p > 0) out.push_back('\f');
    for (const std::string& line : document.pages[p].lines) {
      out += core::cp437_to_utf8(line);
      out.push_back('\n');
    }
  }
  return out;
}

Result<std::string> render_raw(std::string_view bytes, const core::PrintSettings& setup) {
  // Takes the file's bytes, as a ReportDocument no longer holds the reset and heading controls
  // this output needs.
  if (Status s = check_structure(bytes); !s) return s;
  RawWriter writer(setup);
  walk(bytes, writer);
  return writer.take();
}

}  // namespace zelko::spool
