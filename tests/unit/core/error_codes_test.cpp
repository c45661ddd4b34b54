// The error log's one table: no code stands for two kinds of entry, on the host's side
// (host/core/error_codes.h) or the module's (module/form/error_report.h), and none is written
// anywhere else in the tree, where the next one would be chosen without seeing the others.
#include "host/core/error_codes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "module/form/error_report.h"

namespace {

namespace fs = std::filesystem;
using zelko::core::kHostErrorKinds;

std::set<uint32_t> host_codes() {
  std::set<uint32_t> codes;
  for (const auto& kind : kHostErrorKinds) codes.insert(kind.code);
  return codes;
}

std::set<uint32_t> module_codes() {
  return std::set<uint32_t>(std::begin(MODULE_ERROR_CODES), std::end(MODULE_ERROR_CODES));
}

TEST(ErrorCodes, NoCodeStandsOnBothSides) {
  const std::set<uint32_t> module = module_codes();
  // The module's report-file codes: the base with bit 31 set, plus an errno.
  const uint32_t first_file_code = (ERROR_REPORT_FILE_BASE | 0x80000000u) + 1;
  for (const auto& kind : kHostErrorKinds) {
    EXPECT_EQ(module.count(kind.code), 0u) << std::hex << kind.code << " is the module's too";
    EXPECT_FALSE(kind.code >= first_file_code && kind.code < first_file_code + 4096)
        << std::hex << kind.code << " is a report-file code of the module";
    EXPECT_NE(std::string(kind.source), "") << std::hex << kind.code;
  }
  EXPECT_EQ(host_codes().size(), std::size(kHostErrorKinds));
  EXPECT_EQ(module.size(), std::size(MODULE_ERROR_CODES));
}

// Every code written in the code of the tree (tests aside) stands in one of the two tables.
TEST(ErrorCodes, TheTwoTablesAreTheOnlyPlacesACodeIsWritten) {
  const std::regex code_literal("0x8000([0-9A-Fa-f]{4})(?![0-9A-Fa-f])");
  const std::map<std::string, std::set<uint32_t>> tables = {
      {"host/core/error_codes.h", host_codes()}, {"module/form/error_report.h", module_codes()}};
  std::map<std::string, std::set<uint32_t>> written;
  for (const char* folder : {"host", "module", "tools", "app", "platform", "bench", "fuzz"}) {
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(ZELKO_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      const std::string relative = fs::relative(entry.path(), ZELKO_SOURCE_DIR).string();
      for (auto it = std::sregex_iterator(source.begin(), source.end(), code_literal);
           it != std::sregex_iterator(); ++it) {
        const uint32_t code = 0x80000000u | std::stoul((*it)[1].str(), nullptr, 16);
        if (code == 0x80000000u) continue;  // bit 31 alone, the error bit
        written[relative].insert(code);
      }
    }
  }
  for (const auto& [file, codes] : written) {
    EXPECT_TRUE(tables.count(file)) << file << " writes an error-log code; it belongs in "
                                    << "host/core/error_codes.h or module/form/error_report.h";
  }
  for (const auto& [file, codes] : tables) {
    std::set<uint32_t> expected;  // those the pattern finds: 0x8000 and four digits
    for (uint32_t code : codes) {
      if ((code & 0xFFFF0000u) == 0x80000000u) expected.insert(code);
    }
    EXPECT_EQ(written[file], expected) << file << ": a code written there is not in its table";
  }
}

}  // namespace
