/*
 * Checks the removal of listed procedure numbers from a result record, and what the record and
 * procedure checks return for different values of the global conCheckFlags. Record builds a
 * ResultRecord from plain numbers and reads them back, with flag_word as a mark that shows which
 * entry moved where. removePanel also corrects the position of a caller that is walking through
 * the entries. The flags are shared by all tests, so they are set before the calls that depend on
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/access/confidentiality.h"
#include "module/access/result_filter.h"

// Packed record fields are compared by value (unary +): gtest binds references to its
// arguments, and those fields may lie unaligned.

namespace {

struct Record {
  ResultRecord record;
  explicit Record(std::vector<uint16_t> numbers) {
    std::memset(&record, 0, sizeof record);
    record.entry_count = static_cast<uint16_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      record.entries[i].proc_number = numbers[i];
      record.entries[i].flag_word = static_cast<uint16_t>(100 + i);  // tells entries apart
    }
  }
  // Trusts entry_count as it stands, so it must not be called on a record whose count was set
  // beyond its entries.
  std::vector<uint16_t> numbers() const {
    std::vector<uint16_t> out;
    for (int i = 0; i < record.entry_count; ++i)
      out.push_back(uint16_t{record.entries[i].proc_number});
    return out;
  }
};

class RemovePanelTest : public ::testing::Test {
 protected:
  void SetUp() override { conCheckFlags = 0; }  // no trace
};

// Two entries go at or before position 3, the ones at 1 and 3, so the position becomes 3 - 2 = 1.
// That is entry 30, whose mark 102 shows it came from index 2.
TEST_F(RemovePanelTest, RemovesEveryListedEntryAndKeepsThePositionOnTheSameEntry) {
  Record r({10, 20, 30, 20, 40});
  const uint16_t list[] = {20, 0};
  int position = 3;  // the second 20
  removePanel(list, 1, &r.record, &position);
  EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{10, 30, 40}));
  EXPECT_EQ(position, 1) << "the step to the next position lands on 40, the first not examined";
  EXPECT_EQ(+r.record.entries[1].flag_word, 102) << "the others keep their order and content";
}

// The zero in the first list hides the 3 behind it although the count is 3. The second list has no
// zero, so its count of 1 is what protects the 4.
TEST_F(RemovePanelTest, ListEndsAtItsCountOrItsFirstZero) {
  Record r({1, 2, 3, 4});
  const uint16_t list[] = {2, 0, 3};
  int position = 0;
  removePanel(list, 3, &r.record, &position);
  EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{1, 3, 4}));
  EXPECT_EQ(position, 0) << "removals after the position leave it alone";

  const uint16_t two[] = {3, 4};
  removePanel(two, 1, &r.record, &position);
  EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{1, 4}));
}

// Both entries are removed at or before position 1, which gives 1 - 2 = -1; a caller's next step
// then lands on 0 and finds no entries left.
TEST_F(RemovePanelTest, RemovingAllLeavesCountZeroAndTheBytesBehind) {
  Record r({5, 5});
  const uint16_t list[] = {5};
  int position = 1;
  removePanel(list, 1, &r.record, &position);
  EXPECT_EQ(+r.record.entry_count, 0);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(+r.record.entries[0].proc_number, 5) << "bytes after the last entry stay as they were";
}

// The 9 stands in the last of the 300 entries that are looked at. A resulting count of 299 shows
// that it was reached and that the count was cut from 4000 before the removal.
TEST_F(RemovePanelTest, ReadsAnOversizedCountAsThreeHundred) {
  Record r(std::vector<uint16_t>(300, 7));
  r.record.entries[299].proc_number = 9;
  r.record.entry_count = 4000;
  const uint16_t list[] = {9};
  int position = 0;
  removePanel(list, 1, &r.record, &position);
  EXPECT_EQ(+r.record.entry_count, 299);
}

TEST(ModifyResultRecord, RefusesBeforeSetUpAndLeavesTheRecordAlone) {
  conCheckFlags = 0;
  Record r({1, 2});
  EXPECT_EQ(ModifyResultRecord(&r.record, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "ModifyResultRecord(): SetConCheckInfo not initialized");
  EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(CheckConProc(5, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "CheckConProc(): SetConCheckInfo not initialized");
  // Procedure number 0 is rejected before the set-up is looked at: the flags are still 0, but the
  // message is about the number.
  EXPECT_EQ(CheckConProc(0, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "CheckConProc(): Invalid Procno [0]");
}

TEST(ModifyResultRecord, UnrestrictedStatesLeaveTheRecordUntouched) {
  for (uint32_t flags : {CON_INIT | CON_DEST_OK, CON_INIT | CON_USERDISP | CON_TECH_OK}) {
    conCheckFlags = flags;
    Record r({1, 2, 0, 3});
    r.record.entry_count = 1000;  // not even read
    EXPECT_EQ(ModifyResultRecord(&r.record, nullptr), 3);
    EXPECT_EQ(+r.record.entry_count, 1000);
    EXPECT_EQ(CheckConProc(1, nullptr), 2);
  }
  // Put back because the flags are global and would otherwise carry over into tests that run
  // later.
  conCheckFlags = 0;
}

}  // namespace
