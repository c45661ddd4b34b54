/*
 * Turns the lessons of one message into updates of the procedure catalogue, through SQL on the
 * caller's database. For each lesson the stored row is read first and skipped unless it follows
 * the feed; decimals are then raised whatever the message's age, while name, units and range
 * change only if no newer message has taught the procedure. That age lives in
 * hl7_procedure_sources, read before the changes and written after them. A failure returns at once
 * with earlier updates already made, so the caller's transaction has to undo them.
 */
#include "tools/hl7/procedure_learning.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/core/cp437.h"
#include "host/services/catalogue.h"
#include "host/services/service_db.h"

namespace zelko::hl7 {
namespace {

using core::shown;
using services::CachedStatement;

struct Learned {
  std::string code, name, units;
  int decimals = 0;
};

// The procedure as it stands; not found unless it follows the feed.
Result<Learned> following_feed(db::Database& db, uint16_t number) {
  // The from_feed condition sits in the query, so a missing procedure and one a person has set
  // both come back as not found; apply_lessons skips these and passes on other failures.
  CachedStatement s(db,
                    "SELECT code, name, units, decimals FROM procedures WHERE proc_number = ?1 "
                    "AND from_feed = 1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  if (Status found =
          s->find_row("procedure " + std::to_string(number) + " does not follow the feed");
      !found) {
    return found;
  }
  return Learned{std::string(s->column_text(0)), std::string(s->column_text(1)),
                 std::string(s->column_text(2)), static_cast<int>(s->column_int(3))};
}

// The time of the message the procedure last learned from; not found before its first lesson.
Result<uint32_t> learned_at(db::Database& db, uint16_t number) {
  CachedStatement s(db, "SELECT message_time FROM hl7_procedure_sources WHERE proc_number = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  if (Status found =
          s->find_row("procedure " + std::to_string(number) + " has learned nothing yet");
      !found) {
    return found;
  }
  return static_cast<uint32_t>(s->column_int(0));
}

// Overwrites the stored time without comparing it, so a caller must first know that message_time
// is not older. The upsert serves a first lesson and a later one alike.
Status set_learned_at(db::Database& db, uint16_t number, uint32_t message_time) {
  CachedStatement s(
      db,
      "INSERT INTO hl7_procedure_sources (proc_number, message_time) VALUES (?1, ?2)"
      " ON CONFLICT (proc_number) DO UPDATE SET message_time = excluded.message_time");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number)).bind(2, message_time);
  return s->run();
}

// The one range for any patient that a message's OBX-7 gives.
struct FeedRange {
  std::optional<double> low, high;
  std::string normal_text;
  bool operator==(const FeedRange&) const = default;
};

std::optional<FeedRange> feed_range(const Lesson& lesson) {
  FeedRange r;
  switch (lesson.range.kind) {
    case RangeReading::Kind::kNone:
      return std::nullopt;
    case RangeReading::Kind::kLimits:
      if (!lesson.text_procedure) {
        r.low = lesson.range.low;
        r.high = lesson.range.high;
        break;
      }
      [[fallthrough]];  // a text test shows its range as sent, as its normal text
    case RangeReading::Kind::kText:
      // Cutting comes before trimming, because the cut itself may leave a blank at the end.
      r.normal_text = lesson.range.text.substr(0, services::kNormalTextMax);
      while (!r.normal_text.empty() && r.normal_text.back() == ' ') r.normal_text.pop_back();
      break;
  }
  return r;
}

// What the procedure's ranges are, as a feed's one range compares with them.
struct StoredRanges {
  int rows = 0;
  std::optional<FeedRange> one;  // when the rows are exactly one range for any patient
};

// Reads the rows so that apply_lessons can tell a range it may compare from rows it can only
// replace.
Result<StoredRanges> stored_ranges(db::Database& db, uint16_t number) {
  CachedStatement s(db,
                    "SELECT low, high, normal_text, range_class IS NULL AND range_subclass IS "
                    "NULL AND age_from IS NULL AND age_to IS NULL FROM proc_ranges WHERE "
                    "proc_number = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  StoredRanges stored;
  while (s->step()) {
    ++stored.rows;
    FeedRange r;
    if (!s->column_is_null(0)) r.low = s->column_double(0);
    if (!s->column_is_null(1)) r.high = s->column_double(1);
    r.normal_text = std::string(s->column_text(2));
    // The fourth column is 1 only when class, subclass and both ages are null, that is, when the
    // row holds for any patient.
    if (s->column_int(3) != 0) stored.one = r;
  }
  if (!s->error()) return s->error();
  // With two rows, one of them for any patient, the loop has set one; it must not pass for the
  // procedure's whole range.
  if (stored.rows != 1) stored.one.reset();
  return stored;
}

// Deletes all the procedure's rows, also those limited to a class or an age, and leaves a single
// one. A missing limit is stored as null, which stored_ranges reads back as unset, so the same
// range compares equal next time.
Status replace_range(db::Database& db, uint16_t number, const FeedRange& range) {
  {
    CachedStatement s(db, "DELETE FROM proc_ranges WHERE proc_number = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, static_cast<int>(number));
    if (Status st = s->run(); !st) return st;
  }
  CachedStatement s(db,
                    "INSERT INTO proc_ranges (proc_number, low, high, normal_text) VALUES (?1, "
                    "?2, ?3, ?4)");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  if (range.low) {
    s->bind(2, *range.low);
  } else {
    s->bind_null(2);
  }
  if (range.high) {
    s->bind(3, *range.high);
  } else {
    s->bind_null(3);
  }
  s->bind(4, range.normal_text);
  return s->run();
}

// The statement given must take the procedure number as ?1 and the new text as ?2.
Status update_text(db::Database& db, const char* sql, uint16_t number, const std::string& text) {
  CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number)).bind(2, text);
  return s->run();
}

// For the change report only: %g keeps six significant digits, and a range with just a high limit
// of 5 reads "none to 5".
std::string range_shown(const FeedRange& r) {
  if (!r.normal_text.empty()) return shown(r.normal_text);
  auto limit = [](const std::optional<double>& v) {
    if (!v) return std::string("none");
    char text[32];
    std::snprintf(text, sizeof text, "%g", *v);
    return std::string(text);
  };
  return limit(r.low) + " to " + limit(r.high);
}

}  // namespace

// Without this time an older message arriving later would count as the procedure's first lesson
// and overwrite what the newer one gave.
Status learned_from(db::Database& db, const std::vector<uint16_t>& numbers, uint32_t message_time) {
  for (uint16_t number : numbers) {
    if (Status st = set_learned_at(db, number, message_time); !st) return st;
  }
  return Status::ok();
}

Status apply_lessons(db::Database& db, const std::vector<Lesson>& lessons, uint32_t message_time,
                     std::vector<std::string>& changes) {
  for (const Lesson& lesson : lessons) {
    auto current = following_feed(db, lesson.proc_number);
    if (current.is_not_found()) continue;  // a person has set it
    if (!current) return current.status();
    const Learned& now = *current;
    const std::string about = "procedure " + shown(now.code) + ": ";

    // Raising needs no look at the message time, since the largest value wins in whatever order
    // messages come: stored 1 and lesson 2 give 2, and a later lesson of 0 changes nothing. A
    // lesson without numbers has -1 and never raises.
    const int decimals = std::min(lesson.decimals, services::kDecimalsMax);
    if (decimals > now.decimals) {
      CachedStatement s(db, "UPDATE procedures SET decimals = ?2 WHERE proc_number = ?1");
      if (!s.ok()) return s.status();
      s->bind(1, static_cast<int>(lesson.proc_number)).bind(2, decimals);
      if (Status st = s->run(); !st) return st;
      changes.push_back(about + "decimals raised from " + std::to_string(now.decimals) + " to " +
                        std::to_string(decimals));
    }
    if (!lesson.teaches) continue;
    auto at = learned_at(db, lesson.proc_number);
    if (!at && !at.is_not_found()) return at.status();
    // Equal times pass, so of two messages with the same time the one applied last decides.
    if (at && *at > message_time) continue;  // a newer message said otherwise
    // The references point into lesson and now, which both outlive the table.
    const struct {
      const std::string& learned;
      const std::string& current;
      const char* sql;
      const char* what;
    } texts[] = {
        {lesson.name, now.name, "UPDATE procedures SET name = ?2 WHERE proc_number = ?1", "name "},
        {lesson.units, now.units, "UPDATE procedures SET units = ?2 WHERE proc_number = ?1",
         "units "},
    };
    for (const auto& t : texts) {
      if (t.learned.empty() || t.learned == t.current) continue;
      if (Status st = update_text(db, t.sql, lesson.proc_number, t.learned); !st) return st;
      changes.push_back(about + t.what + shown(t.current) + " is now " + shown(t.learned));
    }
    if (const auto range = feed_range(lesson)) {
      auto stored = stored_ranges(db, lesson.proc_number);
      if (!stored) return stored.status();
      // An equal range is neither rewritten nor reported. Rows that are not exactly one range for
      // any patient leave one unset and are replaced.
      if (!stored->one || !(*stored->one == *range)) {
        if (Status st = replace_range(db, lesson.proc_number, *range); !st) return st;
        changes.push_back(about + "reference range " +
                          (stored->one
                               ? range_shown(*stored->one)
                               : std::string(stored->rows == 0 ? "none" : "of several rows")) +
                          " is now " + range_shown(*range));
      }
    }
    // Recorded even when nothing differed: the message has confirmed the values, and an older one
    // must not change them afterwards.
    if (Status st = set_learned_at(db, lesson.proc_number, message_time); !st) return st;
  }
  return Status::ok();
}

}  // namespace zelko::hl7
