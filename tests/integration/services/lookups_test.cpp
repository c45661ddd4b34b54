// The stores' look-ups on a real installation database: a key that is not there is an answer
// (not found, in words that name the key), and a read that fails is a fault, never not found,
// so that no caller takes a failing disk for a missing site, doctor or technologist.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "host/services/sites.h"
#include "host/services/sites_store.h"
#include "host/services/technologists.h"
#include "host/spool/spool_queue.h"
#include "tests/support/scratch_installation.h"

namespace zelko {
namespace {

struct LookUp {
  const char* name;
  std::function<Status()> run;
  std::string missing;    // the message of not found
  bool reads_every_time;  // false: served from a snapshot once read, so no read fault reaches it
};

template <typename T>
Status status_of(const Result<T>& result) {
  return result ? Status::ok() : result.status();
}

std::vector<LookUp> look_ups(db::Database& db) {
  return {
      {"site by name", [] { return status_of(services::find_site("Ward 9")); },
       "no site is named \"Ward 9\"", true},
      {"site by unique id", [] { return status_of(services::find_site(uint32_t{4711})); },
       "no site has unique id 4711", true},
      {"doctor by code", [] { return status_of(services::find_docloc("NOBODY")); },
       "no doctor or location has code \"NOBODY\"", true},
      {"doctor by source", [] { return status_of(services::find_docloc_by_source("DOC^9")); },
       "no doctor or location has source identifier \"DOC^9\"", true},
      {"technologist", [&db] { return status_of(services::find_technologist(db, "ZZ")); },
       "no technologist has the code \"ZZ\"", true},
      {"spool job to queue again", [&db] { return spool::requeue_job(db, 99, 1000); },
       "there is no spool job 99", true},
      {"procedure by number", [] { return status_of(services::find_procedure(999)); },
       "procedure 999 is not in the catalogue", false},
      {"procedure by code", [] { return status_of(services::find_procedure_by_code("NOPE")); },
       "no procedure has the code \"NOPE\"", false},
      {"answer by code", [] { return status_of(services::find_answer_by_code("A0")); },
       "no answer has the code \"A0\"", false},
  };
}

TEST(LookUps, AKeyThatIsNotThereIsNotFoundInWordsThatNameIt) {
  testing::ScratchInstallation inst;
  for (const LookUp& l : look_ups(inst.db())) {
    SCOPED_TRACE(l.name);
    const Status s = l.run();
    EXPECT_TRUE(s.is_not_found()) << zelko::kind_name(s.kind()) << ": " << s.message();
    EXPECT_EQ(s.message(), l.missing);
  }
}

TEST(LookUps, AReadThatFailsIsItsFaultNeverNotFound) {
  testing::ScratchInstallation inst;
  for (const StatusKind kind : {StatusKind::kIoError, StatusKind::kBusy, StatusKind::kCorrupt}) {
    for (const LookUp& l : look_ups(inst.db())) {
      if (!l.reads_every_time) continue;
      SCOPED_TRACE(std::string(l.name) + ", " + std::string(zelko::kind_name(kind)));
      db::arm_fault({.error = "the read failed", .kind = kind, .sticky = true});
      const Status s = l.run();
      db::disarm_faults();
      EXPECT_EQ(s.kind(), kind) << s.message();
      EXPECT_EQ(s.message(), "database: the read failed");
    }
  }
}

}  // namespace
}  // namespace zelko
