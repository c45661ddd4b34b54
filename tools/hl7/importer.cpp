/*
 * Takes messages from raw text to stored records in two stages. prepare() parses and maps without
 * a database, leaving a refusal, a foreign message type or a mapped ORU in the PreparedMessage.
 * write() then runs the batch through write_batch() and write_one() in one LabWriter transaction,
 * with a nested transaction for each message that has results to store. A refusal undoes only its
 * own message, while a failed commit turns the whole batch into unwritten outcomes. counts_ is
 * updated along the way, so write() puts it back before a batch is tried again.
 */
#include "tools/hl7/importer.h"

#include <algorithm>
#include <thread>

#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/error_log.h"
#include "host/services/service_db.h"
#include "tools/hl7/message.h"
#include "tools/hl7/procedure_codes.h"
#include "tools/hl7/procedure_learning.h"
#include "tools/hl7/record_writing.h"

namespace zelko::hl7 {
namespace {

using core::shown;

// Makes a failed database step the refusal of one message. The loop in write_batch() still goes on
// to the next message; whether the batch as a whole failed is decided by its commit.
Refusal database(const std::string& why) {
  return refusal_of_message("the message could not be stored: " + why);
}

// "feed.hl7: message 3 (line 41), MSH-10 "CNTRL-3456"": a message as the error log names it,
// in its code page.
std::string label(const PreparedMessage& m) {
  std::string out = core::utf8_to_cp437(m.source.text());
  if (!m.key.control_id.empty()) out += ", MSH-10 " + shown(m.key.control_id);
  return out;
}

}  // namespace

// The transaction a batch is written in, the statements of its records, and what it has read
// of the catalogue and the directory: while it holds the write lock, nobody else changes them.
struct Importer::BatchTransaction {
  db::Database& db;
  records::LabWriter& writer;
  std::optional<CodeLookup> catalogue;  // none: to be read again
  ProviderCodes providers;
};

Importer::Importer(const ImportOptions& options) : options_(options) {}

PreparedMessage Importer::prepare(RawMessage raw, MessageSource source) const {
  PreparedMessage m;
  m.source = std::move(source);
  m.text = std::move(raw.text);
  m.digest = content_digest(m.text);
  // Assumed until the header has passed, so the early returns for framing, parsing and header
  // leave it set. A refusal by map_oru comes later and counts as readable.
  m.unreadable = true;
  if (!raw.error.empty()) {
    m.refusal = refusal_of_message(raw.error);
    return m;
  }
  auto parsed = parse_message(m.text);
  if (!parsed) {
    m.refusal = parsed.refusal();
    return m;
  }
  const Segment& msh = parsed->msh();
  // Filled before the header check, so that a message with a damaged header is still kept and
  // logged under whatever key it has.
  m.key = {std::string(msh.field(3)), std::string(msh.field(4)), std::string(msh.field(10))};
  if (auto damaged = damaged_header(*parsed)) {
    m.refusal = *damaged;
    return m;
  }
  m.unreadable = false;
  if (!is_result_message(*parsed)) {
    m.type = message_type(*parsed);
    return m;
  }
  auto mapped = map_oru(*parsed);
  if (!mapped) {
    m.refusal = mapped.refusal();
    return m;
  }
  m.oru = std::move(*mapped);
  return m;
}

// A batch of one. The status of write() can be dropped: when it fails, unwritten() has given the
// message a refused outcome with the cause, so there is one outcome to return either way.
MessageOutcome Importer::import(std::string_view bytes, const MessageSource& source) {
  RawMessage raw;
  raw.number = source.number;
  raw.line = source.line;
  raw.text = as_segments(bytes);
  std::vector<PreparedMessage> one;
  one.push_back(prepare(std::move(raw), source));
  std::vector<MessageOutcome> outcomes;
  (void)write(one, outcomes);
  return outcomes.front();
}

Status Importer::write(std::vector<PreparedMessage>& batch, std::vector<MessageOutcome>& outcomes) {
  outcomes.clear();
  // write_one() counts as it goes; without this copy, a batch that is tried again or given up
  // would be counted more than once.
  const ImportCounts before = counts_;
  // The failed try may have left outcomes that say imported although nothing was committed.
  // unwritten() replaces them all with refusals.
  auto unstored = [&](const Status& failure) {
    counts_ = before;
    unwritten(batch, failure, outcomes);
    return failure;
  };
  if (batch.empty()) return Status::ok();
  // Only a lost connection is worth another try; any other failure ends the loop at once and is
  // returned.
  auto lost = [] {
    db::Installation* installation = db::current_installation();
    return installation && installation->db().connection_lost();
  };
  Status written = write_batch(batch, outcomes);
  // Waits run 0.5, 1, 2, 4 and then 8 seconds each. The limit is tested before a wait, not during
  // it, so with the default two minutes they can add up to 127.5 s: after 119.5 s one more wait of
  // 8 s still begins.
  auto wait = std::chrono::milliseconds(500);
  std::chrono::milliseconds waited{0};
  // Each wait outlasts the connection's own back-off, so that every try really connects.
  for (; !written && waited < options_.reconnect_for && lost();
       waited += wait, wait = std::min(wait * 2, std::chrono::milliseconds(8000))) {
    if (options_.on_reconnect_wait) options_.on_reconnect_wait(written.message(), wait);
    std::this_thread::sleep_for(wait);
    counts_ = before;
    outcomes.clear();
    written = write_batch(batch, outcomes);
  }
  if (!written && waited >= options_.reconnect_for && lost()) {
    const auto given =
        std::chrono::duration_cast<std::chrono::seconds>(options_.reconnect_for).count();
    return unstored(written.prefixed("the database server did not come back within " +
                                     std::to_string(given) + " s: "));
  }
  if (!written) return unstored(written);
  return Status::ok();
}

void Importer::unwritten(const std::vector<PreparedMessage>& batch, const Status& failure,
                         std::vector<MessageOutcome>& outcomes) {
  outcomes.clear();
  for (const PreparedMessage& m : batch) {
    MessageOutcome out;
    out.control_id = m.key.control_id;
    // A kept message tried again stays kept: only a new one is lost to the failure.
    const bool kept = m.source.problem_id != 0;
    out.problem_id = m.source.problem_id;
    out.refusal = refusal_of_message(
        (kept ? "not stored, still kept: " : "not stored, and not kept: ") + failure.message());
    outcomes.push_back(std::move(out));
    // write() has already taken back the counts of the failed try, and messages that were never
    // tried have none, so this is the one place where they are counted.
    ++counts_.read;
    ++counts_.refused;
    if (!kept) ++counts_.not_kept;
  }
}

Status Importer::write_batch(std::vector<PreparedMessage>& batch,
                             std::vector<MessageOutcome>& outcomes) {
  auto db = services::service_db();
  if (!db) return db.status();
  records::LabWriter writer(**db);
  if (!writer.begun()) return writer.begun();
  // Starts with no catalogue and no provider codes, so nothing known from an earlier batch or an
  // earlier try is reused.
  BatchTransaction transaction{**db, writer, std::nullopt, {}};
  // A refused message does not stop the loop: its refusal is in its outcome, and the next one is
  // written in the same transaction.
  for (PreparedMessage& m : batch) outcomes.push_back(write_one(m, transaction));
  if (Status s = writer.commit(); !s) {
    return s.prefixed("the database could not commit them: ");
  }
  return Status::ok();
}

// Must leave m as it was: after a lost connection write() passes the same batch in again.
MessageOutcome Importer::write_one(PreparedMessage& m, BatchTransaction& w) {
  ++counts_.read;
  MessageOutcome out;
  out.control_id = m.key.control_id;
  const int64_t retried = m.source.problem_id;

  // Stores the message in a savepoint of its own; the refusal when it cannot be.
  auto store = [&]() -> std::optional<Refusal> {
    if (m.refusal) return m.refusal;
    // A message with a type has no mapped oru, so it ends here, before a savepoint is opened.
    if (!m.type.empty()) {
      out.outcome = Outcome::kNotResults;
      out.type = m.type;
      return std::nullopt;
    }
    // Each refusal returned from here on leaves tx uncommitted, which rolls back whatever the
    // message had written so far.
    db::Database::Transaction tx(w.db);
    if (!tx.begun()) return database(tx.begun().message());
    auto seen = seen_before(w.db, m.key, m.digest);
    if (!seen) return database(seen.message());
    if (*seen == Seen::kSame) {
      out.outcome = Outcome::kAlreadyImported;
      if (Status s = tx.commit(); !s) return database(s.message());
      return std::nullopt;
    }
    if (*seen == Seen::kOtherContent) {
      return Refusal{1,
                     "MSH",
                     10,
                     0,
                     "message id reused with different content: a message from this sender "
                     "with this MSH-10 is stored already, and this one says something else",
                     ErrorCode::kDuplicateKey};
    }
    const OruMessage& oru = *m.oru;
    // Read once and shared by the messages that follow, until an addition, a lesson or a refusal
    // drops it.
    if (!w.catalogue) {
      auto current = CodeLookup::current();
      if (!current) return database(current.message());
      w.catalogue = std::move(*current);
    }
    auto catalogue = resolve_catalogue(w.db, *w.catalogue, oru, options_.add_procedures);
    if (!catalogue) return catalogue.refusal();
    const services::CatalogueBatch& additions = catalogue->additions;
    if (!additions.procedures.empty() || !additions.answers.empty()) {
      w.catalogue.reset();  // read again, with what this message adds
      if (Status s = services::add_to_catalogue(additions); !s) return database(s.message());
    }
    if (Status s = learned_from(w.db, catalogue->new_procedures, oru.message_time); !s) {
      return database(s.message());
    }
    out.added = catalogue->added;
    // apply_lessons() appends what it changed to out.added, so a longer list means that the cached
    // catalogue is out of date.
    const size_t learned_before = out.added.size();
    if (Status s = apply_lessons(w.db, catalogue->lessons, oru.message_time, out.added); !s) {
      return database(s.message());
    }
    if (out.added.size() != learned_before) w.catalogue.reset();
    // Codes this message looked up or added are collected apart and join w.providers only after
    // its commit. Otherwise a later message could use a directory code that was rolled back with a
    // refused one.
    ProviderCodes found;
    auto records = write_records(w.db, w.writer, oru, *catalogue, w.providers, found, out.added);
    if (!records) return records.refusal();
    // Stored in the same savepoint as the records, so that both are kept or neither: a repeat is
    // then recognised exactly when its results are there.
    if (Status s = remember(w.db, m.key, m.digest); !s) return database(s.message());
    if (Status s = tx.commit(); !s) return database(s.message());
    w.providers.merge(found);

    out.outcome = Outcome::kImported;
    out.notes = oru.notes;
    out.notes.insert(out.notes.end(), catalogue->notes.begin(), catalogue->notes.end());
    out.noted_observations = catalogue->noted_observations;
    // Adds up two sources: observations the mapping left out and resolved ones marked as not
    // stored. With 2 of the first and 1 of the second, unstored is 3.
    size_t unstored = oru.unstored_observations;
    for (const Patient& p : oru.patients) {
      for (const Order& o : p.orders) {
        for (const Observation& obs : o.observations) out.noted_observations += obs.noted;
      }
    }
    for (const ResolvedObservation& r : catalogue->observations) unstored += !r.stored;
    // These totals change only after the savepoint's commit, so a refused message adds nothing to
    // them.
    counts_.patients_added += records->patients_added;
    counts_.requests_added += records->requests_added;
    counts_.entries_stored += records->entries_stored;
    counts_.doclocs_added += records->doclocs_added;
    counts_.procedures_added += additions.procedures.size();
    counts_.answers_added += additions.answers.size();
    counts_.unstored_observations += unstored;
    return std::nullopt;
  };

  if (std::optional<Refusal> refused = store()) {
    w.catalogue.reset();  // what the message added to it is rolled back
    out.outcome = Outcome::kRefused;
    out.refusal = std::move(*refused);
    // A late failure, in write_records() for instance, finds additions listed here already; they
    // were undone with the savepoint and must not be reported.
    out.added.clear();
    out.notes.clear();
    out.noted_observations = 0;
    ++counts_.refused;
    // Kept in a savepoint of its own, after the message's own was rolled back.
    db::Database::Transaction tx(w.db);
    auto kept = tx.begun() ? keep_problem(w.db, m.source, m.key, m.digest, out.refusal, m.text)
                           : Result<int64_t>(tx.begun());
    // The id is taken over only when both keep_problem() and the savepoint's commit succeed.
    // Otherwise it stays 0, and the message counts as not kept.
    if (kept && tx.commit()) out.problem_id = *kept;
    if (out.problem_id == 0) ++counts_.not_kept;
    std::string text = label(m) + ": refused";
    text += out.problem_id != 0 ? " (problem " + std::to_string(out.problem_id) + ")"
                                : std::string(" and not kept");
    services::log_error(core::kRefusedMessage.source, core::kRefusedMessage.code,
                        text + ": " + out.refusal.text());
    return out;
  }
  // Stored at last: by a retry, or sent again.
  if (retried != 0) {
    (void)forget_problem(w.db, retried);
  } else if (out.outcome == Outcome::kImported) {
    (void)forget_problem_of(w.db, m.key, m.digest);
  }
  switch (out.outcome) {
    case Outcome::kImported:
      ++counts_.imported;
      break;
    case Outcome::kAlreadyImported:
      ++counts_.already_imported;
      break;
    case Outcome::kNotResults:
      ++counts_.not_results;
      break;
    // Refused messages were counted and returned above.
    case Outcome::kRefused:
      break;
  }
  counts_.noted_observations += out.noted_observations;
  counts_.notes += out.notes.size();
  for (const std::string& note : out.notes) {
    services::log_error(core::kNotedValue.source, core::kNotedValue.code, label(m) + ": " + note);
  }
  return out;
}

}  // namespace zelko::hl7
