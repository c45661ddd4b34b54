/*
 * Keeps refused messages as rows of the table hl7_problems and gives them back, one or all, until
 * they are deleted. Storing looks for a row to update, by the number of a retried problem or else
 * by content digest and message key, and inserts when no row was updated. Deleting goes by number,
 * by the same digest and key, or by age. The functions share no state but the database handed in,
 * and a failed statement comes back as the status of the call.
 */
#include "tools/hl7/problem_queue.h"

#include "host/core/clock.h"
#include "host/services/service_db.h"

namespace zelko::hl7 {
namespace {

using services::CachedStatement;

// The order is a contract with problem_of(), which reads these thirteen columns by position, 0 to
// 12. The queries append message after them, so it is column 13; a column added here moves it.
constexpr const char* kColumns =
    "problem_id, refused_at, times, source, message_number, line, sending_application, "
    "sending_facility, control_id, segment, segment_id, field, reason";

// Needs a statement that stands on a row of kColumns. It leaves the message empty for the caller
// to fill, and source.problem_id at 0: a caller that retries the problem has to set that itself.
Problem problem_of(db::Statement& s) {
  Problem p;
  p.id = s.column_int(0);
  p.refused_at = static_cast<uint32_t>(s.column_int(1));
  p.times = s.column_int(2);
  p.source.name = std::string(s.column_text(3));
  p.source.number = static_cast<size_t>(s.column_int(4));
  p.source.line = static_cast<size_t>(s.column_int(5));
  p.key.sending_application = std::string(s.column_text(6));
  p.key.sending_facility = std::string(s.column_text(7));
  p.key.control_id = std::string(s.column_text(8));
  p.refusal.segment = static_cast<size_t>(s.column_int(9));
  p.refusal.segment_id = std::string(s.column_text(10));
  p.refusal.field = static_cast<int>(s.column_int(11));
  p.refusal.reason = std::string(s.column_text(12));
  return p;
}

// The kept problem of the same message, when there is one.
Result<int64_t> same_problem(db::Database& db, const MessageKey& key, std::string_view digest) {
  // Gives 0 when no row matches, which callers take as "none kept". Should several rows match, the
  // oldest number wins, so repeated calls settle on the same row.
  CachedStatement s(db,
                    "SELECT problem_id FROM hl7_problems WHERE content_digest = ?1 AND "
                    "sending_application = ?2 AND sending_facility = ?3 AND control_id = ?4 "
                    "ORDER BY problem_id LIMIT 1");
  if (!s.ok()) return s.status();
  // Bound as a blob, just as the insert in keep_problem() stores it, so both sides of the
  // comparison have the same type.
  s->bind_blob(1, digest.data(), digest.size());
  s->bind(2, key.sending_application).bind(3, key.sending_facility).bind(4, key.control_id);
  int64_t id = 0;
  if (s->step()) id = s->column_int(0);
  // step() returning false may mean no row or a failure. Without this check a failed query would
  // pass for "no such problem" and the message would get a second row.
  if (!s->error()) return s->error();
  return id;
}

}  // namespace

std::string MessageSource::text() const {
  std::string out = name + ": message " + std::to_string(number);
  if (line > 0) out += " (line " + std::to_string(line) + ")";
  return out;
}

// The stored message, digest and key are written by the insert alone; an update changes the
// refusal, the time, the count and perhaps the source.
Result<int64_t> keep_problem(db::Database& db, const MessageSource& source, const MessageKey& key,
                             std::string_view digest, const Refusal& refusal,
                             std::string_view message) {
  // A retry already knows its row, so the search by content is skipped.
  int64_t id = source.problem_id;
  if (id == 0) {
    auto same = same_problem(db, key, digest);
    if (!same) return same.status();
    id = *same;
  }
  if (id != 0) {
    // A retry keeps where the message first came from; a message sent again tells its newest
    // source.
    CachedStatement s(db,
                      "UPDATE hl7_problems SET refused_at = ?2, times = times + 1, segment = ?3, "
                      "segment_id = ?4, field = ?5, reason = ?6, "
                      "source = CASE WHEN ?7 <> 0 THEN source ELSE ?8 END, "
                      "message_number = CASE WHEN ?7 <> 0 THEN message_number ELSE ?9 END, "
                      "line = CASE WHEN ?7 <> 0 THEN line ELSE ?10 END WHERE problem_id = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, id).bind(2, core::clock_now()).bind(3, static_cast<int64_t>(refusal.segment));
    s->bind(4, refusal.segment_id).bind(5, refusal.field).bind(6, refusal.reason);
    // ?7 is 1 for a retry and 0 for a message sent again; the three CASE expressions all read this
    // one binding.
    s->bind(7, source.problem_id != 0 ? 1 : 0).bind(8, source.name);
    s->bind(9, static_cast<int64_t>(source.number)).bind(10, static_cast<int64_t>(source.line));
    if (Status st = s->run(); !st) return st;
    // When the row is gone, the update succeeds but changes nothing. Control then falls through to
    // the insert, so the message is kept under a new number instead of being lost.
    if (db.changes() == 1) return id;
  }
  CachedStatement s(db,
                    "INSERT INTO hl7_problems (refused_at, source, message_number, line, "
                    "sending_application, sending_facility, control_id, segment, segment_id, "
                    "field, reason, content_digest, message) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                    "?7, ?8, ?9, ?10, ?11, ?12, ?13) RETURNING problem_id");
  if (!s.ok()) return s.status();
  s->bind(1, core::clock_now()).bind(2, source.name);
  s->bind(3, static_cast<int64_t>(source.number)).bind(4, static_cast<int64_t>(source.line));
  s->bind(5, key.sending_application).bind(6, key.sending_facility).bind(7, key.control_id);
  s->bind(8, static_cast<int64_t>(refusal.segment)).bind(9, refusal.segment_id);
  s->bind(10, refusal.field).bind(11, refusal.reason);
  s->bind_blob(12, digest.data(), digest.size()).bind_blob(13, message.data(), message.size());
  return s->run_for_number();
}

Status forget_problem(db::Database& db, int64_t id) {
  CachedStatement s(db, "DELETE FROM hl7_problems WHERE problem_id = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  return s->run();
}

// Having no problem kept for the message is the normal case and counts as success.
Status forget_problem_of(db::Database& db, const MessageKey& key, std::string_view digest) {
  auto same = same_problem(db, key, digest);
  if (!same) return same.status();
  return *same != 0 ? forget_problem(db, *same) : Status::ok();
}

Result<std::vector<Problem>> list_problems(db::Database& db, bool with_messages) {
  // The message column is selected either way; with_messages decides whether it is copied out.
  auto s = db.prepare(std::string("SELECT ") + kColumns +
                      ", message FROM hl7_problems ORDER BY problem_id");
  if (!s) return s.status();
  std::vector<Problem> out;
  while (s->step()) {
    out.push_back(problem_of(*s));
    if (with_messages) out.back().message = std::string(s->column_blob(13));
  }
  // A failure midway returns the error and drops the rows read so far, so a caller never takes a
  // partial list for the whole.
  if (!s->error()) return s->error();
  return out;
}

Result<Problem> find_problem(db::Database& db, int64_t id) {
  CachedStatement s(
      db, std::string("SELECT ") + kColumns + ", message FROM hl7_problems WHERE problem_id = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, id);
  if (Status found = s->find_row("there is no problem " + std::to_string(id)); !found) {
    return found;
  }
  Problem out = problem_of(*s);
  out.message = std::string(s->column_blob(13));
  return out;
}

// The comparison is strict: with before = 1000 a problem refused at 999 goes and one at 1000
// stays. keep_problem() renews refused_at on each update, so an old problem refused again lately
// survives.
Result<int64_t> purge_problems(db::Database& db, uint32_t before) {
  CachedStatement s(db, "DELETE FROM hl7_problems WHERE refused_at < ?1");
  if (!s.ok()) return s.status();
  s->bind(1, before);
  if (Status st = s->run(); !st) return st;
  return static_cast<int64_t>(db.changes());
}

}  // namespace zelko::hl7
