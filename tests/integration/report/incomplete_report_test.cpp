// A report run that ends before its end says so: ESC, or a record read that fails, leaves the
// incomplete line as the report's last line, and only the user's own screen is shown such a
// report; a failed read is never taken for the end of the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

#include "host/db/database.h"
#include "platform/report_file.h"
#include "tests/integration/report/potassium_lab.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kReadFailed = 0x80007538u;

class IncompleteReportTest : public PotassiumLabTest {
 protected:
  void SetUp() override {
    PotassiumLabTest::SetUp();
    Site("Ward printer");
  }
  void TearDown() override { db::disarm_faults(); }

  static std::string IncompleteEnd() {
    return "\n" + std::string(REPORT_INCOMPLETE_LINE) + "\n<NP>\n";
  }

  // A read of the table's records that fails: the nth from the run's start.
  static void FailRead(const std::string& table, uint64_t nth, bool sticky = false) {
    db::arm_fault({.nth = nth, .sql_contains = "FROM " + table + " ", .sticky = sticky});
  }
  // The nth read that brings the table's records joined to a walk's (on a server).
  static void FailJoined(const std::string& table, uint64_t nth, bool sticky = false) {
    db::arm_fault({.nth = nth, .sql_contains = " JOIN " + table + " ", .sticky = sticky});
  }

  void ExpectNothingHandedOn(const Outcome& out) {
    EXPECT_TRUE(out.files.empty()) << "the partial file is deleted";
    EXPECT_TRUE(out.jobs.empty());
    EXPECT_FALSE(out.shown.has_value());
  }
};

// The keyboard is read on every tenth record: the first key is dropped, ESC on the eleventh
// record ends the scan with ten patients found. They go to the user's screen, and the report
// says it is incomplete.
TEST_F(IncompleteReportTest, EscapeDuringTheScanEndsWithTheIncompleteLine) {
  AddPatients(15);
  const Outcome out = Run({.site = "Ward printer"}, {'x', KEY_ESC});
  EXPECT_EQ(out.report, "<FS>" + Page(kTitle, 1) + Blocks(1, 10) + IncompleteEnd());
  ASSERT_TRUE(out.shown.has_value());
  EXPECT_TRUE(out.jobs.empty());
  EXPECT_TRUE(out.errors.empty()) << "ESC is the user's own doing";
}

// 22 rows: the scan polls at records 0, 10 and 20, the printing at rows 8 and 18, when the
// first page (18 patients of three lines) has just ended. The incomplete line then begins a
// page of its own, under its heading.
TEST_F(IncompleteReportTest, EscapeAtAPageBreakPutsTheLineOnANewPage) {
  AddPatients(22);
  const Outcome out = Run({}, {'a', 'b', 'c', 'd', KEY_ESC});
  EXPECT_EQ(out.report, "<FS>" + Page(kTitle, 1) + Blocks(1, 18) + "<NP>\n" + Page(kTitle, 2) +
                            IncompleteEnd());
}

TEST_F(IncompleteReportTest, AWholeReportHasNoIncompleteLine) {
  AddPatients(3);
  const Outcome out = Run({});
  EXPECT_EQ(out.report, "<FS>" + Page(kTitle, 1) + Blocks(1, 3) + "<NP>\n");
  EXPECT_TRUE(out.errors.empty());
}

// Each read the run makes, failing: the run stops there with message 6 and one error-log entry
// naming the file, the status and the key; a printer is sent nothing, and nothing is left.
// Three patients: the scan reads the index, then each flagged result, its request and its
// patient; the printing reads each row's patient, walks its requests, and reads each result and
// its index entry again.
TEST_F(IncompleteReportTest, AFailedReadEndsTheRunAndSendsNothing) {
  struct Case {
    const char* what;
    const char* table;
    uint64_t nth;
    const char* logged;
    bool joined = false;  // the table's records come joined to a walk's
  };
  // On a server the record manager reads ahead: the index walk's batches (the first date's
  // entries and the one after them, then the rest) bring their results joined, and their
  // requests and patients in one read each, and a row's request walk its results joined. A walk
  // that fails with what it joins fails as the walk; a read ahead that fails fails the first point
  // read it was to answer.
  const Case read_ahead[] = {
      {"the index walk's first read", "result_index", 1,
       "Read of result index failed with status 2; the run stopped"},
      {"the results joined to the index walk", "results", 1,
       "Read of result index failed with status 2; the run stopped", true},
      {"the requests read ahead in the scan", "requests", 1,
       "Read of requests (result 11) failed with status 2; the run stopped"},
      {"the patients read ahead in the scan", "patients", 1,
       "Read of patients (patient 1) failed with status 2; the run stopped"},
      {"a row's request walk", "requests", 6,
       "Read of requests (patient 1) failed with status 2; the run stopped"},
      {"a result's index entry", "result_index", 6,
       "Read of result index (result 11) failed with status 2; the run stopped"},
  };
  const Case one_by_one[] = {
      {"the index walk's first read", "result_index", 1,
       "Read of result index failed with status 2; the run stopped"},
      {"the index walk, going on", "result_index", 2,
       "Read of result index failed with status 2; the run stopped"},
      {"a result in the scan", "results", 2,
       "Read of results (result 12) failed with status 2; the run stopped"},
      {"a request in the scan", "requests", 2,
       "Read of requests (result 12) failed with status 2; the run stopped"},
      {"a patient in the scan", "patients", 3,
       "Read of patients (patient 3) failed with status 2; the run stopped"},
      {"a row's patient", "patients", 5,
       "Read of patients (patient 2) failed with status 2; the run stopped"},
      {"a row's request walk", "requests", 6,
       "Read of requests (patient 2) failed with status 2; the run stopped"},
      {"a result printed", "results", 6,
       "Read of results (result 13) failed with status 2; the run stopped"},
      {"a result's index entry", "result_index", 6,
       "Read of result index (result 12) failed with status 2; the run stopped"},
  };
  AddPatients(3);
  const std::span<const Case> cases =
      lab().db().backend() == db::Backend::kSqlite ? std::span<const Case>(one_by_one) : read_ahead;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.joined) {
      FailJoined(c.table, c.nth);
    } else {
      FailRead(c.table, c.nth);
    }
    const Outcome out = Run({.site = "Ward printer"});
    EXPECT_EQ(db::faults_fired(), 1u);
    db::disarm_faults();
    EXPECT_THAT(out.screen, HasSubstr(Message(6)));
    ExpectNothingHandedOn(out);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].code, kReadFailed);
    EXPECT_EQ(out.errors[0].text, c.logged);
    EXPECT_EQ(out.errors[0].source, std::string(lab().context()->names->module_name));
    Check(lab().db().exec("DELETE FROM error_log"));
  }
}

// On the user's own screen a failed read shows what was found before it, with the incomplete
// line: in the scan, the patients found so far; in the printing, the rows printed so far.
TEST_F(IncompleteReportTest, AFailedReadShowsTheUsersScreenWhatCameBefore) {
  AddPatients(3);
  FailRead("result_index", 3);  // the scan's third record
  Outcome out = Run({});
  EXPECT_EQ(out.report, "<FS>" + Page(kTitle, 1) + Blocks(1, 2) + IncompleteEnd());
  ASSERT_TRUE(out.shown.has_value()) << "the display site is shown the partial report";
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].text, "Read of result index failed with status 2; the run stopped");
  db::disarm_faults();
  for (const fs::path& file : out.files) fs::remove(file);
  Check(lab().db().exec("DELETE FROM error_log"));

  // Row 2's request walk; on a server the scan reads the requests of its two index batches
  // ahead first.
  FailRead("requests", lab().db().backend() == db::Backend::kSqlite ? 6 : 7);
  out = Run({});
  EXPECT_EQ(out.report, "<FS>" + Page(kTitle, 1) + Blocks(1, 1) + IncompleteEnd());
  ASSERT_TRUE(out.shown.has_value());
}

// A failure before anything was found is no "nothing matched", and a database gone bad that
// lets nothing be printed shows nothing: message 6 both times.
TEST_F(IncompleteReportTest, AFailedReadWithNothingToShowSaysNotMade) {
  AddPatients(3);
  FailRead("result_index", 1);
  Outcome out = Run({});
  EXPECT_THAT(out.screen, HasSubstr(Message(6)));
  EXPECT_THAT(out.screen, Not(HasSubstr(Message(15))));
  ExpectNothingHandedOn(out);
  db::disarm_faults();
  Check(lab().db().exec("DELETE FROM error_log"));

  if (lab().db().backend() == db::Backend::kSqlite) {
    FailRead("results", 2, /*sticky=*/true);
  } else {
    FailJoined("results", 2, /*sticky=*/true);  // the first row's request walk on
  }
  out = Run({});
  EXPECT_THAT(out.screen, HasSubstr(Message(6)));
  ExpectNothingHandedOn(out);
  EXPECT_EQ(out.errors.size(), 1u) << "only the first failure of a run is logged";
  // Read one by one, several records meet the bad database; read ahead, the one read that
  // failed answers for all the records it was to bring.
  EXPECT_GE(db::faults_fired(), lab().db().backend() == db::Backend::kSqlite ? 2u : 1u);
}

}  // namespace
}  // namespace zelko::testing
