// Changing stored procedures and answers. What the lab's records hold decides what may change:
// a result's value is stored divided by its procedure's factor, and a text procedure's values
// are answer numbers, so neither the factor nor the type changes under stored results.
#include "host/core/cp437.h"
#include "host/records/lab_files.h"
#include "host/records/record_codec.h"
#include "host/services/catalogue.h"
#include "host/services/catalogue_snapshot.h"
#include "host/services/catalogue_write.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/lab_records.h"

namespace zelko::services {
namespace {

using core::shown;

// A type without a name is shown by its number, so that messages still tell which type is meant.
std::string type_text(int type) {
  const std::string_view name = procedure_type_name(type);
  return name.empty() ? "type " + std::to_string(type) : std::string(name);
}

// to_string writes six decimals: 2.5 comes as 2.500000 and is cut to 2.5, while 10 comes as
// 10.000000, is cut to "10." and then loses the point. The point stops the cut before the zeros of
// the whole number.
std::string number_text(double value) {
  std::string s = std::to_string(value);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// The procedure as stored now, this transaction's changes included; not found when there is none.
Result<ProcedureInfo> read_stored(db::Database& db, uint16_t number) {
  ProcedureInfo info;
  {
    CachedStatement s(
        db, std::string("SELECT ") + kProcedureColumns + " FROM procedures WHERE proc_number = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, static_cast<int>(number));
    if (Status found = s->find_row(proc_label(number) + ": no such procedure"); !found) {
      return found;
    }
    info.def = procedure_from_row(*s);
  }
  {
    // The order by range_id matters to same_ranges, which compares the list position by position.
    CachedStatement s(db, std::string("SELECT ") + kRangeColumns +
                              " FROM proc_ranges WHERE proc_number = ?1 ORDER BY range_id");
    if (!s.ok()) return s.status();
    s->bind(1, static_cast<int>(number));
    while (s->step()) info.ranges.push_back(range_from_row(*s, 0));
    if (!s->error()) return s->error();
  }
  CachedStatement s(db, "SELECT member FROM panel_members WHERE panel = ?1 ORDER BY position");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  while (s->step()) info.members.push_back(static_cast<uint16_t>(s->column_int(0)));
  if (!s->error()) return s->error();
  return info;
}

// Leaves out number and code, which update_one has already matched. The wanted texts are compared
// untrimmed, so a name with added trailing blanks counts as changed and is written again, trimmed.
bool same_def(const ProcedureDef& a, const ProcedureDef& b) {
  return a.name == b.name && a.type == b.type && a.flags == b.flags && a.units == b.units &&
         a.decimals == b.decimals && a.factor == b.factor && a.from_feed == b.from_feed;
}

// The same ranges in another order count as different. Order has a meaning here, because
// choose_range settles ties by the lowest range id.
bool same_ranges(const std::vector<ReferenceRange>& have, const std::vector<RangeDef>& want) {
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < have.size(); ++i) {
    if (!same_range(have[i], want[i])) return false;
  }
  return true;
}

// Why stored values forbid the change from have to want, or empty when nothing forbids it.
Result<std::string> kept_values_fault(db::Database& db, const ProcedureDef& have,
                                      const ProcedureDef& want) {
  // Returning early spares the count, which reads the whole results table.
  if (have.type == want.type && have.factor == want.factor) return std::string();
  auto count = stored_result_count(db, have.number);
  if (!count) return count.status();
  if (*count == 0) return std::string();
  const std::string stored = std::to_string(*count) + (*count == 1 ? " result" : " results") +
                             " of it " + (*count == 1 ? "is" : "are") + " stored";
  if (have.type != want.type) {
    std::string why = "their values were stored for a " + type_text(have.type) + " procedure";
    // The types differ here, so at most one of these two cases applies and the second cannot
    // overwrite the first.
    if (want.type == PROC_TYPE_TEXT) why = "their values would be read as answer numbers";
    if (have.type == PROC_TYPE_TEXT) why = "their answer numbers would be read as values";
    return "its type cannot change from " + type_text(have.type) + " to " + type_text(want.type) +
           " while " + stored + ": " + why;
  }
  std::string effect = "so every one of them would print changed";
  // With a zero factor on either side there is no usable ratio, and the general wording above
  // stays.
  if (have.factor != 0 && want.factor != 0) {
    // With the factor going from 2 to 10 the ratio is 5: a result of 20 is stored as 10 and would
    // print as 100, 5 times as large. From 10 to 2 the ratio is 0.2, and its inverse gives "5
    // times smaller".
    const double ratio = want.factor / have.factor;
    effect = ratio >= 1
                 ? "so every one of them would print " + number_text(ratio) + " times as large"
                 : "so every one of them would print " + number_text(1 / ratio) + " times smaller";
  }
  return "its factor cannot change from " + number_text(have.factor) + " to " +
         number_text(want.factor) + " while " + stored +
         ": values are stored divided by the factor, " + effect;
}

// The panel that holds the procedure as a member, 0 when none does.
Result<uint16_t> panel_holding(db::Database& db, uint16_t number) {
  // Several panels may hold the procedure; the lowest numbered one is reported. 0 is free to mean
  // none, since check_procedure refuses it as a procedure number.
  CachedStatement s(db, "SELECT panel FROM panel_members WHERE member = ?1 ORDER BY panel LIMIT 1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  if (s->step()) return static_cast<uint16_t>(s->column_int(0));
  if (!s->error()) return s->error();
  return uint16_t{0};
}

// The code is not among the columns written, as update_one refuses a changed code. Texts are
// trimmed as in add_procedure, so both ways of writing store the same form.
Status write_def(db::Database& db, const ProcedureDef& d) {
  CachedStatement s(db,
                    "UPDATE procedures SET name = ?2, proc_type = ?3, flags = ?4, units = ?5, "
                    "decimals = ?6, factor = ?7, from_feed = ?8 WHERE proc_number = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(d.number)).bind(2, trim_trailing(d.name)).bind(3, d.type);
  s->bind(4, d.flags).bind(5, trim_trailing(d.units)).bind(6, d.decimals).bind(7, d.factor);
  s->bind(8, d.from_feed ? 1 : 0);
  return s->run();
}

// The statement passed in must take the procedure number as its only parameter.
Status delete_rows(db::Database& db, const char* sql, uint16_t number) {
  CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  return s->run();
}

// Brings one stored procedure to the wanted definition, ranges and members, writing only the parts
// that differ. The checks on type, factor and membership come before the first write, but
// add_range and set_panel can still refuse after it, so this must run inside the caller's
// transaction, which is not committed after a failure.
Status update_one(db::Database& db, const ProcedureUpdate& u) {
  const ProcedureDef& want = u.def;
  if (Status s = check_procedure(want); !s) return s;
  const std::string where = proc_label(want.number) + " " + shown(want.code);
  auto stored = read_stored(db, want.number);
  // Replaces the message of read_stored with one that also shows the code the caller asked for.
  if (stored.is_not_found()) return Status::not_found(where + ": no such procedure");
  if (!stored) return stored.status();
  const ProcedureInfo& have = *stored;
  if (have.def.code != want.code) {
    return Status::invalid(proc_label(want.number) + ": its code is " + shown(have.def.code) +
                           ", not " + shown(want.code));
  }
  const bool panel = want.type == PROC_TYPE_PANEL;
  if (!panel && !u.members.empty()) return Status::invalid(where + ": only a panel has members");

  auto fault = kept_values_fault(db, have.def, want);
  if (!fault) return fault.status();
  if (!fault->empty()) return Status::invalid(where + ": " + *fault);
  // set_panel refuses a panel as a member; this keeps the same rule from the other side, where a
  // procedure that is already a member would turn into a panel. A procedure that was a panel
  // before needs no such check.
  if (panel && have.def.type != PROC_TYPE_PANEL) {
    auto holder = panel_holding(db, want.number);
    if (!holder) return holder.status();
    if (*holder != 0) {
      return Status::invalid(where + " is a member of panel " + std::to_string(*holder) +
                             " and cannot become a panel itself");
    }
  }

  // The definition goes first because set_panel reads the type back from the table: a procedure
  // just changed to a panel would otherwise be refused as not being one.
  if (!same_def(have.def, want)) {
    if (Status s = write_def(db, want); !s) return s.prefixed(where + ": ");
  }
  // Ranges are replaced as a whole. One changed limit deletes and inserts all of the procedure's
  // ranges, in the order given.
  if (!same_ranges(have.ranges, u.ranges)) {
    if (Status s = delete_rows(db, "DELETE FROM proc_ranges WHERE proc_number = ?1", want.number);
        !s) {
      return s;
    }
    for (RangeDef r : u.ranges) {
      // r is a copy, and its procedure number is overwritten, so the update's own number decides
      // where the range goes, whatever the caller left in the field.
      r.proc_number = want.number;
      if (Status s = add_range(db, r); !s) return s;
    }
  }
  if (panel && have.members != u.members) return set_panel(db, {want.number, u.members});
  // A procedure that is no longer a panel must not leave member rows behind: load_members would
  // attach them to it, and panel_holding would still find them.
  if (!panel && !have.members.empty()) {
    return delete_rows(db, "DELETE FROM panel_members WHERE panel = ?1", want.number);
  }
  return Status::ok();
}

}  // namespace

// Gives an empty view for a type it does not know, which type_text tests for. check_procedure
// accepts any type from 1 to 255, so such types can be stored.
std::string_view procedure_type_name(int type) {
  switch (type) {
    case PROC_TYPE_NUMERIC:
      return "numeric";
    case PROC_TYPE_TEXT:
      return "text";
    case PROC_TYPE_CALCULATED:
      return "calculated";
    case PROC_TYPE_PANEL:
      return "panel";
    default:
      return {};
  }
}

// Ignores the range id and procedure number, which are not part of what a range says. Only b's
// text is trimmed, because add_range trims before storing.
bool same_range(const ReferenceRange& a, const RangeDef& b) {
  return a.range_class == b.range_class && a.range_subclass == b.range_subclass &&
         a.age_from == b.age_from && a.age_to == b.age_to && a.low == b.low && a.high == b.high &&
         a.normal_text == trim_trailing(b.normal_text);
}

// The procedure numbers sit inside each record's entries, so every result record is read and its
// entries searched. The count is of entries, not records: a record with two matching entries adds
// 2.
Result<int64_t> stored_result_count(db::Database& db, uint16_t number) {
  const records::FileDef& file = records::kResultsFile;
  CachedStatement s(db, "SELECT " + records::select_list(file) + " FROM " + file.table);
  if (!s.ok()) return s.status();
  ResultRecord record;
  int64_t count = 0;
  while (s->step()) {
    // The row is written straight into the bytes of the record, so the layout of ResultRecord has
    // to agree with the fields of kResultsFile.
    records::read_row(file, *s, reinterpret_cast<uint8_t*>(&record));
    for (uint16_t i = 0; i < record.entry_count; ++i) {
      const ResultEntry& e = record.entries[i];
      // The mask looks at bits 2 and 4 together: states 4 and 5 are left out, while 0 to 3 and 6
      // or 7 are counted.
      if (e.proc_number == number && (e.value_state & 6) != 4) ++count;
    }
  }
  if (!s->error()) return s->error();
  return count;
}

Result<int64_t> stored_result_count(uint16_t number) {
  auto db = service_db();
  if (!db) return db.status();
  return stored_result_count(**db, number);
}

// Applies the updates in order within one transaction and commits once, after the last has
// succeeded. Each update sees those before it: if the first takes procedure 12 out of its only
// panel, the second may turn 12 into a panel, but in the opposite order that is refused.
Status update_procedures(const std::vector<ProcedureUpdate>& updates) {
  auto db = service_db();
  if (!db) return db.status();
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  for (const ProcedureUpdate& u : updates) {
    if (Status s = update_one(**db, u); !s) return s;
  }
  return tx.commit();
}

Status update_answers(const std::vector<AnswerDef>& answers) {
  auto db = service_db();
  if (!db) return db.status();
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  for (const AnswerDef& a : answers) {
    if (Status s = check_answer(a); !s) return s;
    const std::string where = "answer " + std::to_string(a.number);
    CachedStatement read(**db, "SELECT code, text FROM answers WHERE answer_number = ?1");
    if (!read.ok()) return read.status();
    read->bind(1, a.number);
    if (Status found = read->find_row(where + ": no such answer"); !found) return found;
    // The code serves as a check that the caller means this answer; only the text can change here.
    if (read->column_text(0) != a.code) {
      return Status::invalid(where + ": its code is " + shown(read->column_text(0)) + ", not " +
                             shown(a.code));
    }
    // Trimmed before comparing, since that is the form written below; an unchanged answer costs no
    // write.
    if (read->column_text(1) == trim_trailing(a.text)) continue;
    CachedStatement s(**db, "UPDATE answers SET text = ?2 WHERE answer_number = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, a.number).bind(2, trim_trailing(a.text));
    if (Status st = s->run(); !st) return st.prefixed(where + ": ");
  }
  return tx.commit();
}

}  // namespace zelko::services
