// A small benchmark lab: its records are consistent with how the report reads them, the same
// seed makes the same lab, and the module's report finds exactly what the benchmark's direct
// and streaming baselines find, so that the benchmark compares equal work.
#include "tools/bench_lab/bench_lab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/integration/report/report_fixture.h"
#include "tools/bench_lab/baseline_reads.h"
#include "tools/bench_lab/bench_catalogue.h"
#include "tools/hl7/abnormal_flags.h"

namespace zelko::testing {
namespace {

using bench_lab::BenchLab;
using bench_lab::BenchLabOptions;
using ::testing::HasSubstr;

// Sizes the thresholds below: 6000 entries give 300 patients, and an abnormal share of 2 to 6
// percent means between 120 and 360 results.
constexpr uint64_t kEntries = 6000;
// Bits 6 to 11, 14 and 15. The critical mask below is bits 6 and 11, a subset, so a critical entry
// also counts as abnormal.
constexpr uint16_t kAbnormalMask = 0xCFC0;
constexpr uint16_t kCriticalMask = 0x0840;
// Bits that a generated entry may carry besides the abnormal ones: comments and trends.
constexpr uint16_t kOtherBits = 0x0001 | hl7::FLAG_UP | hl7::FLAG_DOWN;

// Takes no database: it fills the installation of the TestInstallation in scope, which must
// therefore be made first. A failed fill is recorded as a test failure and gives an empty
// BenchLab, so the caller carries on with zero counts.
BenchLab Fill(const BenchLabOptions& options) {
  auto made = bench_lab::fill_bench_lab(options);
  if (!made) ADD_FAILURE() << made.message();
  return made ? made.value() : BenchLab{};
}

// Runs a query that yields one number. A failure gives -1, which equals no row count; -1 would
// satisfy an upper bound such as EXPECT_LE, and there the recorded failure is what fails the test.
int64_t Count(db::Database& db, const std::string& sql) {
  auto s = db.prepare(sql);
  if (!s || !s->step()) {
    ADD_FAILURE() << sql;
    return -1;
  }
  return s->column_int(0);
}

// The fields of a stored entry that the checks need; bytes 10 to 14 of its 15 are not kept.
struct Entry {
  uint16_t proc;
  uint8_t status, value_state;
  float value;
  uint16_t flags;
};

// Splits a results blob into its 15-byte entries. Fields are copied one by one because the entries
// are packed: the second starts at byte 15, where a float or a uint16_t is not aligned. A trailing
// part shorter than 15 bytes is dropped, so 31 bytes give two entries; callers compare the size
// with entry_count to notice a wrong length.
std::vector<Entry> Entries(std::string_view blob) {
  std::vector<Entry> entries;
  for (size_t at = 0; at + 15 <= blob.size(); at += 15) {
    Entry e;
    std::memcpy(&e.proc, blob.data() + at, 2);
    e.status = static_cast<uint8_t>(blob[at + 2]);
    e.value_state = static_cast<uint8_t>(blob[at + 3]);
    std::memcpy(&e.value, blob.data() + at + 4, 4);
    std::memcpy(&e.flags, blob.data() + at + 8, 2);
    entries.push_back(e);
  }
  return entries;
}

TEST(BenchLab, RecordsAreWhatTheReportReads) {
  TestInstallation lab;
  const BenchLab made = Fill({.entries = kEntries});
  db::Database& db = lab.db();
  // The year is the half-open span from year_start up to but not including year_end, so its last
  // second belongs to it and the next midnight does not.
  const uint32_t year_start = core::clock_from_civil(bench_lab::kDefaultYear, 1, 1);
  const uint32_t year_end = core::clock_from_civil(bench_lab::kDefaultYear + 1, 1, 1);

  EXPECT_EQ(made.entries, kEntries);
  EXPECT_EQ(made.patients, kEntries / 20);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM patients"), static_cast<int64_t>(made.patients));
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM doclocs"),
            static_cast<int64_t>(made.doctors + made.locations));
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM sites WHERE name = 'Bench Printer Confidential'"
                  " AND flags = 134217728 AND site_type = 1"),
            1);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM sites WHERE name = 'Bench Printer' AND flags = 0"), 1);

  // Every index entry is one the scan walks, dated in the year. Results are numbered as their
  // specimens arrive and dated when they were taken, at most six hours before: by date the
  // numbers come roughly, not exactly, in order.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM result_index WHERE index_kind = 2 AND"
                  " index_state = 2 AND key_word_2 = 0 AND key_word_3 = 0"),
            static_cast<int64_t>(kEntries));
  EXPECT_EQ(
      Count(db, "SELECT COUNT(*) FROM result_index WHERE index_date < " +
                    std::to_string(year_start) + " OR index_date >= " + std::to_string(year_end)),
      0);
  // Equal numbers let the next two checks step through results in number order by joining on
  // index_id.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM result_index WHERE result_number <> index_id"), 0);
  // More than 600 neighbouring pairs must run backwards in date; a lab numbered strictly by date
  // would fail here.
  EXPECT_GT(Count(db,
                  "SELECT COUNT(*) FROM result_index a JOIN result_index b"
                  " ON b.index_id = a.index_id + 1 WHERE b.index_date < a.index_date"),
            static_cast<int64_t>(kEntries / 10));
  // Compares each entry with the 200 after it, about 1.2 million pairs instead of the 18 million
  // of a full join. A later number may be dated at most 21600 seconds earlier.
  EXPECT_LE(Count(db,
                  "SELECT MAX(a.index_date - b.index_date) FROM result_index a JOIN result_index b"
                  " ON b.index_id > a.index_id AND b.index_id <= a.index_id + 200"),
            6 * 3600);
  // Each entry has its result and one request of kind 1, whose patient exists.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM result_index i"
                  " JOIN results r ON r.result_number = i.result_number"
                  " JOIN requests q ON q.result_number = i.result_number"
                  " JOIN patients p ON p.patient_number = q.patient_number"
                  " WHERE i.index_kind = 2 AND q.request_kind = 1"),
            static_cast<int64_t>(kEntries));
  // Two requests sharing a lab number would pull the distinct count below one per entry.
  EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT lab_number) FROM requests"),
            static_cast<int64_t>(kEntries));
  // Doctor codes are blank or in the directory, in whatever case the records hold them.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM (SELECT doctor_code FROM patients UNION ALL"
                  " SELECT doctor_code FROM requests) AS codes WHERE doctor_code <> '' AND"
                  " lower(doctor_code) NOT IN (SELECT lower(code) FROM doclocs)"),
            0);
  // These four counts keep the lab varied: without blank codes and codes holding lower-case
  // letters, the directory check above would pass without having tried either.
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM requests WHERE doctor_code = ''"), 0);
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM patients WHERE doctor_code = ''"), 0);
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM requests WHERE doctor_code <> upper(doctor_code)"), 0);
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM patients WHERE (patient_flags & 1) <> 0"), 0);

  // Recounts from the stored blobs what fill_bench_lab reported, so that its totals are checked
  // against the records and not against themselves.
  auto results = db.prepare("SELECT entry_count, entries FROM results");
  ASSERT_TRUE(results.is_ok());
  uint64_t entries = 0, abnormal = 0, critical = 0, confidential = 0, results_read = 0;
  while (results->step()) {
    const std::vector<Entry> list = Entries(results->column_blob(1));
    ASSERT_EQ(static_cast<int64_t>(list.size()), results->column_int(0));
    ASSERT_GE(list.size(), 1u);
    ++results_read;
    entries += list.size();
    // The three marks belong to the whole result: one with three abnormal entries still adds 1 to
    // the abnormal count.
    bool any_abnormal = false, any_critical = false, any_confidential = false;
    for (const Entry& e : list) {
      const bench_lab::BenchProcedure* p = bench_lab::find_bench_procedure(e.proc);
      ASSERT_NE(p, nullptr) << e.proc;
      // A bit outside the two masks would be one that a generated entry must not carry.
      EXPECT_EQ(e.flags & ~(kAbnormalMask | kOtherBits), 0) << e.flags;
      if (p->type == PROC_TYPE_PANEL) {
        // Of the two bits tested, the one worth 4 must be set and the one worth 2 clear; the other
        // bits of value_state are free.
        EXPECT_EQ(e.value_state & 6, 4) << "a panel's own entry has no value";
        EXPECT_EQ(e.flags, 0);
        // A panel makes its result confidential as soon as one member is, even when the panel's
        // own procedure is not marked so.
        for (uint16_t m : bench_lab::bench_panel_members(e.proc)) {
          if (bench_lab::find_bench_procedure(m)->confidential) any_confidential = true;
        }
      }
      if (p->confidential) any_confidential = true;
      if (e.flags & kAbnormalMask) any_abnormal = true;
      if (e.flags & kCriticalMask) any_critical = true;
    }
    abnormal += any_abnormal;
    critical += any_critical;
    confidential += any_confidential;
  }
  EXPECT_EQ(results_read, kEntries);
  EXPECT_EQ(entries, made.result_entries);
  EXPECT_EQ(abnormal, made.abnormal_results);
  EXPECT_EQ(critical, made.critical_results);
  EXPECT_EQ(confidential, made.confidential_results);
  // About 8 entries a result, a few percent abnormal and a tenth of those critical.
  EXPECT_GT(entries, kEntries * 7);
  EXPECT_LT(entries, kEntries * 10);
  // With 6000 entries the bounds are 120 and 360 abnormal results; the critical ones must lie
  // between a twentieth and a fifth of the abnormal count actually found.
  EXPECT_GT(abnormal, kEntries * 2 / 100);
  EXPECT_LT(abnormal, kEntries * 6 / 100);
  EXPECT_GT(critical, abnormal / 20);
  EXPECT_LT(critical, abnormal / 5);
  EXPECT_GT(confidential, kEntries / 50);
}

// Every row of every lab table, as text.
std::string Contents(db::Database& db) {
  std::ostringstream out;
  // Each table comes with the columns to sort by, since SQL promises no row order without ORDER BY
  // and equal labs could then give different text.
  struct Table {
    const char* name;
    const char* order;
  };
  for (const Table& table :
       {Table{"patients", "patient_number"}, Table{"requests", "request_id"},
        Table{"results", "result_number"}, Table{"result_index", "index_id"},
        Table{"doclocs", "code"}, Table{"procedures", "proc_number"},
        Table{"proc_ranges", "range_id"}, Table{"panel_members", "panel, position"},
        Table{"answers", "answer_number"}}) {
    auto s = db.prepare(std::string("SELECT * FROM ") + table.name + " ORDER BY " + table.order);
    if (!s) {
      ADD_FAILURE() << s.message();
      continue;
    }
    while (s->step()) {
      // The bar after each column keeps neighbouring values apart: \"ab\", \"c\" and \"a\", \"bc\"
      // would otherwise both read abc.
      for (int c = 0; c < s->column_count(); ++c) out << s->column_blob(c) << '|';
      out << '\n';
    }
  }
  return out.str();
}

TEST(BenchLab, TheSameSeedMakesTheSameLab) {
  std::vector<std::string> labs;
  for (uint64_t seed : {uint64_t{7}, uint64_t{7}, uint64_t{8}}) {
    // Made inside the loop, so each fill starts from a new installation and the previous one is
    // gone before it.
    TestInstallation lab;
    Fill({.entries = 2000, .seed = seed});
    labs.push_back(Contents(lab.db()));
  }
  EXPECT_EQ(labs[0], labs[1]);
  // Catches a fill that ignores its seed, which the equality above would let through.
  EXPECT_NE(labs[0], labs[2]);
}

TEST(BenchLab, RefusesSizesItCannotMake) {
  TestInstallation lab;
  // The sizes just outside the accepted range on either side: none, and one more than the maximum.
  for (uint64_t entries : {uint64_t{0}, bench_lab::kMaxEntries + 1}) {
    auto made = bench_lab::fill_bench_lab({.entries = entries});
    ASSERT_FALSE(made.is_ok());
    EXPECT_THAT(made.message(), HasSubstr(std::to_string(entries)));
  }
  // A refused size must leave no index entries behind.
  EXPECT_EQ(Count(lab.db(), "SELECT COUNT(*) FROM result_index"), 0);
}

TEST(BenchLab, StampFileReadsBack) {
  BenchLab lab;
  lab.options = {.entries = 1234, .seed = 99, .year = 2024};
  lab.entries = 1234;
  lab.patients = 61;
  lab.doctors = 10;
  lab.locations = 2;
  lab.result_entries = 10000;
  lab.abnormal_results = 50;
  lab.critical_results = 5;
  lab.confidential_results = 100;
  lab.seconds = 1.5;
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("zelko-stamp-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before read_stamp opens it.
  std::ofstream(dir / bench_lab::kStampFile) << bench_lab::stamp_text(lab);
  const std::optional<BenchLab> read = bench_lab::read_stamp(dir);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->format, bench_lab::kFormatVersion);
  EXPECT_EQ(read->entries, 1234u);
  EXPECT_EQ(read->options.seed, 99u);
  EXPECT_EQ(read->options.year, 2024);
  EXPECT_EQ(read->patients, 61u);
  EXPECT_EQ(read->critical_results, 5u);
  EXPECT_DOUBLE_EQ(read->seconds, 1.5);

  // Opening the file again truncates it, so this malformed line is its whole content; after
  // remove_all the same call meets a missing file, and both give no stamp.
  std::ofstream(dir / bench_lab::kStampFile) << "entries = many\n";
  EXPECT_FALSE(bench_lab::read_stamp(dir).has_value());
  fs::remove_all(dir);
  EXPECT_FALSE(bench_lab::read_stamp(dir).has_value());
}

// The lines of a report as Visible() shows them: patient lines and result lines of its body.
struct BodyLines {
  uint64_t patients = 0, results = 0;
};

// Sorts lines by how they begin: blank lines, markup, rules and headings are skipped, four leading
// blanks mean a result, and whatever is left counts as a patient. A new kind of heading in the
// report must be added to the skipped ones, or it raises the patient count.
BodyLines CountBody(const std::string& visible) {
  BodyLines n;
  std::istringstream in(visible);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, so it works as a starts-with
    // test.
    if (line.empty() || line[0] == '<' || line.rfind("---", 0) == 0 ||
        line.rfind("Date : ", 0) == 0 || line.rfind("Critical Results Report for", 0) == 0 ||
        line.rfind("Abnormal Results Report for", 0) == 0) {
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      ++n.results;
    } else {
      ++n.patients;
    }
  }
  return n;
}

class BenchLabReportTest : public ReportTest {
 protected:
  void SetUp() override { lab_made_ = Fill({.entries = kEntries}); }

  struct Compared {
    Outcome report;
    bench_lab::BaselineResult direct, stream;
  };

  // Runs the report, then both baselines over the same period. The report learns of
  // confidentiality only through its site, the baselines only through confidential_allowed, so the
  // caller must pass a matching pair.
  Compared RunBoth(bool critical, const char* site, bool confidential_allowed) {
    Compared c;
    // The dates are written out here and in the query below; they must cover the year the lab was
    // filled for, or the scanned counts fall short of kEntries.
    c.report = Run({.start = "01/01/25", .end = "12/31/25", .critical = critical, .site = site});
    // Files and spool jobs are cleared after each run, because ExpectSameWork wants exactly one
    // job and a test calls RunBoth several times.
    for (const fs::path& file : c.report.files) fs::remove(file);
    (void)lab().db().exec("DELETE FROM spool_jobs");

    auto db = lab().db().open_another();
    EXPECT_TRUE(db.is_ok());
    // ASSERT macros return void and cannot be used in a function with a result, so the failure is
    // recorded above and the function leaves here by hand.
    if (!db) return c;
    bench_lab::ReportQuery query;
    query.critical = critical;
    query.confidential_allowed = confidential_allowed;
    query.start = core::clock_from_civil(2025, 1, 1);
    // Midnight of 31 December plus 86399 seconds is 23:59:59, the last second of the year.
    query.end = core::clock_from_civil(2025, 12, 31) + 86399;
    auto direct = bench_lab::direct_report_reads(**db, query);
    auto stream = bench_lab::streaming_report_rows(**db, query);
    EXPECT_TRUE(direct.is_ok()) << direct.message();
    EXPECT_TRUE(stream.is_ok()) << stream.message();
    if (direct) c.direct = direct.value();
    if (stream) c.stream = stream.value();
    return c;
  }

  // An ASSERT here leaves only this function; the calling test goes on to its next comparison.
  void ExpectSameWork(const Compared& c) {
    ASSERT_EQ(c.report.jobs.size(), 1u) << c.report.screen;
    EXPECT_THAT(c.report.screen, HasSubstr(Message(2)));
    EXPECT_TRUE(c.report.errors.empty());
    EXPECT_EQ(c.report.scanned, std::to_string(kEntries));
    EXPECT_EQ(c.direct.scanned, kEntries);
    EXPECT_EQ(c.report.printed, std::to_string(c.direct.rows.size()));
    // Compares the rows themselves, so equal counts of different rows do not pass.
    EXPECT_EQ(c.stream.rows, c.direct.rows);
    const BodyLines body = CountBody(c.report.report);
    EXPECT_EQ(body.patients, c.direct.requests);
    EXPECT_EQ(body.results, c.direct.lines);
    // Guards against agreement on nothing: empty results would satisfy the equalities above.
    EXPECT_GT(c.direct.rows.size(), 10u);
  }

  BenchLab lab_made_;
};

TEST_F(BenchLabReportTest, TheReportAndTheBaselinesFindTheSameRowsAndLines) {
  const Compared critical = RunBoth(true, bench_lab::kConfidentialPrinter, true);
  ExpectSameWork(critical);
  const Compared filtered = RunBoth(true, bench_lab::kRestrictedPrinter, false);
  ExpectSameWork(filtered);
  const Compared abnormal = RunBoth(false, bench_lab::kConfidentialPrinter, true);
  ExpectSameWork(abnormal);
  const Compared abnormal_filtered = RunBoth(false, bench_lab::kRestrictedPrinter, false);
  ExpectSameWork(abnormal_filtered);

  // The filter matters on this lab: some abnormal results are confidential ones only.
  EXPECT_LT(abnormal_filtered.direct.lines, abnormal.direct.lines);
  // Not strict, unlike the abnormal case: critical results are few, and the filter may find none
  // to remove.
  EXPECT_LE(filtered.direct.lines, critical.direct.lines);
  EXPECT_GT(abnormal.direct.rows.size(), critical.direct.rows.size());
}

}  // namespace
}  // namespace zelko::testing
