// Writing the laboratory's record files, for the host's own code: importers, demo and
// benchmark data, tests. The module never writes. Records go in from the same structs the
// module reads, inside one transaction: nothing is kept unless commit() succeeds.
#pragma once

#include <memory>

#include "host/core/status.h"
#include "host/db/database.h"
#include "platform/lab_records.h"

namespace zelko::records {

class LabWriter {
 public:
  // Begins the transaction; begun() tells whether it could.
  explicit LabWriter(db::Database& db);
  ~LabWriter();  // rolls back what was not committed
  LabWriter(const LabWriter&) = delete;
  LabWriter& operator=(const LabWriter&) = delete;

  const Status& begun() const;

  // Adds a record. Refuses a patient or result number of 0, one already in its file, and a
  // result of more than 300 entries. Text fields end at their first NUL.
  Status add(const PatientRecord& patient);
  Status add(const RequestRecord& request);
  Status add(const ResultRecord& result);
  Status add(const ResultIndexRecord& entry);
  // Adds the patient or result, or replaces the one with the same number.
  Status put(const PatientRecord& patient);
  Status put(const ResultRecord& result);

  // Keeps everything added. The station's record files see it from their next read on.
  Status commit();

 private:
  struct Statements;
  db::Database& db_;
  db::Database::Transaction tx_;
  std::unique_ptr<Statements> statements_;
};

// One record in a transaction of its own.
Status insert_record(db::Database& db, const PatientRecord& patient);
Status insert_record(db::Database& db, const RequestRecord& request);
Status insert_record(db::Database& db, const ResultRecord& result);
Status insert_record(db::Database& db, const ResultIndexRecord& entry);

}  // namespace zelko::records
