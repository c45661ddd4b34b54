// A connection the server ends (a restart, a failover): the call that meets it fails, and so
// does every later one on that connection; a read is never taken for the end of the records.
// Registered only where the tests have a server (tests/CMakeLists.txt).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/idle.h"
#include "host/records/lab_writer.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/lab_keys.h"
#include "tests/support/scratch_installation.h"
#include "tests/support/test_database.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

class ServerConnectionLost : public ::testing::Test {
 protected:
  void SetUp() override {
    records::LabWriter writer(install.db());
    for (uint32_t n = 1; n <= 3; ++n) {
      PatientRecord p{};
      p.patient_number = n;
      ASSERT_TRUE(writer.add(p));
      ResultIndexRecord e{};
      e.index_kind = 2;
      e.index_state = 2;
      e.result_number = 10 + n;
      e.index_date = 1000 * n;
      ASSERT_TRUE(writer.add(e));
    }
    ASSERT_TRUE(writer.commit());
    patient_bind(&patient);
    result_index_bind(&entry);
  }

  ScratchInstallation install;
  PatientRecord patient{};
  ResultIndexRecord entry{};
};

TEST_F(ServerConnectionLost, TheRecordManagersReadsFailAndNoneIsAnEnd) {
  uint32_t number = 2;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  IndexKey2 key{2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);
  core::run_idle_hooks();  // the station waits: the run's snapshot ends, the position stays

  const Status ended = end_other_connections(install.db());
  ASSERT_TRUE(ended) << ended.message();
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_IO_ERROR);
  EXPECT_EQ(result_index_call(RM_GET_NEXT, &key, 2), RM_IO_ERROR) << "the walk goes on from there";
  key = {2, 2, 0};
  EXPECT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_IO_ERROR);
  number = 99;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_IO_ERROR) << "not a record not found";
}

TEST_F(ServerConnectionLost, EveryCallOnTheConnectionFailsAndSaysWhy) {
  auto other = install.db().open_another();
  ASSERT_TRUE(other) << other.message();
  ASSERT_TRUE(end_other_connections(install.db()));

  auto s = (*other)->prepare("SELECT patient_number FROM patients ORDER BY patient_number");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->step());
  EXPECT_FALSE(s->error().is_ok());
  EXPECT_THAT(s->error().message(), HasSubstr("connection"));
  db::Database::Transaction tx(**other);
  EXPECT_FALSE(tx.begun());
  EXPECT_FALSE((*other)->exec("DELETE FROM patients"));
  EXPECT_FALSE(s->step()) << "and again";
  EXPECT_FALSE(s->error().is_ok());

  auto rows = install.db().prepare("SELECT count(*) FROM patients");
  ASSERT_TRUE(rows && rows->step());
  EXPECT_EQ(rows->column_int(0), 3) << "the connection that ended the others goes on";
}

}  // namespace
}  // namespace zelko::testing
