/*
 * Writes one resolved message into the laboratory's records: each patient, then that patient's
 * orders, each as a result, a request naming it and an index entry, or merged into the result
 * already stored under the lab number. Observations are matched by position with what the
 * catalogue resolved for them, so both must be walked in the same order. Patient details go by
 * message time, result entries by how final their status is. A refusal leaves earlier writes in
 * place, which the caller's transaction has to undo.
 */
#include "tools/hl7/record_writing.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/lab_records.h"
#include "tools/hl7/directory_codes.h"

namespace zelko::hl7 {
namespace {

constexpr uint8_t kRequestKind = 1;
constexpr uint8_t kIndexKind = 2;
constexpr uint8_t kIndexState = 2;
constexpr uint8_t kNoValue = 4;  // value_state: (state & 6) == 4 means no value
// Bytes of a result entry the report does not read: the comparator of a number ("<15"), and
// the result status as sent (OBX-11), for other readers of the records.
constexpr size_t kComparatorByte = 0;
constexpr size_t kStatusByte = 1;

using core::shown;

// N comes from the field itself, so the width handed on always fits the record.
template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
  services::put_padded(field, N, text);
}

// The query must yield the highest number in use, 0 for an empty table, which makes the first
// number 1. The result is 64 bits wide so that callers can see when it no longer fits the record's
// 32 bits.
Result<int64_t> next_number(db::Database& db, const char* sql) {
  services::CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  int64_t value = 1;
  if (s->step()) value = s->column_int(0) + 1;
  if (!s->error()) return s->error();
  return value;
}

// A status that settles a result (final, corrected, made final, deleted, wrong, cannot be
// obtained, not asked): only such a result replaces one already final.
bool settles(char status) {
  return status == 'F' || status == 'C' || status == 'U' || status == 'D' || status == 'W' ||
         status == 'X' || status == 'N';
}

// How far along its life a result is: not settled (preliminary, pending), settled, or amended
// after it was final (corrected, deleted, wrong). A result never replaces one further along:
// it came late, as a refused message imported again after its correction does.
int stage(char status) {
  // The order is what counts: 'P' gives 0, 'F' and 'U' give 1, 'C' gives 2.
  if (status == 'C' || status == 'D' || status == 'W') return 2;
  return settles(status) ? 1 : 0;
}
// A stored entry's; one stored without its status is settled when it is reported.
int stage(const ResultEntry& stored) {
  const char status = static_cast<char>(stored.reserved_10[kStatusByte]);
  if (status == 0) return stored.entry_status == ENTRY_STATUS_REPORTABLE ? 1 : 0;
  return stage(status);
}

// An observation ready to store, with what update_result needs to match and rank it. resolved
// points into the catalogue's observations, so that vector must not change while these exist.
struct Incoming {
  ResultEntry entry{};
  char status = 0;
  const ResolvedObservation* resolved = nullptr;
  // Whether a stored entry is of this observation's code.
  bool same_code(uint16_t proc) const {
    // With a numeric procedure 12 and its text companion 40, a number now sent under 12 also
    // matches the text stored earlier under 40, so a result that changes kind replaces the old
    // entry and does not join it.
    return proc == entry.proc_number || resolved->of_family(proc);
  }
};

// Serves one message: written_ adds up over the whole run and is not reset, so a second write()
// would count on from the first.
class RecordWriter {
 public:
  RecordWriter(db::Database& db, records::LabWriter& writer, const OruMessage& message,
               const ResolvedCatalogue& catalogue, const ProviderCodes& known, ProviderCodes& found,
               std::vector<std::string>& added)
      : db_(db),
        m_(message),
        catalogue_(catalogue),
        known_(known),
        found_(found),
        added_(added),
        writer_(writer) {}

  Refusable<RecordsWritten> write() {
    size_t observation = 0;
    for (const Patient& patient : m_.patients) {
      auto number = write_patient(patient);
      if (!number) return number.refusal();
      for (const Order& order : patient.orders) {
        if (auto done = write_order(*number, patient, order, observation); !done) {
          return done.refusal();
        }
        // Advances by every observation of the order, also those not stored, because the catalogue
        // has a place for each. After an order of 3 the next one starts at index 3.
        observation += order.observations.size();
      }
    }
    return written_;
  }

 private:
  static Refusal database(const std::string& why) {
    return refusal_of_message("the records could not be written: " + why);
  }

  // The provider's directory code, looked up once a transaction: a feed names the same few
  // doctors again and again, for the patient and for each order.
  Refusable<std::string> code_of(const std::optional<Provider>& provider) {
    if (!provider) return std::string();
    const std::string key = std::to_string(provider->kind) + provider->source_id;
    // known_ is only read, while new codes go into found_, so the caller can keep or drop this
    // message's codes apart from the ones it had.
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    if (auto it = found_.find(key); it != found_.end()) return it->second;
    const size_t before = added_.size();
    auto code = directory_code(db_, *provider, added_);
    // Relies on directory_code appending one line to added_ for each entry it adds.
    written_.doclocs_added += added_.size() - before;
    if (!code) {
      // Nothing is cached for a failed look-up; the refusal points at the segment and field that
      // named the provider.
      return Refusal{provider->segment, provider->segment_id, provider->field, 0, code.message()};
    }
    found_.emplace(key, *code);
    return *code;
  }

  // The patient's number; the patient's details and doctor change only when this message is
  // not older than the one that set them.
  Refusable<uint32_t> write_patient(const Patient& p) {
    PatientRecord record{};
    bool exists = false;
    {
      services::CachedStatement s(db_,
                                  "SELECT patient_number, range_subclass, patient_flags FROM "
                                  "patients WHERE patient_id = ?1 ORDER BY patient_number LIMIT 1");
      if (!s.ok()) return database(s.status().message());
      s->bind(1, p.patient_id);
      if (s->step()) {
        // The stored subclass and flags are carried over, because the record is written whole and
        // would otherwise lose what the message does not give. If several patients share the id,
        // the one with the lowest number is taken.
        record.patient_number = static_cast<uint32_t>(s->column_int(0));
        record.range_subclass = static_cast<uint8_t>(s->column_int(1));
        record.patient_flags = static_cast<uint16_t>(s->column_int(2));
        exists = true;
      }
      if (!s->error()) return database(s->error().message());
    }
    if (exists) {
      services::CachedStatement s(
          db_, "SELECT message_time FROM hl7_patient_sources WHERE patient_number = ?1");
      if (!s.ok()) return database(s.status().message());
      s->bind(1, record.patient_number);
      // Only a strictly later time counts as newer, so a message with the same time still writes.
      // A patient without a row here has no known source and takes this message's details.
      const bool newer_known =
          s->step() && static_cast<uint32_t>(s->column_int(0)) > m_.message_time;
      if (!s->error()) return database(s->error().message());
      // Returning before the doctor's look-up keeps an outdated message from adding a directory
      // entry for a doctor that would not be used.
      if (newer_known) return record.patient_number;
    } else {
      auto next = next_number(db_, "SELECT coalesce(max(patient_number), 0) FROM patients");
      if (!next) return database(next.message());
      // 0xFFFFFFFF is the last number the 32-bit field can hold; one more would wrap round to 0.
      if (*next > 0xFFFFFFFFll) return database("the patients file has no numbers left");
      record.patient_number = static_cast<uint32_t>(*next);
    }
    auto doctor = code_of(p.doctor);
    if (!doctor) return doctor.refusal();
    put_text(record.patient_id, p.patient_id);
    put_text(record.last_name, p.last_name);
    put_text(record.first_name, p.first_name);
    record.middle_initial = p.middle_initial;
    record.range_class = p.range_class;
    put_text(record.doctor_code, *doctor);
    // The two masked bits follow the message alone, so one that was set before goes when the
    // message lacks it; the other stored bits stay, joined by those the message sets.
    record.patient_flags = static_cast<uint16_t>(
        (record.patient_flags & ~(PATIENT_BIRTH_OFFSET | PATIENT_NO_ID)) | p.patient_flags);
    record.birth_date = p.birth_date;
    if (Status s = exists ? writer_.put(record) : writer_.add(record); !s) {
      return database(s.message());
    }
    if (!exists) ++written_.patients_added;
    // Remembered for the check above: without it an older message imported later would overwrite
    // these details.
    auto s = db_.cached(
        "INSERT INTO hl7_patient_sources (patient_number, message_time) VALUES (?1, ?2)"
        " ON CONFLICT (patient_number) DO UPDATE SET message_time = excluded.message_time");
    if (!s) return database(s.message());
    (*s)->bind(1, record.patient_number).bind(2, m_.message_time);
    if (Status st = (*s)->run(); !st) return database(st.message());
    return record.patient_number;
  }

  // first is the index of the order's first observation in the catalogue's list. Observations
  // without a place to be stored are left out, so the entries may be fewer than the observations
  // and their positions may differ.
  std::vector<Incoming> entries_of(const Order& order, size_t first) const {
    std::vector<Incoming> entries;
    entries.reserve(order.observations.size());
    for (size_t i = 0; i < order.observations.size(); ++i) {
      const Observation& o = order.observations[i];
      const ResolvedObservation& r = catalogue_.observations[first + i];
      if (!r.stored) continue;
      Incoming in;
      ResultEntry& e = in.entry;
      e.proc_number = r.proc_number;
      e.entry_status = o.entry_status;
      e.flag_word = o.flag_bits;
      // Kept with the entry because stage() reads it back when a later message brings the same
      // code.
      e.reserved_10[kStatusByte] = static_cast<uint8_t>(o.status);
      if (!o.has_value) {
        e.value_state = kNoValue;
      } else if (r.as_number) {
        // A reported 1500 with a factor of 1000 is stored as 1.5. The division is done before
        // narrowing to float, which keeps about seven significant digits.
        e.value = static_cast<float>(o.number.number.value / r.factor);
        e.reserved_10[kComparatorByte] = o.number.comparator;
      } else {
        // A text value is stored as its answer's number; a float holds whole numbers exactly up to
        // 16,777,216.
        e.value = static_cast<float>(r.answer_number);
      }
      in.status = o.status;
      in.resolved = &r;
      entries.push_back(in);
    }
    return entries;
  }

  Refusable<bool> write_order(uint32_t patient_number, const Patient& patient, const Order& order,
                              size_t first) {
    const std::vector<Incoming> incoming = entries_of(order, first);
    // Tested before the doctor is looked up, so that an order with nothing to keep adds no
    // directory entry.
    if (incoming.empty()) return true;  // nothing of it is kept
    auto doctor = code_of(order.doctor);
    if (!doctor) return doctor.refusal();

    // Stays 0 when no request has the lab number, and 0 is what decides below between a new
    // request and an update.
    int64_t request_id = 0;
    uint32_t owner = 0, result_number = 0;
    std::string request_doctor;
    {
      services::CachedStatement s(
          db_,
          "SELECT request_id, patient_number, result_number, doctor_code FROM requests "
          "WHERE lab_number = ?1 AND request_kind = ?2 ORDER BY request_id LIMIT 1");
      if (!s.ok()) return database(s.status().message());
      s->bind(1, order.lab_number).bind(2, static_cast<int>(kRequestKind));
      if (s->step()) {
        request_id = s->column_int(0);
        owner = static_cast<uint32_t>(s->column_int(1));
        result_number = static_cast<uint32_t>(s->column_int(2));
        request_doctor = std::string(s->column_text(3));
      }
      if (!s->error()) return database(s->error().message());
    }
    if (request_id != 0) {
      // Merging would put one patient's values into another's result, so the order is refused
      // before any of it is written.
      if (owner != patient_number) {
        return Refusal{order.segment,
                       "OBR",
                       3,
                       0,
                       "lab number " + shown(order.lab_number) +
                           " is a request of another patient, not of " + shown(patient.patient_id),
                       ErrorCode::kDuplicateKey};
      }
      return update_result(order, result_number, incoming, request_id, request_doctor, *doctor);
    }

    // Has to come before the copy into the record, whose entry array has a fixed size.
    if (incoming.size() > RESULT_MAX_ENTRIES) {
      return Refusal{order.segment, "OBR", 0, 0,
                     "the order has " + std::to_string(incoming.size()) +
                         " observations; a result holds at most 300"};
    }
    auto next = next_number(db_, "SELECT coalesce(max(result_number), 0) FROM results");
    if (!next) return database(next.message());
    if (*next > 0xFFFFFFFFll) return database("the results file has no numbers left");
    result_number = static_cast<uint32_t>(*next);
    ResultRecord result{};
    result.result_number = result_number;
    result.entry_count = static_cast<uint16_t>(incoming.size());
    // The entries keep the message's order, which update_result later relies on to pair repeated
    // codes.
    for (size_t i = 0; i < incoming.size(); ++i) result.entries[i] = incoming[i].entry;
    if (Status s = writer_.add(result); !s) return database(s.message());

    // The request and the index entry are tied to the result only by result_number, so all three
    // must carry the number taken above.
    RequestRecord request{};
    request.patient_number = patient_number;
    request.request_kind = kRequestKind;
    put_text(request.lab_number, order.lab_number);
    put_text(request.doctor_code, *doctor);
    request.result_number = result_number;
    if (Status s = writer_.add(request); !s) return database(s.message());

    ResultIndexRecord index{};
    index.index_kind = kIndexKind;
    index.result_number = result_number;
    index.index_state = kIndexState;
    // The date is set when the request is first stored; update_result leaves the index as it is.
    index.index_date = order.index_date;
    if (Status s = writer_.add(index); !s) return database(s.message());
    ++written_.requests_added;
    written_.entries_stored += incoming.size();
    return true;
  }

  // A later message about a request already stored: each observation replaces the entry of
  // its code (the first for the first, the second for the second, ...), or joins the result
  // when the result has none. A result that is not settled (preliminary, pending) never
  // replaces one that is final, nor a final one a correction or deletion: it came late. U makes
  // the stored result final as it is.
  Refusable<bool> update_result(const Order& order, uint32_t result_number,
                                const std::vector<Incoming>& incoming, int64_t request_id,
                                const std::string& request_doctor, const std::string& doctor) {
    ResultRecord result{};
    result.result_number = result_number;
    {
      services::CachedStatement s(
          db_, "SELECT entry_count, entries FROM results WHERE result_number = ?1");
      if (!s.ok()) return database(s.status().message());
      s->bind(1, result_number);
      const bool found = s->step();
      if (found) {
        // Never more entries than the count, the blob or the record hold.
        const std::string_view blob = s->column_blob(1);
        size_t count = static_cast<size_t>(std::max<int64_t>(0, s->column_int(0)));
        // A count of 5 with a blob of only 3 entries reads 3, so the copy stays within both the
        // blob and the record.
        count = std::min({count, blob.size() / sizeof(ResultEntry), size_t{RESULT_MAX_ENTRIES}});
        std::memcpy(result.entries, blob.data(), count * sizeof(ResultEntry));
        result.entry_count = static_cast<uint16_t>(count);
      }
      if (!s->error()) return database(s->error().message());
      // A request whose result is missing is refused; starting an empty result would hide that
      // earlier entries are gone.
      if (!found) {
        return database("the request of lab number " + shown(order.lab_number) + " names result " +
                        std::to_string(result_number) + ", which is not in the results file");
      }
    }
    // Worked on as a vector because new codes may push it past the record's limit; the size is
    // checked before it is copied back.
    std::vector<ResultEntry> entries(result.entries, result.entries + result.entry_count);
    // Marks the entries this message has already dealt with. With two stored entries of a code and
    // three incoming ones, the first two pair up in order and the third is appended.
    std::vector<bool> used(entries.size(), false);
    for (const Incoming& in : incoming) {
      size_t at = entries.size();
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!used[i] && in.same_code(entries[i].proc_number)) {
          at = i;
          break;
        }
      }
      if (at == entries.size()) {
        // Marked as used at once, so that a repeat of the code in the same message becomes an
        // entry of its own and does not replace this one.
        entries.push_back(in.entry);
        used.push_back(true);
        continue;
      }
      // Marked before the stage is compared: an observation that comes too late still takes up its
      // place, so the next one of the code is not held against the wrong entry.
      used[at] = true;
      ResultEntry& stored = entries[at];
      // Over a stored 'F' (1) a 'P' (0) is dropped and a 'C' (2) replaces it, after which another
      // 'F' is dropped. Equal stages replace, so among those the message imported last wins;
      // message times play no part here.
      if (stage(in.status) < stage(stored)) continue;
      // Replacing the entry would wipe the stored value, since this one has none; only the status
      // changes. A 'U' that brings a value goes on to the replacement below.
      if (in.status == 'U' && (in.entry.value_state & 6) == kNoValue) {
        stored.entry_status = ENTRY_STATUS_REPORTABLE;
        stored.reserved_10[kStatusByte] = 'U';
        continue;
      }
      // The whole entry is taken over, procedure number included, so the result may move between a
      // procedure and its companion.
      stored = in.entry;
    }
    // Checked after the merge, because replacements do not lengthen the result: 299 stored and 2
    // new codes make 301 and are refused, while 300 replaced by 300 fit.
    if (entries.size() > RESULT_MAX_ENTRIES) {
      return Refusal{order.segment, "OBR", 0, 0,
                     "with this message the result of lab number " + shown(order.lab_number) +
                         " would hold " + std::to_string(entries.size()) +
                         " entries; a result holds at most 300"};
    }
    result.entry_count = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), result.entries);
    if (Status s = writer_.put(result); !s) return database(s.message());
    // A doctor already on the request stays, whatever this message names; only an empty place is
    // filled.
    if (request_doctor.empty() && !doctor.empty()) {
      auto s = db_.cached("UPDATE requests SET doctor_code = ?1 WHERE request_id = ?2");
      if (!s) return database(s.message());
      (*s)->bind(1, doctor).bind(2, request_id);
      if (Status st = (*s)->run(); !st) return database(st.message());
    }
    written_.entries_stored += incoming.size();
    return true;
  }

  // The references are to the caller's objects, which must outlive the run; found_ and added_ are
  // filled as it goes.
  db::Database& db_;
  const OruMessage& m_;
  const ResolvedCatalogue& catalogue_;
  const ProviderCodes& known_;
  ProviderCodes& found_;
  std::vector<std::string>& added_;
  records::LabWriter& writer_;
  RecordsWritten written_;
};

}  // namespace

// On a refusal found and added may already hold codes and lines of the refused message, so the
// caller must drop them together with the records when it rolls back.
Refusable<RecordsWritten> write_records(db::Database& db, records::LabWriter& writer,
                                        const OruMessage& message,
                                        const ResolvedCatalogue& catalogue,
                                        const ProviderCodes& known, ProviderCodes& found,
                                        std::vector<std::string>& added) {
  return RecordWriter(db, writer, message, catalogue, known, found, added).write();
}

}  // namespace zelko::hl7
