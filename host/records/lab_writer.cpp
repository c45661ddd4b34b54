/*
 * Stores the laboratory's record structs as table rows, all inside one transaction that the writer
 * opens when it is constructed. An add or put first makes sure the transaction began, checks the
 * numbers of a patient or result, and then goes through write(), where insert_sql() builds the
 * text from the file's definition and bind_record() fills the parameters in the same column order.
 * A refused or failed record is reported only through its Status, so the caller decides whether to
 * go on. The insert_record() functions wrap a single add and its commit.
 */
#include "host/records/lab_writer.h"

#include <string>

#include "host/records/lab_files.h"
#include "host/records/record_codec.h"
#include "host/records/record_files.h"

namespace zelko::records {
namespace {

// An insert of every column; one that replaces takes the place of the record with its key (the
// file's row id, which put() files have as their only unique key).
std::string insert_sql(const FileDef& file, bool replace) {
  // For a table t with columns a and b, where a is the rowid column, the text is INSERT INTO t (a,
  // b) VALUES (?1, ?2), and a replacing insert ends with ON CONFLICT (a) DO UPDATE SET b =
  // excluded.b.
  std::string columns, values, updates;
  int n = 0;
  auto add = [&](const char* column) {
    columns += (n ? ", " : "") + std::string(column);
    values += (n ? ", ?" : "?") + std::to_string(n + 1);
    // The conflict was found on this column, so it already holds the right value; the others are
    // assigned from excluded, SQL's name for the row the insert tried to add.
    if (std::string_view(column) != file.rowid) {
      updates += (updates.empty() ? "" : ", ") + std::string(column) + " = excluded." + column;
    }
    ++n;
  };
  for (const FieldDef& field : file.fields) {
    // A field without a column gets no parameter number. bind_record() skips fields by the type
    // kBlank instead, so a definition must leave the column null for exactly those fields, or the
    // values shift to the wrong parameters.
    if (field.column) add(field.column);
  }
  if (file.blob) add(file.blob->column);
  std::string sql =
      std::string("INSERT INTO ") + file.table + " (" + columns + ") VALUES (" + values + ")";
  if (replace) sql += std::string(" ON CONFLICT (") + file.rowid + ") DO UPDATE SET " + updates;
  return sql;
}

}  // namespace

// The connection's own, prepared once for all its writers: a live feed's batch holds one message
// or a few, and preparing six inserts again would cost it as much as its records.
struct LabWriter::Statements {
  // Each pointer stays null until write() first needs it, so a writer that adds only requests
  // never asks for the other statements.
  db::Statement *patient = nullptr, *request = nullptr, *result = nullptr, *index = nullptr,
                *put_patient = nullptr, *put_result = nullptr;
};

LabWriter::LabWriter(db::Database& db) : db_(db), tx_(db) {}

LabWriter::~LabWriter() = default;

const Status& LabWriter::begun() const { return tx_.begun(); }

namespace {

// Fills the caller's pointer on first use, so later records of the same kind skip building the
// SQL. The record is read through the file's offsets as untyped bytes: file must describe the very
// struct that record points to.
Status write(db::Database& db, db::Statement*& statement, const FileDef& file, bool replace,
             const void* record) {
  if (!statement) {
    auto cached = db.cached(insert_sql(file, replace));
    if (!cached) return cached.status();
    statement = *cached;
  }
  bind_record(file, static_cast<const uint8_t*>(record), *statement);
  return statement->run();
}

Status check_patient(const PatientRecord& p) {
  if (p.patient_number == 0) return Status::invalid("patients: patient number 0 is not allowed");
  return Status::ok();
}

Status check_result(const ResultRecord& r) {
  if (r.result_number == 0) return Status::invalid("results: result number 0 is not allowed");
  // bind_record() cuts the items at the definition's limit but binds the count as given, so a
  // larger count has to be stopped here to keep the two in step.
  if (r.entry_count > RESULT_MAX_ENTRIES) {
    return Status::invalid("results: result " + std::to_string(r.result_number) + " has " +
                           std::to_string(r.entry_count) + " entries; a result holds at most " +
                           std::to_string(RESULT_MAX_ENTRIES));
  }
  return Status::ok();
}

}  // namespace

Status LabWriter::add(const PatientRecord& patient) {
  if (!tx_.begun()) return tx_.begun();
  if (Status s = check_patient(patient); !s) return s;
  if (!statements_) statements_ = std::make_unique<Statements>();
  Status s = write(db_, statements_->patient, kPatientsFile, false, &patient);
  // A plain insert meets a conflict when the number is taken; the message names the patient, which
  // the statement's own status need not do.
  if (s.is_conflict()) {
    return Status::conflict("patients: patient " + std::to_string(patient.patient_number) +
                            " is already in the file");
  }
  return s;
}

Status LabWriter::add(const RequestRecord& request) {
  if (!tx_.begun()) return tx_.begun();
  if (!statements_) statements_ = std::make_unique<Statements>();
  return write(db_, statements_->request, kRequestsFile, false, &request);
}

Status LabWriter::add(const ResultRecord& result) {
  if (!tx_.begun()) return tx_.begun();
  if (Status s = check_result(result); !s) return s;
  if (!statements_) statements_ = std::make_unique<Statements>();
  Status s = write(db_, statements_->result, kResultsFile, false, &result);
  if (s.is_conflict()) {
    return Status::conflict("results: result " + std::to_string(result.result_number) +
                            " is already in the file");
  }
  return s;
}

Status LabWriter::add(const ResultIndexRecord& entry) {
  if (!tx_.begun()) return tx_.begun();
  if (!statements_) statements_ = std::make_unique<Statements>();
  return write(db_, statements_->index, kResultIndexFile, false, &entry);
}

Status LabWriter::put(const PatientRecord& patient) {
  if (!tx_.begun()) return tx_.begun();
  if (Status s = check_patient(patient); !s) return s;
  if (!statements_) statements_ = std::make_unique<Statements>();
  return write(db_, statements_->put_patient, kPatientsFile, true, &patient);
}

Status LabWriter::put(const ResultRecord& result) {
  if (!tx_.begun()) return tx_.begun();
  if (Status s = check_result(result); !s) return s;
  if (!statements_) statements_ = std::make_unique<Statements>();
  return write(db_, statements_->put_result, kResultsFile, true, &result);
}

Status LabWriter::commit() {
  // The borrowed pointers are forgotten whether or not the commit succeeds; a later write asks the
  // connection's cache for them again.
  statements_.reset();
  Status s = tx_.commit();
  if (s) refresh();
  return s;
}

namespace {
// An add that fails returns without committing, and the writer's destructor then rolls the
// transaction back.
template <typename Record>
Status insert_one(db::Database& db, const Record& record) {
  LabWriter writer(db);
  if (Status s = writer.add(record); !s) return s;
  return writer.commit();
}
}  // namespace

Status insert_record(db::Database& db, const PatientRecord& patient) {
  return insert_one(db, patient);
}
Status insert_record(db::Database& db, const RequestRecord& request) {
  return insert_one(db, request);
}
Status insert_record(db::Database& db, const ResultRecord& result) {
  return insert_one(db, result);
}
Status insert_record(db::Database& db, const ResultIndexRecord& entry) {
  return insert_one(db, entry);
}

}  // namespace zelko::records
