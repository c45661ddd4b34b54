// Get-equals made while a walk of another file is open step on from the last one found when
// the key lies just ahead: whatever the order of the keys, each finds exactly what a point read
// finds, and none keeps a snapshot alive once no walk holds one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/records/lab_writer.h"
#include "host/records/record_files.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::records::LabWriter;
using zelko::testing::ScratchInstallation;

#pragma pack(push, 1)
struct IndexKey2 {
  uint8_t kind;
  uint8_t state;
  uint32_t date;
};
#pragma pack(pop)

ResultRecord result(uint32_t number) {
  ResultRecord r{};
  r.result_number = number;
  r.entry_count = static_cast<uint16_t>(1 + number % 3);
  for (uint16_t i = 0; i < r.entry_count; ++i) {
    r.entries[i].proc_number = static_cast<uint16_t>(number * 10 + i);
    r.entries[i].flag_word = static_cast<uint16_t>(number);
  }
  return r;
}

RequestRecord request(uint32_t patient, uint32_t result_number, char lab) {
  RequestRecord r{};
  r.patient_number = patient;
  r.request_kind = 1;
  std::memset(r.lab_number, ' ', sizeof r.lab_number);
  r.lab_number[0] = lab;
  std::memset(r.doctor_code, ' ', sizeof r.doctor_code);
  r.result_number = result_number;
  return r;
}

// What one get-equal gave: its status and, when found, the record's bytes.
struct Read {
  int32_t status;
  std::vector<unsigned char> bytes;
  bool operator==(const Read&) const = default;
};

class OnwardReads : public ::testing::Test {
 protected:
  void SetUp() override {
    result_bind(&result_buffer);
    request_bind(&request_buffer);
    result_index_bind(&index_buffer);
    LabWriter writer(install.db());
    ASSERT_TRUE(writer.begun());
    // Results 1 to 40 but every seventh; requests by result, two for result 12.
    for (uint32_t n = 1; n <= 40; ++n) {
      if (n % 7 == 0) continue;
      ASSERT_TRUE(writer.add(result(n)));
      ASSERT_TRUE(writer.add(request(100 + n, n, 'A')));
      if (n == 12) {
        ASSERT_TRUE(writer.add(request(200, n, 'B')));
      }
    }
    for (uint32_t n = 1; n <= 3; ++n) {
      ResultIndexRecord e{};
      e.index_kind = 2;
      e.index_state = 2;
      e.result_number = n;
      e.index_date = 1000 + n;
      ASSERT_TRUE(writer.add(e));
    }
    ASSERT_TRUE(writer.commit());
  }

  Read read_result(uint32_t number) {
    std::memset(&result_buffer, 0xAA, sizeof result_buffer);
    uint32_t key = number;
    Read r{result_call(RM_GET_EQUAL, &key, 0), {}};
    if (r.status == RM_OK) {
      const auto* b = reinterpret_cast<const unsigned char*>(&result_buffer);
      r.bytes.assign(b, b + sizeof result_buffer);
    }
    return r;
  }

  Read read_request(uint32_t result_number) {
    std::memset(&request_buffer, 0xAA, sizeof request_buffer);
    uint32_t key = result_number;
    Read r{request_call(RM_GET_EQUAL, &key, 4), {}};
    if (r.status == RM_OK) {
      const auto* b = reinterpret_cast<const unsigned char*>(&request_buffer);
      r.bytes.assign(b, b + sizeof request_buffer);
    }
    return r;
  }

  void start_walk() {
    IndexKey2 key{2, 2, 0};
    ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);
  }

  ScratchInstallation install;
  ResultRecord result_buffer{};
  RequestRecord request_buffer{};
  ResultIndexRecord index_buffer{};
};

TEST_F(OnwardReads, EveryOrderOfKeysFindsWhatPointReadsFind) {
  // Next ones, missing ones, the same twice, a few ahead, far ahead, back, past the end.
  const std::vector<uint32_t> keys = {1,  2,  3, 5,  6,  7,  8,  8,  9,  13,  14, 15,
                                      20, 19, 3, 28, 29, 33, 39, 40, 41, 100, 4,  5};
  std::vector<Read> alone;
  for (uint32_t k : keys) alone.push_back(read_result(k));
  ASSERT_EQ(alone[0].status, RM_OK);
  ASSERT_EQ(alone[5].status, RM_NOT_FOUND) << "7 is missing";

  start_walk();
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(read_result(keys[i]), alone[i]) << "key " << keys[i] << " at " << i;
  }
}

TEST_F(OnwardReads, ADuplicateKeyGivesItsFirstRecordWhenSteppedOnTo) {
  const std::vector<uint32_t> keys = {10, 11, 12, 12, 13, 12, 9, 12};
  std::vector<Read> alone;
  for (uint32_t k : keys) alone.push_back(read_request(k));
  ASSERT_EQ(alone[2].status, RM_OK);
  EXPECT_EQ(request_buffer.lab_number[0], 'A') << "the first inserted of result 12";

  start_walk();
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(read_request(keys[i]), alone[i]) << "key " << keys[i] << " at " << i;
  }
}

TEST_F(OnwardReads, NoSnapshotOutlivesTheWalks) {
  auto other = zelko::db::Database::open(install.database_path(), false);
  ASSERT_TRUE(other);
  auto insert = [&](uint32_t number) {
    ASSERT_TRUE(
        (*other)->exec("INSERT INTO results (result_number, entry_count, entries)"
                       " VALUES (" +
                       std::to_string(number) + ", 0, x'')"));
  };

  start_walk();
  ASSERT_EQ(read_result(5).status, RM_OK);
  insert(7);
  EXPECT_EQ(read_result(7).status, RM_NOT_FOUND) << "the walk's snapshot is shared";

  // The walk runs out: the next read, of any file, sees what was written since, though a
  // get-equal of another file was kept stepping with the walk.
  ASSERT_EQ(read_request(6).status, RM_OK);
  IndexKey2 key{};
  while (result_index_call(RM_GET_NEXT, &key, 2) == RM_OK) {
  }
  insert(14);
  EXPECT_EQ(read_result(14).status, RM_OK);

  // A walk left open ends its snapshot at refresh(), and so does the get-equal kept with it.
  start_walk();
  ASSERT_EQ(read_result(15).status, RM_OK);
  insert(21);
  zelko::records::refresh();
  EXPECT_EQ(read_result(21).status, RM_OK);
}

}  // namespace
