#include "tools/hl7/importer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/lab_records.h"
#include "tools/hl7/directory_codes.h"
#include "tools/hl7/message.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/procedure_codes.h"

namespace zelko::hl7 {
namespace {

constexpr uint8_t kRequestKind = 1;
constexpr uint8_t kIndexKind = 2;
constexpr uint8_t kIndexState = 2;
constexpr uint8_t kNoValue = 4;  // value_state: (state & 6) == 4 means no value

using core::shown;

template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
  services::put_padded(field, N, text);
}

Result<int64_t> next_number(db::Database& db, const char* sql) {
  services::CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  int64_t value = 1;
  if (s->step()) value = s->column_int(0) + 1;
  if (!s->error()) return s->error();
  return value;
}

// One transaction's work for one message.
class MessageWriter {
 public:
  MessageWriter(db::Database& db, records::LabWriter& writer, const OruMessage& message,
                const ResolvedCatalogue& catalogue, ImportCounts& added,
                std::vector<std::string>& notes)
      : db_(db),
        m_(message),
        catalogue_(catalogue),
        added_(added),
        notes_(notes),
        writer_(writer) {}

  Status write() {
    size_t observation = 0;
    for (const Patient& patient : m_.patients) {
      auto number = write_patient(patient);
      if (!number) return number.status();
      for (const Order& order : patient.orders) {
        if (Status s = write_order(*number, patient, order, observation); !s) return s;
        observation += order.observations.size();
      }
    }
    return Status::ok();
  }

 private:
  Result<std::string> code_of(const std::optional<Provider>& provider) {
    if (!provider) return std::string();
    const size_t before = notes_.size();
    auto code = directory_code(db_, *provider, notes_);
    added_.doclocs_added += notes_.size() - before;
    return code;
  }

  // The patient's number; the patient's details and doctor change only when this message is
  // not older than the one that set them.
  Result<uint32_t> write_patient(const Patient& p) {
    PatientRecord record{};
    bool exists = false;
    {
      services::CachedStatement s(db_,
                                  "SELECT patient_number, range_subclass, patient_flags FROM "
                                  "patients WHERE patient_id = ?1 ORDER BY patient_number LIMIT 1");
      if (!s.ok()) return s.status();
      s->bind(1, p.patient_id);
      if (s->step()) {
        record.patient_number = static_cast<uint32_t>(s->column_int(0));
        record.range_subclass = static_cast<uint8_t>(s->column_int(1));
        record.patient_flags = static_cast<uint16_t>(s->column_int(2));
        exists = true;
      }
      if (!s->error()) return s->error();
    }
    if (exists) {
      services::CachedStatement s(
          db_, "SELECT message_time FROM hl7_patient_sources WHERE patient_number = ?1");
      if (!s.ok()) return s.status();
      s->bind(1, record.patient_number);
      const bool newer_known =
          s->step() && static_cast<uint32_t>(s->column_int(0)) > m_.message_time;
      if (!s->error()) return s->error();
      if (newer_known) return record.patient_number;
    } else {
      auto next = next_number(db_, "SELECT coalesce(max(patient_number), 0) FROM patients");
      if (!next) return next.status();
      if (*next > 0xFFFFFFFFll) return Status::error("the patients file has no numbers left");
      record.patient_number = static_cast<uint32_t>(*next);
    }
    auto doctor = code_of(p.doctor);
    if (!doctor) return doctor.status();
    put_text(record.patient_id, p.patient_id);
    put_text(record.last_name, p.last_name);
    put_text(record.first_name, p.first_name);
    record.middle_initial = p.middle_initial;
    record.range_class = p.range_class;
    put_text(record.doctor_code, *doctor);
    record.patient_flags = static_cast<uint16_t>(
        (record.patient_flags & ~(PATIENT_BIRTH_OFFSET | PATIENT_NO_ID)) | p.patient_flags);
    record.birth_date = p.birth_date;
    if (Status s = exists ? writer_.put(record) : writer_.add(record); !s) return s;
    if (!exists) ++added_.patients_added;
    auto s = db_.cached(
        "INSERT OR REPLACE INTO hl7_patient_sources (patient_number, message_time) VALUES (?1, "
        "?2)");
    if (!s) return s.status();
    (*s)->bind(1, record.patient_number).bind(2, m_.message_time);
    if (Status st = (*s)->run(); !st) return st;
    return record.patient_number;
  }

  std::vector<ResultEntry> entries_of(const Order& order, size_t first) const {
    std::vector<ResultEntry> entries;
    for (size_t i = 0; i < order.observations.size(); ++i) {
      const Observation& o = order.observations[i];
      const ResolvedObservation& r = catalogue_.observations[first + i];
      ResultEntry e{};
      e.proc_number = r.proc_number;
      e.entry_status = o.entry_status;
      e.flag_word = o.flag_bits;
      if (!o.has_value) {
        e.value_state = kNoValue;
      } else if (o.kind == ValueKind::kNumeric) {
        e.value = static_cast<float>(o.number.value / r.factor);
        e.reserved_10[0] = o.comparator;  // kept for readers of the record; the report ignores it
      } else {
        e.value = static_cast<float>(r.answer_number);
      }
      entries.push_back(e);
    }
    return entries;
  }

  Status write_order(uint32_t patient_number, const Patient& patient, const Order& order,
                     size_t first) {
    const std::vector<ResultEntry> incoming = entries_of(order, first);
    auto doctor = code_of(order.doctor);
    if (!doctor) return doctor.status();

    int64_t request_id = 0;
    uint32_t owner = 0, result_number = 0;
    std::string request_doctor;
    {
      services::CachedStatement s(
          db_,
          "SELECT request_id, patient_number, result_number, doctor_code FROM requests "
          "WHERE lab_number = ?1 AND request_kind = ?2 ORDER BY request_id LIMIT 1");
      if (!s.ok()) return s.status();
      s->bind(1, order.lab_number).bind(2, static_cast<int>(kRequestKind));
      if (s->step()) {
        request_id = s->column_int(0);
        owner = static_cast<uint32_t>(s->column_int(1));
        result_number = static_cast<uint32_t>(s->column_int(2));
        request_doctor = std::string(s->column_text(3));
      }
      if (!s->error()) return s->error();
    }
    if (request_id != 0) {
      if (owner != patient_number) {
        return Status::error(order.where + "-3: lab number " + shown(order.lab_number) +
                             " is a request of another patient, not of " +
                             shown(patient.patient_id));
      }
      return update_result(order, result_number, incoming, request_id, request_doctor, *doctor);
    }

    auto next = next_number(db_, "SELECT coalesce(max(result_number), 0) FROM results");
    if (!next) return next.status();
    if (*next > 0xFFFFFFFFll) return Status::error("the results file has no numbers left");
    result_number = static_cast<uint32_t>(*next);
    if (incoming.size() > RESULT_MAX_ENTRIES) {
      return Status::error(order.where + ": the order has " + std::to_string(incoming.size()) +
                           " observations; a result holds at most 300");
    }
    ResultRecord result{};
    result.result_number = result_number;
    result.entry_count = static_cast<uint16_t>(incoming.size());
    std::copy(incoming.begin(), incoming.end(), result.entries);
    if (Status s = writer_.add(result); !s) return s;

    RequestRecord request{};
    request.patient_number = patient_number;
    request.request_kind = kRequestKind;
    put_text(request.lab_number, order.lab_number);
    put_text(request.doctor_code, *doctor);
    request.result_number = result_number;
    if (Status s = writer_.add(request); !s) return s;

    ResultIndexRecord index{};
    index.index_kind = kIndexKind;
    index.result_number = result_number;
    index.index_state = kIndexState;
    index.index_date = order.index_date;
    if (Status s = writer_.add(index); !s) return s;
    ++added_.requests_added;
    added_.entries_stored += incoming.size();
    return Status::ok();
  }

  // A later message about a request already stored: each observation replaces the entry of
  // the same procedure (the first for the first, the second for the second, ...), or joins
  // the result when the result has none.
  Status update_result(const Order& order, uint32_t result_number,
                       const std::vector<ResultEntry>& incoming, int64_t request_id,
                       const std::string& request_doctor, const std::string& doctor) {
    ResultRecord result{};
    result.result_number = result_number;
    {
      services::CachedStatement s(
          db_, "SELECT entry_count, entries FROM results WHERE result_number = ?1");
      if (!s.ok()) return s.status();
      s->bind(1, result_number);
      const bool found = s->step();
      if (found) {
        // Never more entries than the count, the blob or the record hold.
        const std::string_view blob = s->column_blob(1);
        size_t count = static_cast<size_t>(std::max<int64_t>(0, s->column_int(0)));
        count = std::min({count, blob.size() / sizeof(ResultEntry), size_t{RESULT_MAX_ENTRIES}});
        std::memcpy(result.entries, blob.data(), count * sizeof(ResultEntry));
        result.entry_count = static_cast<uint16_t>(count);
      }
      if (!s->error()) return s->error();
      if (!found) {
        return Status::error(order.where + "-3: the request of lab number " +
                             shown(order.lab_number) + " names result " +
                             std::to_string(result_number) + ", which is not in the results file");
      }
    }
    std::vector<ResultEntry> entries(result.entries, result.entries + result.entry_count);
    std::vector<size_t> used(entries.size(), 0);
    for (const ResultEntry& e : incoming) {
      bool replaced = false;
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].proc_number == e.proc_number && used[i] == 0) {
          entries[i] = e;
          used[i] = 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        entries.push_back(e);
        used.push_back(1);
      }
    }
    if (entries.size() > RESULT_MAX_ENTRIES) {
      return Status::error(order.where + ": with this message the result of lab number " +
                           shown(order.lab_number) + " would hold " +
                           std::to_string(entries.size()) + " entries; a result holds at most 300");
    }
    result.entry_count = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), result.entries);
    if (Status s = writer_.put(result); !s) return s;
    if (request_doctor.empty() && !doctor.empty()) {
      auto s = db_.cached("UPDATE requests SET doctor_code = ?1 WHERE request_id = ?2");
      if (!s) return s.status();
      (*s)->bind(1, doctor).bind(2, request_id);
      if (Status st = (*s)->run(); !st) return st;
    }
    added_.entries_stored += incoming.size();
    return Status::ok();
  }

  db::Database& db_;
  const OruMessage& m_;
  const ResolvedCatalogue& catalogue_;
  ImportCounts& added_;
  std::vector<std::string>& notes_;
  records::LabWriter& writer_;
};

Result<bool> already_imported(db::Database& db, const OruMessage& m) {
  services::CachedStatement s(
      db,
      "SELECT 1 FROM hl7_messages WHERE sending_application = ?1 AND sending_facility = ?2 "
      "AND control_id = ?3");
  if (!s.ok()) return s.status();
  s->bind(1, m.sending_application).bind(2, m.sending_facility).bind(3, m.control_id);
  const bool found = s->step();
  if (!s->error()) return s->error();
  return found;
}

Status remember(db::Database& db, const OruMessage& m) {
  auto s = db.cached(
      "INSERT INTO hl7_messages (sending_application, sending_facility, control_id, "
      "imported_at) VALUES (?1, ?2, ?3, ?4)");
  if (!s) return s.status();
  (*s)->bind(1, m.sending_application).bind(2, m.sending_facility).bind(3, m.control_id);
  (*s)->bind(4, core::clock_now());
  return (*s)->run();
}

void add_counts(ImportCounts& into, const ImportCounts& from) {
  into.patients_added += from.patients_added;
  into.requests_added += from.requests_added;
  into.entries_stored += from.entries_stored;
  into.procedures_added += from.procedures_added;
  into.answers_added += from.answers_added;
  into.doclocs_added += from.doclocs_added;
  into.unstored_observations += from.unstored_observations;
}

}  // namespace

// How many messages, or how long, a batch collects before it is committed.
constexpr size_t kBatchMessages = 500;
constexpr auto kBatchTime = std::chrono::milliseconds(250);

Importer::Importer(const ImportOptions& options) : options_(options) {}

Importer::~Importer() = default;

Status Importer::commit() {
  if (!batch_) return Status::ok();
  Status s = batch_->commit();
  batch_.reset();
  batch_messages_ = 0;
  if (!s) {
    // Nothing since the last commit was kept.
    const size_t lost = counts_.imported - committed_counts_.imported;
    ImportCounts restored = committed_counts_;
    restored.read = counts_.read;
    restored.already_imported = counts_.already_imported;
    restored.not_results = counts_.not_results;
    restored.refused = counts_.refused + lost;
    counts_ = restored;
    committed_counts_ = counts_;
    return Status::error(
        "the last " + std::to_string(lost) +
        " messages imported could not be committed and are not stored: " + s.message());
  }
  committed_counts_ = counts_;
  return Status::ok();
}

Status Importer::commit_if_due() {
  if (!batch_) return Status::ok();
  if (batch_messages_ < kBatchMessages &&
      std::chrono::steady_clock::now() - batch_started_ < kBatchTime) {
    return Status::ok();
  }
  return commit();
}

MessageOutcome Importer::import_one(const RawMessage& raw) {
  ++counts_.read;
  MessageOutcome out;
  auto refuse = [&](const std::string& error) {
    out.outcome = Outcome::kRefused;
    out.error = error;
    out.notes.clear();
    ++counts_.refused;
    return out;
  };
  if (!raw.error.empty()) return refuse(raw.error);
  auto parsed = parse_message(raw.text);
  if (!parsed) return refuse(parsed.message());
  out.control_id = std::string(parsed->msh().field(10));
  if (!is_result_message(*parsed)) {
    out.outcome = Outcome::kNotResults;
    out.type = message_type(*parsed);
    ++counts_.not_results;
    return out;
  }
  auto mapped = map_oru(*parsed);
  if (!mapped) return refuse(mapped.message());
  auto db = services::service_db();
  if (!db) return refuse(db.message());

  if (!batch_) {
    batch_ = std::make_unique<records::LabWriter>(**db);
    if (!batch_->begun()) {
      const std::string why = batch_->begun().message();
      batch_.reset();
      return refuse(why);
    }
    batch_started_ = std::chrono::steady_clock::now();
  }
  // The message's own savepoint inside the batch.
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return refuse(tx.begun().message());
  auto seen = already_imported(**db, *mapped);
  if (!seen) return refuse(seen.message());
  if (*seen) {
    out.outcome = Outcome::kAlreadyImported;
    ++counts_.already_imported;
    return out;
  }
  auto catalogue = resolve_catalogue(**db, *mapped, options_.add_procedures);
  if (!catalogue) return refuse(catalogue.message());
  ImportCounts added;
  added.unstored_observations = mapped->unstored_observations;
  const services::CatalogueBatch& additions = catalogue->additions;
  if (!additions.procedures.empty() || !additions.answers.empty()) {
    if (Status s = services::add_to_catalogue(additions); !s) return refuse(s.message());
    added.procedures_added = additions.procedures.size();
    added.answers_added = additions.answers.size();
  }
  out.notes = catalogue->notes;
  {
    MessageWriter writer(**db, *batch_, *mapped, *catalogue, added, out.notes);
    if (Status s = writer.write(); !s) return refuse(s.message());
  }
  if (Status s = remember(**db, *mapped); !s) return refuse(s.message());
  if (Status s = tx.commit(); !s) return refuse(s.message());
  out.outcome = Outcome::kImported;
  ++counts_.imported;
  add_counts(counts_, added);
  ++batch_messages_;
  return out;
}

MessageOutcome Importer::import(const RawMessage& raw) {
  MessageOutcome out = import_one(raw);
  if (Status s = commit_if_due(); !s) out.commit_error = s.message();
  return out;
}

}  // namespace zelko::hl7
