/*
 * Sets a report's pages into a PDF built in memory with libharu. The font is chosen first, since
 * its character width decides the size, and the size decides how many characters and lines a page
 * takes. The pages are then folded to those limits and drawn one after another. Library errors
 * arrive through a callback that records them beside the document, where the code looks after
 * groups of calls. The check of a configured font file goes through the same font loading as the
 * rendering.
 */
#include "host/spool/report_render_pdf.h"

#include <hpdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/core/cp437.h"

namespace zelko::spool {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// At a size of 10 points the baselines lie 12 points apart.
constexpr double kLeading = 1.2;  // line pitch as a multiple of the font size

// libharu reports errors through a callback; the first one is kept and the calling code
// checks it after each step.
struct PdfError {
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void on_pdf_error(HPDF_STATUS code, HPDF_STATUS detail, void* data) {
  auto* error = static_cast<PdfError*>(data);
  // Later errors are often mere consequences of the first and would hide the cause.
  if (error->code == HPDF_OK) {
    error->code = code;
    error->detail = detail;
  }
}

std::string describe(const PdfError& error) {
  char text[64];
  std::snprintf(text, sizeof text, "PDF library error 0x%04X (detail %u)",
                static_cast<unsigned>(error.code), static_cast<unsigned>(error.detail));
  return text;
}

// Owns the libharu document together with its fonts and pages, so no handle taken from it may be
// used after it is gone. It cannot be copied: two owners would free one document, and the library
// keeps the address of error_.
class PdfDoc {
 public:
  PdfDoc() : doc_(HPDF_New(on_pdf_error, &error_)) {}
  ~PdfDoc() {
    if (doc_) HPDF_Free(doc_);
  }
  PdfDoc(const PdfDoc&) = delete;
  PdfDoc& operator=(const PdfDoc&) = delete;
  HPDF_Doc get() const { return doc_; }
  PdfError& error() { return error_; }
  bool failed() const { return !doc_ || error_.code != HPDF_OK; }

 private:
  // Must stay declared before doc_: members are initialised in this order, and HPDF_New may
  // already report into it.
  PdfError error_;
  HPDF_Doc doc_;
};

// The built-in Courier speaks Windows-1252 only; code page 437's line drawing becomes the
// nearest plain character.
std::string to_win_ansi(std::string_view cp437) {
  // Each input byte gives exactly one output byte, so the widths worked out from the report's line
  // still hold.
  std::string out;
  for (char c : cp437) {
    const char32_t u = core::cp437_to_unicode(static_cast<unsigned char>(c));
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xA0 && u <= 0xFF) {
      // Windows-1252 agrees with Unicode in this range: U+00E9 is byte 0xE9.
      out.push_back(static_cast<char>(u));
    } else if (u == 0x0192) {
      // The florin sign, which Windows-1252 keeps at 0x83.
      out.push_back(static_cast<char>(0x83));
    } else if (u == 0x2022 || u == 0x2219) {
      out.push_back(static_cast<char>(0x95));
    } else if (u == 0x2500 || u == 0x2501 || u == 0x2550) {
      out.push_back('-');
    } else if (u == 0x2502 || u == 0x2503 || u == 0x2551) {
      out.push_back('|');
    } else if (u > 0x2502 && u < 0x2580) {
      // This range also contains U+2503, U+2550 and U+2551, so it has to come after the tests for
      // straight lines. What is left is mainly corners and crossings, such as U+250C.
      out.push_back('+');
    } else if (u >= 0x2580 && u < 0x25A0) {
      out.push_back('#');
    } else if (u == 0x221A) {
      out.push_back('v');
    } else {
      out.push_back('?');
    }
  }
  return out;
}

std::string to_utf8(std::string_view cp437) {
  std::string line(cp437);
  std::replace(line.begin(), line.end(), '\0', ' ');  // a NUL would end the C text early
  return core::cp437_to_utf8(line);
}

// Bytes from 128 up become '?', so 0x81, a u with two dots in code page 437, is lost. A NUL does
// too and cannot cut the C text short.
std::string ascii_title(std::string_view title) {
  std::string out;
  for (char c : title) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 32 && b < 127 ? c : '?');
  }
  return out;
}

struct Font {
  // Belongs to the PdfDoc it was loaded into; null when the library gave no font at all.
  HPDF_Font font = nullptr;
  bool unicode = false;  // the TrueType font takes UTF-8, Courier Windows-1252
};

Font load_font(PdfDoc& pdf, const std::string& font_file) {
  std::error_code ec;
  // With the error code passed, a path that cannot be examined counts as no font file instead of
  // throwing.
  if (!font_file.empty() && std::filesystem::is_regular_file(font_file, ec)) {
    // The library knows the "UTF-8" encoding asked for below only after this call.
    HPDF_UseUTFEncodings(pdf.get());
    // HPDF_TRUE embeds the font, so the reader of the PDF need not have it installed.
    const char* name = HPDF_LoadTTFontFromFile(pdf.get(), font_file.c_str(), HPDF_TRUE);
    if (name && !pdf.failed()) {
      HPDF_Font font = HPDF_GetFont(pdf.get(), name, "UTF-8");
      if (font && !pdf.failed()) return Font{font, true};
    }
    // An unusable font file still gives a readable report in the built-in font.
    HPDF_ResetError(pdf.get());
    // Both records must be cleared. The library's own error would stop later calls, and this one
    // would keep failed() true and hide a later error, as only the first is kept.
    pdf.error() = PdfError{};
  }
  return Font{HPDF_GetFont(pdf.get(), "Courier", "WinAnsiEncoding"), false};
}

// Cuts lines longer than the page takes into pieces, and pages longer than it takes into
// several PDF pages.
std::vector<std::vector<std::string>> fit_pages(const ReportDocument& document, size_t per_line,
                                                size_t per_page) {
  // Both limits must be above zero, or the loops would never advance; render_pdf makes sure of
  // that. With 80 per line, 200 characters become pieces of 80, 80 and 40.
  std::vector<std::vector<std::string>> out;
  for (const ReportPage& page : document.pages) {
    std::vector<std::string> lines;
    for (const std::string& line : page.lines) {
      // Empty lines must go this way: the cutting loop makes no piece for them, and they would
      // vanish from the page.
      if (line.size() <= per_line) {
        lines.push_back(line);
        continue;
      }
      for (size_t at = 0; at < line.size(); at += per_line)
        lines.push_back(line.substr(at, per_line));
    }
    // Runs once per report page, so each one starts a new PDF page. 130 lines at 60 per page give
    // 60, 60 and 10.
    for (size_t at = 0; at < lines.size(); at += per_page) {
      const size_t end = std::min(lines.size(), at + per_page);
      out.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at),
                       lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return out;
}

}  // namespace

Result<std::string> render_pdf(const ReportDocument& document, const core::PrintSettings& settings,
                               std::string_view title) {
  if (document.pages.empty()) return Status::invalid("the report holds no page to print");
  PdfDoc pdf;
  if (!pdf.get()) return Status::io_error("the PDF library could not start a document");
  HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
  const std::string pdf_title = ascii_title(title);
  HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_TITLE, pdf_title.c_str());
  HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_CREATOR, "Zelko");

  const Font font = load_font(pdf, settings.font_file);
  if (!font.font || pdf.failed())
    return Status::io_error("no font for the PDF: " + describe(pdf.error()));

  // Any value but "Letter" gives A4, 210 by 297 mm.
  const bool letter = settings.page_size == "Letter";
  const double page_width = letter ? 612.0 : 595.276;
  const double page_height = letter ? 792.0 : 841.89;
  const double margin = settings.margin_mm * kPointsPerMm;
  const double width = page_width - 2 * margin;
  const double height = page_height - 2 * margin;
  if (width <= 0 || height <= 0)
    return Status::invalid("the print margins leave no room on the page");

  // Advance of one character at a size of 1 point; the font is monospaced.
  const double advance = HPDF_Font_GetUnicodeWidth(font.font, 'M') / 1000.0;
  // A report of nothing but blank lines has a widest line of 0, which would be a divisor below.
  const double columns = static_cast<double>(std::max<size_t>(1, document.widest_line()));
  const double rows = static_cast<double>(std::max<size_t>(1, document.longest_page()));
  // The tightest of three limits wins. On A4 with 10 mm margins, an advance of 0.6, 132 columns,
  // 66 rows and a set size of 10, the width allows 538.58 / 79.2 = 6.80 points and the height
  // 785.20 / 79.2 = 9.91, so the size is 6.80.
  double size =
      std::min({settings.font_size, width / (columns * advance), height / (rows * kLeading)});
  // When this raises the size, the report may no longer fit, and fit_pages folds what is too long.
  size = std::max(size, kSmallestFontSize);
  // When the size came from the width, the quotient should be exactly the column count. Rounding
  // may leave it a hair below 132, and without the small addition floor would give 131 and fold
  // the widest line.
  const auto per_line = static_cast<size_t>(std::floor(width / (size * advance) + 1e-9));
  const auto per_page = static_cast<size_t>(std::floor(height / (size * kLeading) + 1e-9));
  // Reached when the area inside the margins is smaller than one character or one line at the size
  // chosen.
  if (per_line == 0 || per_page == 0)
    return Status::invalid("the print margins leave no room on the page");

  for (const std::vector<std::string>& lines : fit_pages(document, per_line, per_page)) {
    HPDF_Page page = HPDF_AddPage(pdf.get());
    // Only leaves the loop; the recorded error is turned into a status after it.
    if (!page || pdf.failed()) break;
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(page_width));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(page_height));
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font.font, static_cast<HPDF_REAL>(size));
    // PDF coordinates rise from the bottom edge, and y is the baseline. The first one lies a font
    // size below the top margin, so the letters stay under it.
    double y = page_height - margin - size;
    for (const std::string& line : lines) {
      // An empty line draws nothing, yet y still moves down below, which keeps the vertical
      // spacing.
      if (!line.empty()) {
        // The conversion has to match the encoding the font was loaded with.
        const std::string text = font.unicode ? to_utf8(line) : to_win_ansi(line);
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(margin), static_cast<HPDF_REAL>(y),
                          text.c_str());
      }
      y -= size * kLeading;
    }
    HPDF_Page_EndText(page);
  }
  if (pdf.failed()) return Status::io_error("the PDF could not be made: " + describe(pdf.error()));

  if (HPDF_SaveToStream(pdf.get()) != HPDF_OK || pdf.failed()) {
    return Status::io_error("the PDF could not be written: " + describe(pdf.error()));
  }
  std::string bytes;
  bytes.reserve(HPDF_GetStreamSize(pdf.get()));
  HPDF_BYTE buffer[8192];
  for (;;) {
    // Goes in as the room in the buffer and comes back as the bytes read, so it is set anew for
    // each call.
    HPDF_UINT32 length = sizeof buffer;
    const HPDF_STATUS status = HPDF_ReadFromStream(pdf.get(), buffer, &length);
    // Appended before the status is looked at, because the end of the stream may be reported
    // together with the last bytes.
    bytes.append(reinterpret_cast<const char*>(buffer), length);
    if (status == HPDF_STREAM_EOF) break;
    if (status != HPDF_OK)
      return Status::io_error("the PDF could not be read back: " + describe(pdf.error()));
  }
  return bytes;
}

std::optional<std::string> pdf_font_problem(const core::PrintSettings& settings) {
  if (settings.font_file.empty()) return std::nullopt;
  PdfDoc pdf;
  // Loads the font into a throwaway document, so the answer comes from the same steps a rendering
  // takes. A document that cannot be started says nothing about the font and is not reported as a
  // font problem.
  if (!pdf.get() || load_font(pdf, settings.font_file).unicode) return std::nullopt;
  std::error_code ec;
  // Serves only the wording: a directory at that path exists, and is told to be no usable font.
  const bool exists = std::filesystem::exists(settings.font_file, ec);
  return "printing.font_file " + settings.font_file +
         (exists ? " is no TrueType font the PDF library can use" : " does not exist") +
         "; PDFs are set in the PDF's built-in Courier instead, which shows line-drawing "
         "characters as plain ones";
}

}  // namespace zelko::spool
