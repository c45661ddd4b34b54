// The record manager on a real installation database: each lab file by the keys the module
// uses, positions, duplicates, the result entries rules and the statuses of failures.
#include "platform/lab_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/idle.h"
#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/records/record_file.h"
#include "host/services/padded_text.h"
#include "platform/host_core.h"
#include "platform/record_manager.h"
#include "tests/support/lab_keys.h"
#include "tests/support/scratch_installation.h"
#include "tests/support/test_database.h"

namespace {

using zelko::records::LabWriter;
using zelko::services::padded;
using zelko::services::put_padded;
using zelko::testing::IndexKey0;
using zelko::testing::IndexKey2;
using zelko::testing::RequestKey0;
using zelko::testing::ScratchInstallation;

// Takes the size from the array type and returns the whole field with its trailing blanks, since
// the fields have no terminator to stop at. Compare the result with padded(), not with the bare
// text.
template <size_t N>
std::string text_of(const char (&field)[N]) {
  return std::string(field, N);
}

// Builds the record a read is expected to return as well as the one to store. Tests compare the
// two with memcmp, so whatever is not set here must stay zero, and texts must be filled up with
// blanks: patient 7 has the id "ID7" and then blanks.
PatientRecord patient(uint32_t number, const std::string& last, const std::string& doctor) {
  PatientRecord p{};
  put_padded(p.patient_id, sizeof p.patient_id, "ID" + std::to_string(number));
  put_padded(p.last_name, sizeof p.last_name, last);
  put_padded(p.first_name, sizeof p.first_name, "Ann");
  p.middle_initial = 'Q';
  p.range_class = 3;
  p.range_subclass = 7;
  put_padded(p.doctor_code, sizeof p.doctor_code, doctor);
  p.patient_flags = PATIENT_NO_ID | PATIENT_BIRTH_OFFSET;
  p.birth_date = 123456789u;
  p.patient_number = number;
  return p;
}

// The lab number is derived from the result number, "L10" for result 10, so records of different
// results differ in more than their key. Without a doctor the code is all blanks, not zero bytes.
RequestRecord request(uint8_t kind, uint32_t patient_number, uint32_t result_number,
                      const std::string& doctor = "") {
  RequestRecord r{};
  r.patient_number = patient_number;
  r.request_flags = REQUEST_NO_LAB_NUMBER;
  r.request_kind = kind;
  put_padded(r.lab_number, sizeof r.lab_number, "L" + std::to_string(result_number));
  put_padded(r.doctor_code, sizeof r.doctor_code, doctor);
  r.result_number = result_number;
  return r;
}

ResultIndexRecord index_entry(uint8_t kind, uint32_t result, uint8_t state, uint32_t date) {
  ResultIndexRecord e{};
  e.index_kind = kind;
  e.result_number = result;
  e.index_state = state;
  e.index_date = date;
  return e;
}

// entry_count takes the count as given, but the loop stops at RESULT_MAX_ENTRIES, so a test can
// ask for 301 entries without writing past the array. The entries differ by their place: entry 299
// has procedure 300, value 299.5 and flag word 0x22B.
ResultRecord result(uint32_t number, uint16_t count) {
  ResultRecord r{};
  r.result_number = number;
  r.entry_count = count;
  for (uint16_t i = 0; i < count && i < RESULT_MAX_ENTRIES; ++i) {
    r.entries[i].proc_number = static_cast<uint16_t>(i + 1);
    r.entries[i].entry_status = ENTRY_STATUS_REPORTABLE;
    r.entries[i].value = static_cast<float>(i) + 0.5f;
    r.entries[i].flag_word = static_cast<uint16_t>(0x100 + i);
  }
  return r;
}

// A parameterized case's name: what it tries, in letters, digits and underscores.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.what;
  // GoogleTest accepts only such characters in a parameterized name and wants the names to be
  // unique, so two labels must differ in more than punctuation: "count above 300, short blob"
  // becomes "count_above_300__short_blob". The cast is needed because isalnum() is undefined for
  // negative char values.
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// The fixture gives each test a fresh installation and binds one buffer for each lab file. A call
// names an operation, a key buffer and a key number; when it succeeds, the record lands in the
// bound buffer and its key in the key buffer, and the file keeps a position for the next get-next.
// Tests store records with add() or over a second connection, read them back through these calls,
// and use run_idle_hooks() for the moment the station waits for a key and the shared snapshot
// ends.
class LabRecords : public ::testing::Test {
 protected:
  // The bound addresses point into the fixture. A test that ends the module or opens the
  // installation again has to bind once more before it reads.
  void SetUp() override {
    patient_bind(&patient_buffer);
    request_bind(&request_buffer);
    result_bind(&result_buffer);
    result_index_bind(&index_buffer);
  }

  // Stores the records in one transaction, in the order given, and that order is what the tests
  // mean by insertion order among duplicates. An ASSERT in here returns from add() alone, so the
  // test goes on after a failure; without the commit nothing would be kept.
  template <typename Record>
  void add(const std::vector<Record>& records) {
    LabWriter writer(install.db());
    ASSERT_TRUE(writer.begun()) << writer.begun().message();
    for (const Record& r : records) {
      const zelko::Status s = writer.add(r);
      ASSERT_TRUE(s) << s.message();
    }
    ASSERT_TRUE(writer.commit());
  }

  // The result numbers of a key-2 walk of the index from a date on.
  std::vector<uint32_t> walk_index(uint32_t from) {
    std::vector<uint32_t> found;
    IndexKey2 key{2, 2, from};
    // The walk ends at the first status that is not RM_OK, so a failed read looks like a short
    // list here. It is not bounded by kind or state either: entries of kind 3 follow those of kind
    // 2 whatever their date.
    for (int32_t s = result_index_call(RM_GET_GE, &key, 2); s == RM_OK;
         s = result_index_call(RM_GET_NEXT, &key, 2)) {
      // The unary plus passes a copy of the value instead of a reference to the record's field.
      found.push_back(+index_buffer.result_number);
    }
    return found;
  }

  ScratchInstallation install;
  PatientRecord patient_buffer{};
  RequestRecord request_buffer{};
  ResultRecord result_buffer{};
  ResultIndexRecord index_buffer{};
};

TEST_F(LabRecords, PatientGetEqualFillsEveryByteAndTheKey) {
  add(std::vector{patient(7, "Smith", "DR1"), patient(3, "Jones", "")});

  // The pattern fills the buffer before the read, so a byte the read does not write shows as 0xAA
  // in the memcmp below.
  std::memset(&patient_buffer, 0xAA, sizeof patient_buffer);
  uint32_t key = 7;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_OK);
  const PatientRecord expected = patient(7, "Smith", "DR1");
  EXPECT_EQ(std::memcmp(&patient_buffer, &expected, sizeof expected), 0)
      << "undefined bytes must be zero, texts blank-padded";
  EXPECT_EQ(text_of(patient_buffer.last_name), padded("Smith", 30));
  EXPECT_EQ(text_of(patient_buffer.doctor_code), padded("DR1", 8));
  EXPECT_EQ(key, 7u);

  key = 4;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_NOT_FOUND);
  EXPECT_EQ(key, 4u) << "a failed read leaves the key buffer alone";
}

TEST_F(LabRecords, PatientGreaterOrEqualThenNextInKeyOrder) {
  add(std::vector{patient(30, "C", ""), patient(10, "A", ""), patient(20, "B", "")});
  // No patient 11 exists, so greater-or-equal lands on 20 and get-next on 30. With nothing at or
  // above 31 the answer is end of file, where a get-equal would say not found.
  uint32_t key = 11;
  ASSERT_EQ(patient_call(RM_GET_GE, &key, 4), RM_OK);
  EXPECT_EQ(key, 20u) << "the key buffer holds the found record's key";
  ASSERT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_OK);
  EXPECT_EQ(+patient_buffer.patient_number, 30u);
  EXPECT_EQ(key, 30u);
  EXPECT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_END_OF_FILE);
  key = 31;
  EXPECT_EQ(patient_call(RM_GET_GE, &key, 4), RM_END_OF_FILE);
}

TEST_F(LabRecords, RequestsByKey0ComeInKeyOrderWithDuplicatesInInsertionOrder) {
  add(std::vector{request(1, 5, 10), request(1, 5, 11), request(1, 3, 12), request(2, 5, 13),
                  request(1, 5, 14), request(1, 6, 15)});
  // Patient 4 has no requests, so the walk starts at patient 5 with 10, 11 and 14, goes on to
  // patient 6 with 15 and then into kind 2 with 13. Result 12 belongs to patient 3, before the
  // start.
  RequestKey0 key{1, 4};
  std::vector<uint32_t> results;
  for (int32_t s = request_call(RM_GET_GE, &key, 0); s == RM_OK;
       s = request_call(RM_GET_NEXT, &key, 0)) {
    EXPECT_EQ(+key.kind, +request_buffer.request_kind);
    EXPECT_EQ(+key.patient, +request_buffer.patient_number);
    results.push_back(+request_buffer.result_number);
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{10, 11, 14, 15, 13}));

  key = {1, 5};
  ASSERT_EQ(request_call(RM_GET_EQUAL, &key, 0), RM_OK);
  EXPECT_EQ(+request_buffer.result_number, 10u) << "get equal finds the first duplicate";
  ASSERT_EQ(request_call(RM_GET_NEXT, &key, 0), RM_OK);
  EXPECT_EQ(+request_buffer.result_number, 11u);
}

TEST_F(LabRecords, RequestByKey4) {
  add(std::vector{request(1, 5, 10, "DOC"), request(1, 6, 20)});
  std::memset(&request_buffer, 0xAA, sizeof request_buffer);
  // Key 4 finds a request by its result number alone, without its kind or patient.
  uint32_t key = 10;
  ASSERT_EQ(request_call(RM_GET_EQUAL, &key, 4), RM_OK);
  const RequestRecord expected = request(1, 5, 10, "DOC");
  EXPECT_EQ(std::memcmp(&request_buffer, &expected, sizeof expected), 0);
  key = 11;
  EXPECT_EQ(request_call(RM_GET_EQUAL, &key, 4), RM_NOT_FOUND);
  // The failed read left 11 in the key buffer, so the start has to be set again before the
  // greater-or-equal.
  key = 10;
  ASSERT_EQ(request_call(RM_GET_GE, &key, 4), RM_OK);
  ASSERT_EQ(request_call(RM_GET_NEXT, &key, 4), RM_OK);
  EXPECT_EQ(+request_buffer.result_number, 20u);
  EXPECT_EQ(key, 20u);
}

TEST_F(LabRecords, IndexByKey2WalksDatesAndDuplicatesInInsertionOrder) {
  add(std::vector{index_entry(2, 101, 2, 5000), index_entry(2, 102, 2, 4000),
                  index_entry(2, 103, 1, 4500), index_entry(2, 104, 2, 5000),
                  index_entry(1, 105, 2, 4500), index_entry(2, 106, 2, 6000),
                  index_entry(3, 107, 2, 1000)});
  // Key 2 sorts by kind, then state, then date. From (2, 2, 4500) on, 102 is too early, 103 has
  // state 1 and 105 has kind 1. 101 and 104 share the date 5000 and come as inserted, and 107
  // comes last because of its kind 3, although its date is only 1000.
  EXPECT_EQ(walk_index(4500), (std::vector<uint32_t>{101, 104, 106, 107}));
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{102, 101, 104, 106, 107}));

  IndexKey2 key{2, 2, 4001};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);
  EXPECT_EQ(+key.kind, 2);
  EXPECT_EQ(+key.state, 2);
  EXPECT_EQ(+key.date, 5000u) << "the key buffer holds the found record's key";
}

// A walk reads its records a batch at a time: one longer than several batches brings every
// record once, in key order and duplicates in insertion order, across the batches' ends and
// across a wait of the station that ends the snapshot there.
TEST_F(LabRecords, AWalkOfManyBatchesMissesNothing) {
  // A third of the entries come before the duplicates and a third are the duplicates, so their run
  // reaches from about two thirds of a batch to about four thirds, and the first batch ends inside
  // it.
  constexpr uint32_t kEntries = 2 * zelko::records::RecordFile::kWalkBatch + 44;
  std::vector<ResultIndexRecord> entries;
  std::vector<uint32_t> expected;
  // A run of duplicates that spans a batch's end, dates below and above it inserted between.
  for (uint32_t n = 1; n <= kEntries; ++n) {
    // The expected order holds only while kEntries stays below 1000: at n = 1000 the first group's
    // date 4000 + n would reach the 5000 of the duplicates and mix with them.
    const uint32_t date = n % 3 == 0 ? 5000 : (n % 3 == 1 ? 4000 + n : 6000 + n);
    entries.push_back(index_entry(2, n, 2, date));
  }
  for (uint32_t n = 1; n <= kEntries; n += 3) expected.push_back(n);  // 4000 + n, rising
  for (uint32_t n = 3; n <= kEntries; n += 3) expected.push_back(n);  // 5000, as inserted
  for (uint32_t n = 2; n <= kEntries; n += 3) expected.push_back(n);  // 6000 + n, rising
  add(entries);
  EXPECT_EQ(walk_index(0), expected);

  std::vector<uint32_t> found;
  IndexKey2 key{2, 2, 0};
  for (int32_t s = result_index_call(RM_GET_GE, &key, 2); s == RM_OK;
       s = result_index_call(RM_GET_NEXT, &key, 2)) {
    found.push_back(+index_buffer.result_number);
    // Runs the hooks after the last record of each full batch, so the next get-next has no
    // snapshot to lean on and must find its place again from the position alone.
    if (found.size() % zelko::records::RecordFile::kWalkBatch == 0) zelko::core::run_idle_hooks();
  }
  EXPECT_EQ(found, expected);
}

// A walk by a key with duplicates, as the report walks a patient's requests: each patient's run
// in insertion order, then the first record after it or the end, whatever the run's length
// beside the batches'; and a walk that goes on past a run reads every record once.
TEST_F(LabRecords, WalksOfRunsOfDuplicatesStopAndGoOnAsTheDatabase) {
  constexpr uint32_t kRun = zelko::records::RecordFile::kDuplicatesRun;
  // The lengths lie just below, at and just above kDuplicatesRun, and past twice its size, where a
  // reader that fetches duplicates in portions could lose or repeat a record. Short runs stand at
  // both ends, so long ones are entered from a neighbour and left to one.
  const uint32_t lengths[] = {1, 2, kRun - 1, kRun, kRun + 1, 2 * kRun + 3, 3};
  constexpr uint32_t kPatients = std::size(lengths);
  std::vector<RequestRecord> requests;
  // One more than the patients, because patient numbers start at 1 and index 0 stays empty.
  std::vector<std::vector<uint32_t>> runs(kPatients + 1);
  uint32_t result = 0;
  // Inserted across the patients, so that insertion order is not the walk's.
  for (uint32_t round = 0; round < 2 * kRun + 3; ++round) {
    // Going down through the patients gives result 1 to patient 7 and result 2 to patient 6, so a
    // walk in plain insertion order would fail. The number of rounds is the longest length, which
    // lets every run reach its full size.
    for (uint32_t p = kPatients; p >= 1; --p) {
      if (round >= lengths[p - 1]) continue;
      requests.push_back(request(1, p, ++result));
      runs[p].push_back(result);
    }
  }
  add(requests);
  std::vector<uint32_t> everything;
  for (uint32_t p = 1; p <= kPatients; ++p) {
    SCOPED_TRACE("patient " + std::to_string(p));
    everything.insert(everything.end(), runs[p].begin(), runs[p].end());
    RequestKey0 key{1, p};
    std::vector<uint32_t> found;
    // Declared outside the loop because the status tells afterwards why it stopped: end of file
    // after the last patient, or RM_OK with the next patient's first record already in the buffer.
    int32_t s = request_call(RM_GET_GE, &key, 0);
    for (; s == RM_OK && request_buffer.patient_number == p;
         s = request_call(RM_GET_NEXT, &key, 0)) {
      found.push_back(+request_buffer.result_number);
    }
    EXPECT_EQ(found, runs[p]);
    if (p == kPatients) {
      EXPECT_EQ(s, RM_END_OF_FILE);
    } else {
      ASSERT_EQ(s, RM_OK);
      EXPECT_EQ(+request_buffer.result_number, runs[p + 1].front()) << "the record after the run";
      EXPECT_EQ(+key.patient, p + 1);
    }
  }
  // Starts at the first patient, at the run of exactly kDuplicatesRun records and at the one that
  // is one longer, then reads on over all later runs. The expected list is everything minus the
  // runs of the patients before the start.
  for (uint32_t from : {1u, 4u, 5u}) {
    SCOPED_TRACE("going on from patient " + std::to_string(from));
    RequestKey0 key{1, from};
    std::vector<uint32_t> found;
    for (int32_t s = request_call(RM_GET_GE, &key, 0); s == RM_OK;
         s = request_call(RM_GET_NEXT, &key, 0)) {
      found.push_back(+request_buffer.result_number);
    }
    size_t skipped = 0;
    for (uint32_t p = 1; p < from; ++p) skipped += runs[p].size();
    EXPECT_EQ(found, std::vector<uint32_t>(everything.begin() + static_cast<long>(skipped),
                                           everything.end()));
  }
  RequestKey0 key{1, kPatients + 1};
  EXPECT_EQ(request_call(RM_GET_GE, &key, 0), RM_END_OF_FILE) << "past the last run";
}

// The point reads that follow an index walk give what the database holds in the run's
// snapshot: the first of two requests of a result, a result or a patient that is not there, a
// record another station changes meanwhile as it was, and a position the next get-next goes on
// from. On a server they are answered from what the walk's batches brought along, joined or
// read ahead where most of what they refer to is read, and read alone where little is: every
// case reads the same.
struct ReadPattern {
  const char* what;
  uint32_t result_every;   // the results read: of every entry, every other, ...
  uint32_t request_every;  // the requests and their patients read
};

class PointReadsAfterAWalk : public LabRecords,
                             public ::testing::WithParamInterface<ReadPattern> {};

// Gaps are spread by division, so the loop can tell from n what must come back. Multiples of 7
// have no result, multiples of 11 no "FIRST" request, multiples of 13 a "SECOND" one, and patients
// divisible by 9 are missing. For n = 143, a multiple of both 11 and 13, "SECOND" is the only
// request.
TEST_P(PointReadsAfterAWalk, AnswerAsTheDatabaseDoes) {
  const ReadPattern& pattern = GetParam();
  constexpr uint32_t kEntries = 3 * zelko::records::RecordFile::kWalkBatch + 40;
  std::vector<ResultIndexRecord> entries;
  std::vector<ResultRecord> results;
  std::vector<RequestRecord> requests;
  std::vector<PatientRecord> patients;
  for (uint32_t n = 1; n <= kEntries; ++n) {
    entries.push_back(index_entry(2, n, 2, 1000 + n));
    if (n % 7 != 0) results.push_back(result(n, static_cast<uint16_t>(n % 5 + 1)));
    if (n % 11 != 0) requests.push_back(request(1, n % 40 + 1, n, "FIRST"));
    if (n % 13 == 0) requests.push_back(request(1, n % 40 + 2, n, "SECOND"));
  }
  for (uint32_t n = 1; n <= 41; n += 1) {
    if (n % 9 != 0) patients.push_back(patient(n, "Name" + std::to_string(n), ""));
  }
  add(entries);
  add(results);
  add(requests);
  add(patients);

  IndexKey2 key{2, 2, 0};
  uint32_t seen = 0;
  for (int32_t s = result_index_call(RM_GET_GE, &key, 2); s == RM_OK;
       s = result_index_call(RM_GET_NEXT, &key, 2)) {
    const uint32_t n = index_buffer.result_number;
    SCOPED_TRACE("result " + std::to_string(n));
    // By the third entry the walk has read, so the snapshot exists and the changes must stay
    // unseen. Result 200 was stored with 200 % 5 + 1 = 1 entry and patient 20 as "Name20"; the
    // checks below still expect those values.
    if (++seen == 3) {
      // Another station changes a result and a patient the walk has yet to read.
      auto other = install.db().open_another();
      ASSERT_TRUE(other);
      ASSERT_TRUE(
          (*other)->exec("UPDATE results SET entry_count = 9 WHERE result_number = 200;"
                         " UPDATE patients SET last_name = 'Changed' WHERE patient_number = 20"));
    }
    uint32_t number = n;
    if (n % pattern.result_every == 0) {
      const int32_t found_result = result_call(RM_GET_EQUAL, &number, 0);
      if (n % 7 == 0) {
        EXPECT_EQ(found_result, RM_NOT_FOUND);
      } else {
        ASSERT_EQ(found_result, RM_OK);
        EXPECT_EQ(+result_buffer.result_number, n);
        EXPECT_EQ(+result_buffer.entry_count, n % 5 + 1u);
        // results has no element for the multiples of 7, so the index steps back by one for each
        // of them passed: n = 8 is element 8 - 1 - 1 = 6, right after n = 6 at element 5.
        EXPECT_EQ(0, std::memcmp(&result_buffer, &results[n - 1 - n / 7], sizeof result_buffer));
      }
    }
    if (n % pattern.request_every != 0) continue;
    // The result read above was given the same variable as its key buffer, so it is set again
    // before it serves as a key of another file.
    number = n;
    const int32_t found_request = request_call(RM_GET_EQUAL, &number, 4);
    if (n % 11 == 0 && n % 13 != 0) {
      EXPECT_EQ(found_request, RM_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(found_request, RM_OK);
    EXPECT_EQ(+request_buffer.result_number, n);
    EXPECT_EQ(text_of(request_buffer.doctor_code), padded(n % 11 == 0 ? "SECOND" : "FIRST", 8))
        << "the first request of the result";
    uint32_t patient_number = request_buffer.patient_number;
    const int32_t found_patient = patient_call(RM_GET_EQUAL, &patient_number, 4);
    if (patient_number % 9 == 0) {
      EXPECT_EQ(found_patient, RM_NOT_FOUND);
    } else {
      ASSERT_EQ(found_patient, RM_OK);
      EXPECT_EQ(text_of(patient_buffer.last_name),
                padded("Name" + std::to_string(patient_number), 30))
          << "as it was when the run began";
    }
  }
  EXPECT_EQ(seen, kEntries);

  // The last patient read is the position: the next by its key follows it.
  uint32_t number = 17;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  ASSERT_EQ(patient_call(RM_GET_NEXT, &number, 4), RM_OK);
  EXPECT_EQ(+patient_buffer.patient_number, 19u) << "18 is not there";
  EXPECT_EQ(number, 19u);

  // Ends the run, so the next read takes a new snapshot and finds the count of 9 that the other
  // connection stored.
  zelko::core::run_idle_hooks();
  number = 200;
  ASSERT_EQ(result_call(RM_GET_EQUAL, &number, 0), RM_OK);
  EXPECT_EQ(+result_buffer.entry_count, 9u) << "the next run sees the change";
}

// The patterns reach from reading all that an index entry refers to down to reading very little of
// it: with 23 and 41, result 23 is the first one read and request 41 the first request. The
// expected answers do not depend on the pattern.
INSTANTIATE_TEST_SUITE_P(Records, PointReadsAfterAWalk,
                         ::testing::Values(ReadPattern{"every result and request", 1, 1},
                                           ReadPattern{"every result, few requests", 1, 37},
                                           ReadPattern{"few results, fewer requests", 23, 41},
                                           ReadPattern{"every other result, every request", 2, 1}),
                         case_name<ReadPattern>);

TEST_F(LabRecords, IndexByKey0) {
  add(std::vector{index_entry(2, 101, 2, 5000), index_entry(2, 102, 2, 4000),
                  index_entry(2, 102, 1, 4100)});
  std::memset(&index_buffer, 0xAA, sizeof index_buffer);
  // The fields are the kind, the result number, two zeros that match the fields index_entry()
  // leaves at zero, and the state. Result 102 has an entry in state 1 and one in state 2; the last
  // field picks the one dated 4000.
  IndexKey0 key{2, 102, 0, 0, 2};
  ASSERT_EQ(result_index_call(RM_GET_EQUAL, &key, 0), RM_OK);
  const ResultIndexRecord expected = index_entry(2, 102, 2, 4000);
  EXPECT_EQ(std::memcmp(&index_buffer, &expected, sizeof expected), 0);

  key = {2, 102, 0, 0, 3};
  EXPECT_EQ(result_index_call(RM_GET_EQUAL, &key, 0), RM_NOT_FOUND);
  // State 0 does not exist for result 102, so greater-or-equal moves on to state 1 and writes that
  // state into the key buffer.
  key = {2, 102, 0, 0, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 0), RM_OK);
  EXPECT_EQ(+index_buffer.index_date, 4100u) << "state 1 sorts before state 2";
  EXPECT_EQ(+key.state, 1);
}

// A get-equal by a key of several fields read again in the same run (the printing reads a
// result's index entry for each row that prints it) answers as the run's snapshot does, found
// or not, and leaves the position on what it gave; the next run reads afresh.
TEST_F(LabRecords, PointReadsByAKeyOfSeveralFieldsReadAgainAnswerAsTheSnapshot) {
  add(std::vector{index_entry(2, 102, 2, 4000), index_entry(2, 103, 2, 4200),
                  index_entry(2, 102, 2, 4500)});
  // Two entries share this key, dated 4000 and 4500, and the first one inserted is the answer.
  // This read and the failed one below both come before the other connection's changes, so the
  // loop repeats them against a database that would now answer differently.
  IndexKey0 key{2, 102, 0, 0, 2};
  ASSERT_EQ(result_index_call(RM_GET_EQUAL, &key, 0), RM_OK);
  EXPECT_EQ(+index_buffer.index_date, 4000u);
  IndexKey0 absent{2, 104, 0, 0, 2};
  EXPECT_EQ(result_index_call(RM_GET_EQUAL, &absent, 0), RM_NOT_FOUND);

  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->exec(
      "UPDATE result_index SET index_date = 4400 WHERE index_date = 4000;"
      " INSERT INTO result_index (index_kind, result_number, index_state, index_date)"
      " VALUES (2, 104, 2, 4600)"));
  // The second pass repeats the first after the position has moved on to result 103, so a repeated
  // answer has to bring back the position along with the record.
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    ASSERT_EQ(result_index_call(RM_GET_EQUAL, &absent, 0), RM_NOT_FOUND);
    ASSERT_EQ(result_index_call(RM_GET_EQUAL, &key, 0), RM_OK);
    EXPECT_EQ(+index_buffer.index_date, 4000u) << "as it was when the run began";
    ASSERT_EQ(result_index_call(RM_GET_NEXT, &key, 0), RM_OK);
    EXPECT_EQ(+index_buffer.index_date, 4500u) << "the next duplicate";
    ASSERT_EQ(result_index_call(RM_GET_NEXT, &key, 0), RM_OK);
    EXPECT_EQ(+key.result, 103u);
    // The last get-next wrote the key of result 103 into the buffer; without this the second pass
    // would look for the wrong entry.
    key = {2, 102, 0, 0, 2};
  }

  zelko::core::run_idle_hooks();
  ASSERT_EQ(result_index_call(RM_GET_EQUAL, &key, 0), RM_OK);
  EXPECT_EQ(+index_buffer.index_date, 4400u);
  ASSERT_EQ(result_index_call(RM_GET_EQUAL, &absent, 0), RM_OK);
  EXPECT_EQ(+index_buffer.index_date, 4600u);
}

TEST_F(LabRecords, WalkKeepsItsPlaceAcrossReadsOfOtherFiles) {
  std::vector<ResultIndexRecord> entries;
  std::vector<ResultRecord> results;
  std::vector<RequestRecord> requests;
  std::vector<PatientRecord> patients;
  for (uint32_t n = 1; n <= 50; ++n) {
    // Only seven dates for 50 entries, so the walk has to keep its place inside runs of duplicates
    // and not just between dates.
    entries.push_back(index_entry(2, n, 2, 1000 + n % 7));
    results.push_back(result(n, static_cast<uint16_t>(n % 4)));
    requests.push_back(request(1, 1000 + n, n));
    patients.push_back(patient(1000 + n, "P" + std::to_string(n), ""));
  }
  add(entries);
  add(results);
  add(requests);
  add(patients);

  // The same walk without other reads in between is the reference for the interleaved one.
  const std::vector<uint32_t> alone = walk_index(0);
  ASSERT_EQ(alone.size(), 50u);

  std::vector<uint32_t> interleaved;
  IndexKey2 key{2, 2, 0};
  for (int32_t s = result_index_call(RM_GET_GE, &key, 2); s == RM_OK;
       s = result_index_call(RM_GET_NEXT, &key, 2)) {
    uint32_t number = index_buffer.result_number;
    interleaved.push_back(number);
    // Each file has a position of its own: reads of results, requests and patients must not move
    // the one in the index. The missing patient 9999 makes sure that a failed read does not do it
    // either.
    ASSERT_EQ(result_call(RM_GET_EQUAL, &number, 0), RM_OK);
    EXPECT_EQ(+result_buffer.entry_count, number % 4);
    ASSERT_EQ(request_call(RM_GET_EQUAL, &number, 4), RM_OK);
    uint32_t patient_number = request_buffer.patient_number;
    ASSERT_EQ(patient_call(RM_GET_EQUAL, &patient_number, 4), RM_OK);
    EXPECT_EQ(+patient_buffer.patient_number, 1000 + number);
    uint32_t missing = 9999;
    EXPECT_EQ(patient_call(RM_GET_EQUAL, &missing, 4), RM_NOT_FOUND);
  }
  EXPECT_EQ(interleaved, alone);
}

TEST_F(LabRecords, NextFollowsTheLastRecordReadWhicheverKeyFoundIt) {
  add(std::vector{index_entry(2, 1, 2, 100), index_entry(2, 2, 2, 200), index_entry(2, 3, 2, 300),
                  index_entry(2, 4, 2, 400)});
  IndexKey2 key2{2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key2, 2), RM_OK);
  EXPECT_EQ(+index_buffer.result_number, 1u);

  // A read of the same file by another key moves its one position.
  IndexKey0 key0{2, 3, 0, 0, 2};
  ASSERT_EQ(result_index_call(RM_GET_EQUAL, &key0, 0), RM_OK);
  // Key 2 had found entry 1, but the read by key 0 put the file's position on entry 3, so get-next
  // brings 4 and not 2.
  ASSERT_EQ(result_index_call(RM_GET_NEXT, &key2, 2), RM_OK);
  EXPECT_EQ(+index_buffer.result_number, 4u);
  EXPECT_EQ(result_index_call(RM_GET_NEXT, &key2, 2), RM_END_OF_FILE);

  // A failed read does not.
  key2 = {2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key2, 2), RM_OK);
  key0 = {2, 77, 0, 0, 2};
  EXPECT_EQ(result_index_call(RM_GET_EQUAL, &key0, 0), RM_NOT_FOUND);
  ASSERT_EQ(result_index_call(RM_GET_NEXT, &key2, 2), RM_OK);
  EXPECT_EQ(+index_buffer.result_number, 2u);
}

TEST_F(LabRecords, WalkSeesRowsCommittedByTheHostAfterItsPosition) {
  add(std::vector{index_entry(2, 1, 2, 100), index_entry(2, 2, 2, 200)});
  IndexKey2 key{2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);
  // These rows go in through the installation's own database, not over a second connection, so the
  // open walk sees them. Entry 3, dated 150, lies after the position at 100 and comes next; entry
  // 4, dated 50, lies before it and is passed over.
  add(std::vector{index_entry(2, 3, 2, 150), index_entry(2, 4, 2, 50)});
  std::vector<uint32_t> rest;
  while (result_index_call(RM_GET_NEXT, &key, 2) == RM_OK)
    rest.push_back(+index_buffer.result_number);
  EXPECT_EQ(rest, (std::vector<uint32_t>{3, 2}));
}

TEST_F(LabRecords, WalkInProgressDoesNotHoldUpWriters) {
  add(std::vector{index_entry(2, 1, 2, 100), index_entry(2, 2, 2, 200)});
  IndexKey2 key{2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);

  // Another station's process writes while the walk is open; then this process writes too.
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  // Each insert is a write of its own that must go through while the walk is open, first from a
  // second connection and then from the walk's own. If the walk held a lock, one of them would be
  // refused.
  ASSERT_TRUE(zelko::records::insert_record(**other, index_entry(2, 3, 2, 300)));
  ASSERT_TRUE(zelko::records::insert_record(install.db(), index_entry(2, 4, 2, 400)));

  ASSERT_EQ(result_index_call(RM_GET_NEXT, &key, 2), RM_OK);
  EXPECT_EQ(+index_buffer.result_number, 2u);
}

// The reads between two waits for the user are one run: they share the snapshot their first
// read took, whatever another process commits meanwhile, and a walk abandoned early holds
// nothing more than that. Once the station waits for a key, the next read sees everything.
TEST_F(LabRecords, ReadsShareOneSnapshotUntilTheStationWaits) {
  add(std::vector{request(1, 5, 10), request(1, 5, 11), request(1, 6, 12)});
  add(std::vector{index_entry(2, 1, 2, 100), index_entry(2, 3, 2, 300)});
  add(std::vector{patient(5, "Before", "")});
  // A walk the caller stops early, as the report's request walk does at the next patient.
  RequestKey0 key{1, 5};
  ASSERT_EQ(request_call(RM_GET_GE, &key, 0), RM_OK);
  ASSERT_EQ(request_call(RM_GET_NEXT, &key, 0), RM_OK);

  // Another station's importer adds and changes records meanwhile.
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  ASSERT_TRUE(
      (*other)->exec("INSERT INTO result_index (index_kind, result_number, index_state, index_date)"
                     " VALUES (2, 2, 2, 200);"
                     " UPDATE patients SET last_name = 'After' WHERE patient_number = 5"));
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{1, 3})) << "a new walk of the same run";
  uint32_t number = 5;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  EXPECT_EQ(text_of(patient_buffer.last_name), padded("Before", 30)) << "a point read too";
  ASSERT_EQ(request_call(RM_GET_NEXT, &key, 0), RM_OK) << "the old walk goes on from its place";
  EXPECT_EQ(+request_buffer.result_number, 12u);

  // Stands for the station waiting for a key. The snapshot ends here, and the same walk and
  // patient read now show the new index entry and the changed name.
  zelko::core::run_idle_hooks();
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  EXPECT_EQ(text_of(patient_buffer.last_name), padded("After", 30));
}

// The snapshot is the first read's: what was committed before it is all there, what is
// committed after it is not, until the module's end.
TEST_F(LabRecords, TheSnapshotBeginsAtTheFirstRead) {
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  const char* insert =
      "INSERT INTO result_index (index_kind, result_number, index_state, index_date)"
      " VALUES (2, ?1, 2, 100)";
  // Each entry is committed at once over the second connection. An ASSERT in the lambda returns
  // from the lambda only.
  auto add_entry = [&](uint32_t result) {
    auto s = (*other)->prepare(insert);
    ASSERT_TRUE(s);
    s->bind(1, result);
    ASSERT_TRUE(s->run());
  };
  add_entry(1);
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{1}));
  add_entry(2);
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{1}));
  // Ending the module ends the snapshot but also drops the bound buffers, so the index has to be
  // bound again before the last walk.
  EXPECT_EQ(host_end_module(), 0);
  result_index_bind(&index_buffer);
  EXPECT_EQ(walk_index(0), (std::vector<uint32_t>{1, 2}));
}

// A read that fails is a failure, never the end of the records or a key not there.
TEST_F(LabRecords, AFailingReadIsNeverAnEndOfFile) {
  add(std::vector{index_entry(2, 1, 2, 100), index_entry(2, 2, 2, 200), index_entry(2, 3, 2, 300)});
  add(std::vector{patient(1, "A", "")});
  struct Case {
    const char* what;
    uint64_t nth;
  } cases[] = {{"the walk's first read", 1}, {"a get-next in the middle", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zelko::db::arm_fault({.nth = c.nth, .sql_contains = "FROM result_index"});
    IndexKey2 key{2, 2, 0};
    // The loop keeps the last status, which must be the I/O error. A caller that was given end of
    // file instead would take a list cut short for a complete one.
    int32_t status = result_index_call(RM_GET_GE, &key, 2);
    while (status == RM_OK) status = result_index_call(RM_GET_NEXT, &key, 2);
    EXPECT_EQ(status, RM_IO_ERROR);
    EXPECT_EQ(zelko::db::faults_fired(), 1u);
    zelko::db::disarm_faults();
  }
  // Without sticky the fault is used up by one read, so the same call succeeds at once when
  // repeated. A failed point read must not come back as RM_NOT_FOUND, which would say that patient
  // 1 does not exist.
  zelko::db::arm_fault({.sql_contains = "FROM patients"});
  uint32_t number = 1;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_IO_ERROR);
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK) << "the fault was for one read";
  zelko::db::disarm_faults();
}

// The report reads a result's request, then that request's patient; on a server the patient
// comes joined to the request's read. Either way the patient's read answers as the database
// does in the run's snapshot, found or not there, and a joined read that fails fails as the
// request's read and leaves nothing held for the patient.
TEST_F(LabRecords, APatientReadAfterItsRequestAnswersAsTheDatabase) {
  add(std::vector{request(1, 5, 10), request(1, 6, 11), request(1, 7, 12)});
  add(std::vector{patient(5, "Five", ""), patient(6, "Six", "")});
  // Does the two reads in the report's order and turns each outcome into a text of its own, so one
  // comparison tells a failed request, a missing patient and a failed patient read apart. The
  // request's patient number is the key of the second read.
  auto patient_of = [this](uint32_t result_number) -> std::string {
    if (request_call(RM_GET_EQUAL, &result_number, 4) != RM_OK) return "<request failed>";
    uint32_t number = request_buffer.patient_number;
    const int32_t status = patient_call(RM_GET_EQUAL, &number, 4);
    if (status == RM_NOT_FOUND) return "<none>";
    if (status != RM_OK || patient_buffer.patient_number != number) return "<failed>";
    return text_of(patient_buffer.last_name);
  };
  EXPECT_EQ(patient_of(10), padded("Five", 30));
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  // Patient 7 is added only after the first read fixed the snapshot, so request 12 must still find
  // none, and patient 6 must keep the name "Six".
  ASSERT_TRUE(
      (*other)->exec("UPDATE patients SET last_name = 'Changed' WHERE patient_number = 6;"
                     " INSERT INTO patients (patient_number) VALUES (7)"));
  EXPECT_EQ(patient_of(11), padded("Six", 30)) << "as it was when the run began";
  EXPECT_EQ(patient_of(12), "<none>");

  zelko::core::run_idle_hooks();
  // The statement that reads a request differs by backend: joined to patients on a server, from
  // requests alone on SQLite. The fault has to match the text that is really run, or it would
  // never fire.
  const bool server = install.db().backend() != zelko::db::Backend::kSqlite;
  zelko::db::arm_fault({.sql_contains = server ? " JOIN patients " : "FROM requests "});
  EXPECT_EQ(patient_of(11), "<request failed>");
  EXPECT_EQ(zelko::db::faults_fired(), 1u);
  zelko::db::disarm_faults();
  uint32_t number = 6;
  // Reads the patient directly after the failed request. Anything kept from that failure would
  // show here as an error, a missing patient or the old name.
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  EXPECT_EQ(text_of(patient_buffer.last_name), padded("Changed", 30));
  EXPECT_EQ(patient_of(11), padded("Changed", 30));
}

TEST_F(LabRecords, ResultEntriesRoundTrip) {
  // The counts are the smallest and largest allowed and their neighbours. The 1000 added keeps the
  // number of the empty result from being 0, which the writer refuses. The whole record is
  // compared, so entries beyond the count must be zero.
  for (uint16_t count : {0, 1, 299, 300}) {
    SCOPED_TRACE(count);
    const uint32_t number = 1000u + count;
    ASSERT_TRUE(zelko::records::insert_record(install.db(), result(number, count)));
    std::memset(&result_buffer, 0xAA, sizeof result_buffer);
    uint32_t key = number;
    ASSERT_EQ(result_call(RM_GET_EQUAL, &key, 0), RM_OK);
    const ResultRecord expected = result(number, count);
    EXPECT_EQ(std::memcmp(&result_buffer, &expected, sizeof expected), 0);
  }
}

TEST_F(LabRecords, WriterRefusesBadRecordsAndKeepsNothingUncommitted) {
  // The helper fills only 300 entries but states 301, and the writer goes by the stated count. The
  // refusals name the file and the record, and the tests hold them to the exact text.
  auto s = zelko::records::insert_record(install.db(), result(5, 301));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "results: result 5 has 301 entries; a result holds at most 300");
  s = zelko::records::insert_record(install.db(), result(0, 1));
  EXPECT_EQ(s.message(), "results: result number 0 is not allowed");
  s = zelko::records::insert_record(install.db(), patient(0, "X", ""));
  EXPECT_EQ(s.message(), "patients: patient number 0 is not allowed");
  ASSERT_TRUE(zelko::records::insert_record(install.db(), patient(4, "X", "")));
  s = zelko::records::insert_record(install.db(), patient(4, "Y", ""));
  EXPECT_EQ(s.message(), "patients: patient 4 is already in the file");

  {
    // The writer goes out of scope without a commit, so the patient and the result it had accepted
    // must both be gone.
    LabWriter writer(install.db());
    ASSERT_TRUE(writer.add(patient(8, "Gone", "")));
    ASSERT_TRUE(writer.add(result(8, 2)));
  }
  uint32_t key = 8;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_NOT_FOUND);
  EXPECT_EQ(result_call(RM_GET_EQUAL, &key, 0), RM_NOT_FOUND);

  LabWriter writer(install.db());
  // put() replaces the stored patient 4, where an insert of the same number was refused above.
  ASSERT_TRUE(writer.put(patient(4, "Renamed", "")));
  ASSERT_TRUE(writer.commit());
  key = 4;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_OK);
  EXPECT_EQ(text_of(patient_buffer.last_name), padded("Renamed", 30));
}

// Rows written by something other than the writer, with blobs and counts that disagree.
struct DamagedResult {
  const char* what;
  int64_t stored_count;
  size_t blob_bytes;
  uint16_t read_count;
  size_t bytes_copied;  // of the entries area
};

class DamagedResults : public LabRecords, public ::testing::WithParamInterface<DamagedResult> {};

TEST_P(DamagedResults, AreReadSafely) {
  const DamagedResult& c = GetParam();
  std::vector<uint8_t> blob(c.blob_bytes);
  // The bytes run from 1 to 251 and are never 0, so copied bytes cannot be mistaken for the zero
  // filling behind them. The pattern repeats after 251 bytes, which is no multiple of the 15 of an
  // entry, so a copy shifted by an entry shows.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i % 251 + 1);
  ASSERT_TRUE(zelko::testing::without_value_checks(install.db(), "results"));
  // Inserted with plain SQL because LabWriter would refuse a count above 300. The table's own
  // checks are lifted first, so that the row can be stored at all.
  auto stmt = install.db().prepare(
      "INSERT INTO results (result_number, entry_count, entries) VALUES (9, ?1, ?2)");
  ASSERT_TRUE(stmt);
  stmt->bind(1, c.stored_count).bind_blob(2, blob.data(), blob.size());
  ASSERT_TRUE(stmt->run());

  // The guard lies directly behind the record. With a blob of 5250 or 10000 bytes, a copy that
  // went by the blob's size instead of the 4500 bytes of the entries area would overwrite it.
  struct Guarded {
    ResultRecord record;
    uint8_t guard[64];
  } buffer;
  std::memset(&buffer, 0xAA, sizeof buffer);
  result_bind(&buffer.record);
  uint32_t key = 9;
  ASSERT_EQ(result_call(RM_GET_EQUAL, &key, 0), RM_OK);
  EXPECT_EQ(+buffer.record.result_number, 9u);
  EXPECT_EQ(+buffer.record.entry_count, c.read_count);
  const uint8_t* entries = reinterpret_cast<const uint8_t*>(buffer.record.entries);
  for (size_t i = 0; i < sizeof buffer.record.entries; ++i) {
    const uint8_t expected = i < c.bytes_copied ? blob[i] : 0;
    ASSERT_EQ(entries[i], expected) << "entries byte " << i;
  }
  for (uint8_t g : buffer.guard) ASSERT_EQ(g, 0xAA) << "nothing is written past the record";
  // The local buffer is about to go out of scope, so the binding goes back to the fixture's buffer
  // and no pointer to it stays behind.
  result_bind(&result_buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Results, DamagedResults,
    ::testing::Values(DamagedResult{"blob longer than the count", 5, 150, 5, 75},
                      DamagedResult{"blob shorter than the count", 10, 52, 10, 52},
                      DamagedResult{"count above 300", 350, 350 * 15, 300, 4500},
                      DamagedResult{"count above 300, short blob", 400, 60, 300, 60},
                      DamagedResult{"negative count", -3, 30, 0, 0},
                      DamagedResult{"no entries at all", 0, 0, 0, 0},
                      DamagedResult{"huge blob, no count", 0, 10000, 0, 0}),
    case_name<DamagedResult>);

TEST_F(LabRecords, FailuresHaveNonzeroStatuses) {
  add(std::vector{patient(1, "A", "")});
  uint32_t key = 1;
  // Nothing has been read yet, so there is no record for get-next to follow. The calls after it
  // each get one argument wrong: the key number, the operation, the key buffer, and RM_OPEN, which
  // is not accepted here. Only then is the buffer taken away.
  EXPECT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_NO_POSITION);
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 0), RM_BAD_KEY);
  EXPECT_EQ(patient_call(3, &key, 4), RM_BAD_OPERATION);
  EXPECT_EQ(patient_call(RM_GET_EQUAL, nullptr, 4), RM_BAD_KEY);
  EXPECT_EQ(patient_call(RM_OPEN, &key, 4), RM_BAD_OPERATION);
  patient_bind(nullptr);
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_NO_BUFFER);
}

TEST_F(LabRecords, ModuleEndUnbindsItsBuffers) {
  add(std::vector{patient(1, "A", ""), patient(2, "B", "")});
  uint32_t key = 1;
  ASSERT_EQ(patient_call(RM_GET_GE, &key, 4), RM_OK);
  EXPECT_EQ(host_end_module(), 0);
  // The missing buffer is reported first. Only after binding again does get-next show that the
  // position from before the module's end is gone as well.
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_NO_BUFFER);
  patient_bind(&patient_buffer);
  EXPECT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_NO_POSITION);
}

TEST_F(LabRecords, NewInstallationDropsBindingsAndPositions) {
  add(std::vector{patient(1, "A", ""), patient(2, "B", "")});
  uint32_t key = 1;
  ASSERT_EQ(patient_call(RM_GET_GE, &key, 4), RM_OK);
  // Opens the scratch installation again. Its records stay, as the read of patient 2 below shows,
  // but bindings and positions belonged to the earlier opening.
  install.open();
  EXPECT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_NO_BUFFER);
  patient_bind(&patient_buffer);
  EXPECT_EQ(patient_call(RM_GET_NEXT, &key, 4), RM_NO_POSITION);
  key = 2;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_OK);

  // With no current installation a bound buffer does not help: the answer is RM_NOT_OPEN. The
  // buffer is bound again first, so that a missing one cannot be the reason for the failure.
  zelko::db::set_current_installation(nullptr);
  patient_bind(&patient_buffer);
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &key, 4), RM_NOT_OPEN);
}

}  // namespace
