// Removing confidential procedures and panels from a result record, against the real
// catalogue, and the trace lines of the removal.
#include "module/access/result_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "module/access/confidentiality.h"
#include "tests/integration/report/report_fixture.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
// Packed record fields are compared by value (unary +): gtest binds references to its
// arguments, and those fields may lie unaligned.

namespace {

// Runs ModifyResultRecord on hand-built records and checks its return code, the entries left, the
// error message and the trace log. SetUp stores a small catalogue with confidential and open
// procedures and two panels, then registers a printer that is refused confidential results, with
// tracing off. Tests of the trace call Restrict again with tracing on before they filter. Record
// and Numbers turn number lists into records and back, so a case reads as a list before and a list
// after.
class ResultFilterTest : public ReportTest {
 protected:
  void SetUp() override {
    services::CatalogueBatch batch;
    auto proc = [&](uint16_t number, int type, uint32_t flags) {
      services::ProcedureDef def;
      def.number = number;
      def.code = "C" + std::to_string(number);
      def.name = "Procedure " + std::to_string(number);
      def.type = type;
      def.flags = flags;
      batch.procedures.push_back(def);
    };
    for (uint16_t n : {101, 103, 110, 111, 112}) proc(n, PROC_TYPE_NUMERIC, 0);
    for (uint16_t n : {102, 120}) proc(n, PROC_TYPE_NUMERIC, PROC_CONFIDENTIAL);
    // Panel 300 has no confidential bit of its own but holds 102, which has one; panel 301 is the
    // reverse. Together they show which of the two bits decides whether a panel is removed.
    proc(300, PROC_TYPE_PANEL, 0);                  // 101, 102 (confidential), 103
    proc(301, PROC_TYPE_PANEL, PROC_CONFIDENTIAL);  // 110, 111: no confidential member
    batch.panels = {{300, {101, 102, 103}}, {301, {110, 111}}};
    Catalogue(batch);
    Restrict(false);
  }

  // A printer that may not receive confidential results.
  void Restrict(bool trace) {
    static uint32_t printer = 0;
    SiteHandle sites = 0;
    ASSERT_EQ(site_open(&sites), 0);
    uint32_t unique = 0;
    // The site is created only when the search fails, so a second call within a test, such as
    // Restrict(true) after SetUp, reuses it. The handle is closed before the site is added and
    // opened again for the next search.
    if (site_find_name(sites, Padded("Ward printer", 30).c_str(), 30) != 0) {
      site_close(sites);
      printer = Site("Ward printer");
      ASSERT_EQ(site_open(&sites), 0);
    }
    ASSERT_EQ(site_find_name(sites, Padded("Ward printer", 30).c_str(), 30), 0);
    site_get_unique(sites, &unique);
    // The result 2 is required here because the filter tests depend on this setup. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_EQ(SetConCheckInfo(unique, "    ", &sites, true, trace), 2);
    site_close(sites);
    (void)printer;
  }

  static ResultRecord Record(const std::vector<uint16_t>& numbers) {
    ResultRecord record;
    // Zeroing the whole record gives every field that the loop does not set a known value. The
    // loop does not check bounds, so callers must pass no more numbers than the record has
    // entries; the longest list here has 300.
    std::memset(&record, 0, sizeof record);
    record.entry_count = static_cast<uint16_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      record.entries[i].proc_number = numbers[i];
      record.entries[i].flag_word = static_cast<uint16_t>(i);  // tells the entries apart
    }
    return record;
  }

  static std::vector<uint16_t> Numbers(const ResultRecord& record) {
    std::vector<uint16_t> out;
    // Only the first entry_count entries are read, so copies that a removal leaves behind the end
    // do not show up in the comparison.
    for (int i = 0; i < record.entry_count; ++i)
      out.push_back(uint16_t{record.entries[i].proc_number});
    return out;
  }

  // The trace log's lines without their time stamp and station.
  std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    std::istringstream in(TestInstallation::read_file(lab().root() / "DATA" / "trace.log"));
    for (std::string line; std::getline(in, line);) {
      // The prefix is cut by width, 22 characters, not by parsing. A line no longer than that is
      // kept whole, so it would show up as a mismatch and not vanish.
      lines.push_back(line.size() > 22 ? line.substr(22) : line);
    }
    return lines;
  }
};

using Numbers_ = std::vector<uint16_t>;

TEST_F(ResultFilterTest, RemovesConfidentialProceduresAndWholePanels) {
  struct Case {
    const char* what;
    Numbers_ before, after;
  } cases[] = {
      {"a confidential member takes the panel and every member entry, also those before it",
       {103, 110, 300, 101, 102, 111, 103},
       {110, 111}},
      {"a panel whose own bit alone is set keeps everything", {301, 110, 111}, {301, 110, 111}},
      {"a confidential procedure goes every time it occurs", {120, 101, 120, 120}, {101}},
      {"procedure 0 is passed over, never the end", {101, 0, 120, 0, 102}, {101, 0, 0}},
      {"a panel after procedure 0 still goes whole", {0, 103, 0, 300, 110}, {0, 0, 110}},
      {"removing every entry leaves none", {120, 102}, {}},
      {"nothing confidential", {101, 103, 110}, {101, 103, 110}},
  };
  // In the first case 102 is confidential, so panel 300 goes with 101, 102 and both entries of
  // 103, the one before the panel included. 110 and 111 belong to panel 301 and stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs with a null catalogue pointer and with a handle opened here, and both must
    // give the same list. The caller's handle is closed here, after the call.
    for (bool own_handle : {false, true}) {
      ResultRecord record = Record(c.before);
      ProcHandle catalogue = 0;
      if (own_handle) {
        ASSERT_EQ(proc_open(&catalogue), 0);
      }
      // 3 is the success code whether or not anything was removed; the failure tests below expect
      // 0.
      EXPECT_EQ(ModifyResultRecord(&record, own_handle ? &catalogue : nullptr), 3);
      if (own_handle) proc_close(catalogue);
      EXPECT_EQ(Numbers(record), c.after);
    }
  }
  ResultRecord record = Record({110, 120, 111});
  ASSERT_EQ(ModifyResultRecord(&record, nullptr), 3);
  // Record numbered the entries 0, 1, 2. With 120 gone, 111 moves to index 1 and must bring its
  // flag word 2 along.
  EXPECT_EQ(+record.entries[1].flag_word, 2) << "the entries left keep their order and content";
}

TEST_F(ResultFilterTest, FailuresKeepTheRemovalsMadeBefore) {
  // A panel member the catalogue no longer has.
  Check(testing::without_reference_checks(lab().db()));
  // Procedure 777 is not in the catalogue, so the row can only go in after the reference checks
  // are lifted above.
  Check(
      lab().db().exec("INSERT INTO panel_members (panel, position, member) VALUES (301, 9, 777)"));
  ResultRecord record = Record({120, 301, 101});
  EXPECT_EQ(ModifyResultRecord(&record, nullptr), 0);
  // The number is printed in hexadecimal: 309 is 777, the missing member, not the panel 301. 120
  // was already removed when the walk reached the panel, and that removal stands.
  EXPECT_STREQ(GetConCheckMsg(), "ModifyResultRecord(): proclist contains invalid procno [309]");
  EXPECT_EQ(Numbers(record), (Numbers_{301, 101}));

  record = Record({120, 999, 102});
  EXPECT_EQ(ModifyResultRecord(&record, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "ModifyResultRecord(): Invalid Procno [3E7]");
  // 102 is confidential yet remains, because the walk ended at 999 (3E7 in hexadecimal) before
  // reaching it. After a return of 0 the record may therefore still hold confidential entries.
  EXPECT_EQ(Numbers(record), (Numbers_{999, 102})) << "the walk stops at the unknown number";
}

TEST_F(ResultFilterTest, ReadsAnOversizedEntryCountAsThreeHundred) {
  ResultRecord record = Record(Numbers_(300, 101));
  // The confidential entry sits in the last of the 300 places, so it is removed only if the walk
  // reaches index 299.
  record.entries[299].proc_number = 120;
  record.entry_count = 301;
  EXPECT_EQ(ModifyResultRecord(&record, nullptr), 3);
  EXPECT_EQ(+record.entry_count, 299);
  // Without this the next call, which reads 0xFFFF as 300, would find 120 again and remove it.
  // With only 101 left, the count must come back as 300 although nothing is removed.
  record.entries[299].proc_number = 101;  // the stale copy the removal left behind
  record.entry_count = 0xFFFF;
  EXPECT_EQ(ModifyResultRecord(&record, nullptr), 3);
  EXPECT_EQ(+record.entry_count, 300);
}

TEST_F(ResultFilterTest, TraceLinesOfAPanelRemoval) {
  Restrict(true);
  // The members go in the order of the record (103, 101, 102), not of the catalogue, and the panel
  // follows in a second removal with its own listing. The walk then resumes at 110 without
  // skipping it.
  ResultRecord record = Record({103, 300, 101, 102, 110});
  ASSERT_EQ(ModifyResultRecord(&record, nullptr), 3);
  const std::vector<std::string> expected = {
      "LIST : RESULT PROCS LIST",
      "LIST : -----------------",
      "LIST : 103 300 101 102 110 ",
      "Modify: Procs:: 103",
      "Modify: -- Panel:: 300",
      "Modify:    Panel Confidential",
      "removePanel(): Panel Procs List",
      "removePanel(): 101 102 103 ",
      "Modify: Removing: : 103",
      "Modify: Removing: : 101",
      "Modify: Removing: : 102",
      "LIST : RESULT PROCS LIST",
      "LIST : -----------------",
      "LIST : 300 110 ",
      "removePanel(): Panel Procs List",
      "removePanel(): 300 ",
      "Modify: Removing: : 300",
      "LIST : RESULT PROCS LIST",
      "LIST : -----------------",
      "LIST : 110 ",
      "Modify: Procs:: 110",
  };
  EXPECT_EQ(TraceLines(), expected);
}

TEST_F(ResultFilterTest, TraceOfAPrivateProcedureAndTheListingLayout) {
  Restrict(true);
  // The listing breaks its line after the 26th number, so 26 entries leave an empty "LIST : " line
  // behind them, while the 25 left after the removal do not reach the break.
  Numbers_ numbers(26, 101);
  numbers[3] = 120;
  ResultRecord record = Record(numbers);
  ASSERT_EQ(ModifyResultRecord(&record, nullptr), 3);
  std::string all26, all25;
  for (int i = 0; i < 26; ++i) all26 += std::to_string(numbers[i]) + " ";
  for (int i = 0; i < 25; ++i) all25 += "101 ";
  std::vector<std::string> expected = {"LIST : RESULT PROCS LIST", "LIST : -----------------",
                                       "LIST : " + all26, "LIST : "};
  for (int i = 0; i < 3; ++i) expected.push_back("Modify: Procs:: 101");
  for (const char* line :
       {"Modify: Procs:: 120", "Modify: Procs Private:: 120", "removePanel(): Panel Procs List",
        "removePanel(): 120 ", "Modify: Removing: : 120", "LIST : RESULT PROCS LIST",
        "LIST : -----------------"}) {
    expected.push_back(line);
  }
  expected.push_back("LIST : " + all25);
  // Three entries were walked before 120 at index 3, which leaves 26 - 4 = 22 to trace after it.
  for (int i = 0; i < 22; ++i) expected.push_back("Modify: Procs:: 101");
  EXPECT_EQ(TraceLines(), expected);
}

TEST_F(ResultFilterTest, NoTraceWithoutTheFlag) {
  // The record takes both paths that write trace lines, a panel with a confidential member and a
  // confidential procedure by itself, so an empty log is not due to a lack of removals.
  ResultRecord record = Record({103, 300, 101, 102, 120});
  ASSERT_EQ(ModifyResultRecord(&record, nullptr), 3);
  EXPECT_TRUE(TraceLines().empty());
}

}  // namespace
}  // namespace zelko::testing
