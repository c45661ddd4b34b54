// A connection the server ends (a restart, a failover): the call that meets it fails, and so
// does every later one inside its transaction or the run's snapshot; a read is never taken for
// the end of the records. The next call outside them connects again, and the work goes on.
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

TEST_F(ServerConnectionLost, TheRunsReadsFailNoneIsAnEndAndTheNextRunGoesOn) {
  uint32_t number = 2;
  ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  IndexKey2 key{2, 2, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, &key, 2), RM_OK);
  EXPECT_EQ(uint32_t{entry.result_number}, 11u);  // a packed field, copied

  // In the middle of the run: its snapshot is gone with the connection. (What a walk fetched
  // before is still served.)
  const Status ended = end_other_connections(install.db());
  ASSERT_TRUE(ended) << ended.message();
  number = 3;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_IO_ERROR);
  number = 99;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_IO_ERROR) << "not a record not found";

  // The station waits for a key: the run is over, and the next connects again.
  core::run_idle_hooks();
  number = 3;
  EXPECT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_OK);
  EXPECT_EQ(uint32_t{patient.patient_number}, 3u);
  EXPECT_EQ(result_index_call(RM_GET_NEXT, &key, 2), RM_OK) << "the walk goes on from there";
  EXPECT_EQ(uint32_t{entry.result_number}, 12u);
}

TEST_F(ServerConnectionLost, ATransactionFailsWholeAndTheNextCallConnectsAgain) {
  auto other = install.db().open_another();
  ASSERT_TRUE(other) << other.message();
  db::Database& db = **other;
  {
    db::Database::Transaction tx(db);
    ASSERT_TRUE(tx.begun());
    ASSERT_TRUE(db.exec("DELETE FROM patients WHERE patient_number = 1"));
    ASSERT_TRUE(end_other_connections(install.db()));
    const Status lost = db.exec("DELETE FROM patients WHERE patient_number = 2");
    EXPECT_THAT(lost.message(), HasSubstr("connection to the database server"));
    EXPECT_TRUE(db.connection_lost());
    auto s = db.prepare("SELECT count(*) FROM patients");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->step()) << "no new connection inside the transaction";
    EXPECT_FALSE(s->error().is_ok());
    EXPECT_FALSE(tx.commit());
  }
  auto rows = install.db().prepare("SELECT count(*) FROM patients");
  ASSERT_TRUE(rows && rows->step());
  EXPECT_EQ(rows->column_int(0), 3) << "nothing of the transaction stayed";
  rows->reset();

  // A statement prepared before the loss runs on the new connection.
  auto count = db.prepare("SELECT count(*) FROM patients WHERE patient_number > ?1");
  ASSERT_TRUE(count);
  count->bind(1, int64_t{0});
  ASSERT_TRUE(count->step()) << count->error().message();
  EXPECT_EQ(count->column_int(0), 3);
  count->reset();
  ASSERT_TRUE(end_other_connections(install.db()));
  count->bind(1, int64_t{1});
  ASSERT_TRUE(count->step()) << "a read that met the loss is read again on a new connection: "
                             << count->error().message();
  EXPECT_EQ(count->column_int(0), 2);
  count->reset();
  EXPECT_FALSE(db.connection_lost());

  // A write that meets the loss is not sent again: it fails, and the next one is made.
  ASSERT_TRUE(end_other_connections(install.db()));
  EXPECT_FALSE(db.exec("DELETE FROM patients WHERE patient_number = 3"));
  EXPECT_TRUE(db.exec("DELETE FROM patients WHERE patient_number = 3"));
  db::Database::Transaction tx(db);
  ASSERT_TRUE(tx.begun());
  ASSERT_TRUE(db.exec("DELETE FROM patients WHERE patient_number = 2"));
  ASSERT_TRUE(tx.commit());
  ASSERT_TRUE(rows->step());
  EXPECT_EQ(rows->column_int(0), 1);
}

}  // namespace
}  // namespace zelko::testing
