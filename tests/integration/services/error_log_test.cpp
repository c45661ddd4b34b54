// The error log and the trace log: the module's request block stored as a durable entry, the
// host's own entries, and trace lines in DATA/trace.log.
#include "host/services/error_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/core/clock.h"
#include "platform/host_core.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::services::read_error_log;
using zelko::testing::ScratchInstallation;

// The entry and block as the module lays them out: fixed fields blank-padded, no terminators.
struct ModuleError {
  // The block points at the entry in this same object, so keep the object in place and alive until
  // the call returns. A copy's block would still point at the first object's entry.
  ErrorEntry entry{};
  ErrorLogRequest block{};

  // Each fixed field is filled with blanks before the text is copied over its start; the other way
  // round the text would be wiped. Text longer than its field is cut. The app name is different:
  // it is followed by zeros, so a test that wants blanks passes them.
  ModuleError(const std::string& app, const std::string& source, uint32_t code,
              const std::string& text) {
    entry.entry_type = 5;
    std::memset(entry.source, ' ', sizeof entry.source);
    std::memcpy(entry.source, source.data(), std::min(source.size(), sizeof entry.source));
    entry.code = code;
    std::memset(entry.blanks, ' ', sizeof entry.blanks);
    std::memset(entry.text, ' ', sizeof entry.text);
    std::memcpy(entry.text, text.data(), std::min(text.size(), sizeof entry.text));
    std::memcpy(block.app_name, app.data(), std::min(app.size(), sizeof block.app_name));
    block.entry = &entry;
    block.entry_length = sizeof entry;
    block.marker = 0xFFFF;
  }
};

// Gives an empty string when the file can't be opened, so a missing log shows up as a failed
// comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ErrorLog : public ::testing::Test {
 protected:
  // The fake clock is shared by the whole process and would otherwise stay frozen for the tests
  // that follow.
  void TearDown() override { zelko::core::set_fake_clock(std::nullopt); }
  // Station 7 should appear in all entries and trace lines, and LABHOST in the entries that the
  // host writes itself.
  ScratchInstallation install{"[station]\nnumber = 7\napp_name = \"LABHOST\"\n"};
};

TEST_F(ErrorLog, RequestBlockIsStoredFieldByField) {
  zelko::core::set_fake_clock(zelko::core::clock_from_civil(2026, 3, 4, 5, 6, 7));
  const std::string path(128, 'p');
  // The app name fills all 8 characters and the text all 128, so a reader that looked for a
  // terminator would run on into the neighbouring bytes.
  ModuleError full("ZELKOAPP", "ZELKO", 0x80007530u, path);
  ASSERT_EQ(host_log_error(&full.block), 0);
  // The blanks after the app name, source and text are padding and must be gone when the entry is
  // read back.
  ModuleError short_one("ZELKO   ", "ABC", 0x85F5E100u, "SetConCheckInfo(): Invalid tech code");
  ASSERT_EQ(host_log_error(&short_one.block), 0);

  const auto entries = read_error_log(10);
  ASSERT_EQ(entries.size(), 2u);
  // The newest entry comes first, so index 0 is the second one logged.
  EXPECT_EQ(entries[0].app_name, "ZELKO");
  EXPECT_EQ(entries[0].source, "ABC");
  EXPECT_EQ(entries[0].code, 0x85F5E100u);
  EXPECT_EQ(entries[0].text, "SetConCheckInfo(): Invalid tech code");
  EXPECT_EQ(entries[0].entry_type, 5);
  EXPECT_EQ(entries[0].station, 7);
  EXPECT_EQ(entries[0].logged_at, zelko::core::clock_from_civil(2026, 3, 4, 5, 6, 7));
  EXPECT_EQ(entries[1].app_name, "ZELKOAPP");
  EXPECT_EQ(entries[1].source, "ZELKO");
  EXPECT_EQ(entries[1].code, 0x80007530u);
  EXPECT_EQ(entries[1].text, path) << "all 128 characters, no terminator needed";
  // Both entries carry the same second of the fake clock, so only the identifier tells which came
  // later.
  EXPECT_GT(entries[0].id, entries[1].id);
}

TEST_F(ErrorLog, ZeroAppNameAndBlankTextAreEmpty) {
  ModuleError e("", "ZELKO", 0x80007531u, "");
  // The app name is all zeros while the text is all blanks, and both must read back as empty
  // strings.
  std::memset(e.block.app_name, 0, sizeof e.block.app_name);
  ASSERT_EQ(host_log_error(&e.block), 0);
  const auto entries = read_error_log(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].app_name, "");
  EXPECT_EQ(entries[0].text, "");
}

TEST_F(ErrorLog, MalformedBlocksAreRefusedAndStoreNothing) {
  ModuleError e("ZELKO", "ZELKO", 1, "x");
  EXPECT_NE(host_log_error(nullptr), 0);
  // Each copy of the good block has one field spoiled, so the refusal has a single cause. The
  // copies share the entry held by e.
  ErrorLogRequest no_entry = e.block;
  no_entry.entry = nullptr;
  EXPECT_NE(host_log_error(&no_entry), 0);
  ErrorLogRequest wrong_length = e.block;
  wrong_length.entry_length = 147;
  EXPECT_NE(host_log_error(&wrong_length), 0);
  // The limit of 10 leaves room for everything that could have been stored, so an empty result
  // means that none of the three calls left an entry.
  EXPECT_TRUE(read_error_log(10).empty());
}

TEST_F(ErrorLog, HostEntriesAndNewestFirst) {
  // The codes run from 101 to 105 and the texts end in two blanks. The three newest are then jobs
  // 5, 4 and 3, so the last one read has code 103, and the texts come back without their blanks.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(zelko::services::log_error("SPOOLER", 100 + i, "job " + std::to_string(i) + "  "));
  }
  const auto entries = read_error_log(3);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "job 5");
  EXPECT_EQ(entries[2].code, 103u);
  EXPECT_EQ(entries[0].app_name, "LABHOST");
  EXPECT_EQ(entries[0].source, "SPOOLER");
  // A limit of 0 means no entries, not all of them.
  EXPECT_TRUE(read_error_log(0).empty());
}

TEST_F(ErrorLog, EntriesOutliveTheProcessThatWroteThem) {
  ASSERT_TRUE(zelko::services::log_error("ZELKO", 42, "kept"));
  // Opens the same installation again, as a later process would, so the entry has to come from
  // what was stored.
  install.open();
  const auto entries = read_error_log(5);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "kept");
}

TEST_F(ErrorLog, NoInstallationStoresNothing) {
  // With no current installation both ways of logging report failure, and reading gives an empty
  // list.
  zelko::db::set_current_installation(nullptr);
  ModuleError e("ZELKO", "ZELKO", 1, "x");
  EXPECT_NE(host_log_error(&e.block), 0);
  EXPECT_FALSE(zelko::services::log_error("X", 1, "y"));
  EXPECT_TRUE(read_error_log(5).empty());
}

TEST_F(ErrorLog, TraceLinesAreAppendedWithTimeAndStation) {
  // Fixes the time, so the whole file can be compared as one text.
  zelko::core::set_fake_clock(zelko::core::clock_from_civil(2026, 11, 30, 23, 59, 58));
  host_trace("Modify", "Procs: 12");
  host_trace("LIST ", "RESULT PROCS LIST");
  host_trace("removePanel()", "");
  // A line feed inside the message would split the entry, so it is written as the symbol that code
  // page 437 shows for that byte. Byte 0xFB is the square root sign in that code page and is
  // written to the log as UTF-8.
  host_trace("Modify", "two\nlines \xFB");
  // Null arguments count as empty text, and the line still has its time, station and colon.
  host_trace(nullptr, nullptr);
  EXPECT_EQ(read_file(install.data_dir() / "trace.log"),
            "2026-11-30 23:59:58 7 Modify: Procs: 12\n"
            "2026-11-30 23:59:58 7 LIST : RESULT PROCS LIST\n"
            "2026-11-30 23:59:58 7 removePanel(): \n"
            "2026-11-30 23:59:58 7 Modify: two\u25D9lines \u221A\n"
            "2026-11-30 23:59:58 7 : \n");
}

TEST_F(ErrorLog, TraceDoesNotFollowALink) {
  const auto target = install.root() / "elsewhere.log";
  // The target doesn't exist, so following the link would create it, and its absence afterwards is
  // the proof. host_trace isn't asked for a result here.
  std::filesystem::create_symlink(target, install.data_dir() / "trace.log");
  host_trace("Modify", "x");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
