// Reading PDFs back with poppler-utils, as a person opening the file would: its text
// (pdftotext) and its page count and size (pdfinfo).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/spool/delivery_program.h"

namespace zelko::testing {

// Runs of blanks as one blank: pdftotext guesses the spacing of a page from the glyphs'
// positions, and a monospaced page's blank runs come back shorter or longer.
inline std::string squeeze_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

struct PdfFacts {
  bool ok = false;
  std::string error;
  std::string text;  // pdftotext -layout
  int pages = 0;
  std::string page_size;  // pdfinfo's "Page size" value, e.g. "595.276 x 841.89 pts (A4)"
  std::string title;
};

inline std::string pdfinfo_field(const std::string& info, const std::string& key) {
  size_t start = 0;
  while (start < info.size()) {
    size_t end = info.find('\n', start);
    if (end == std::string::npos) end = info.size();
    const std::string line = info.substr(start, end - start);
    if (line.rfind(key + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(' ', key.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
    start = end + 1;
  }
  return "";
}

inline PdfFacts read_pdf_file(const std::filesystem::path& file) {
  PdfFacts facts;
  using std::chrono::seconds;
  auto text = spool::run_program({"pdftotext", "-layout", file.string(), "-"}, seconds(30));
  auto info = spool::run_program({"pdfinfo", file.string()}, seconds(30));
  if (!text || !info) {
    facts.error = !text ? text.message() : info.message();
    return facts;
  }
  if (!text->succeeded() || !info->succeeded()) {
    facts.error = text->failure("pdftotext") + " / " + info->failure("pdfinfo");
    return facts;
  }
  facts.ok = true;
  facts.text = squeeze_blanks(text->output);
  facts.pages = std::atoi(pdfinfo_field(info->output, "Pages").c_str());
  facts.page_size = pdfinfo_field(info->output, "Page size");
  facts.title = pdfinfo_field(info->output, "Title");
  return facts;
}

inline PdfFacts read_pdf(const std::string& bytes) {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zelko-pdf-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    PdfFacts failed;
    failed.error = "mkstemp failed";
    return failed;
  }
  ::close(fd);
  std::ofstream(pattern, std::ios::binary) << bytes;
  PdfFacts facts = read_pdf_file(pattern);
  std::filesystem::remove(pattern);
  return facts;
}

}  // namespace zelko::testing
