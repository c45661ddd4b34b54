/*
 * Checks new procedures, ranges, panels and answers and writes them to the catalogue's tables.
 * Each writer validates its input, looks up the rows it depends on and only then inserts,
 * returning the first failure with a message that names the item. Ranges and panels look up stored
 * types, so a procedure has to be added before its ranges and before any panel that lists it. No
 * transaction is begun here; a caller that needs several writes to stand or fall together must
 * hold one, as update_procedures does.
 */
#include "host/services/catalogue_write.h"

#include <cmath>
#include <set>

#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::services {
namespace {

using core::shown;

// The length is measured before any trimming, so trailing blanks count: a text of exactly max
// characters followed by one blank is refused. Only a required text may not be empty.
Status check_text(const std::string& where, std::string_view what, std::string_view text,
                  size_t max, bool required) {
  if (required && text.empty())
    return Status::invalid(where + ": the " + std::string(what) + " is empty");
  if (text.size() > max) {
    return Status::invalid(where + ": " + std::string(what) + " " + shown(text) +
                           " is longer than " + std::to_string(max) + " characters");
  }
  if (has_control_character(text)) {
    return Status::invalid(where + ": " + std::string(what) + " " + shown(text) +
                           " holds a control character");
  }
  return Status::ok();
}

// The query must take one text parameter; any row means yes. No is answered only once error()
// shows that the step did not fail.
Result<bool> exists(db::Database& db, const char* sql, std::string_view text) {
  CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  s->bind(1, text);
  if (s->step()) return true;
  if (!s->error()) return s->error();
  return false;
}

}  // namespace

std::string proc_label(uint16_t number) { return "procedure " + std::to_string(number); }

// Looks only at the definition itself, not at the database, so adding and updating share it.
// Whether the number or code is taken is for add_procedure to find out.
Status check_procedure(const ProcedureDef& p) {
  const std::string where = proc_label(p.number);
  if (p.number == 0)
    return Status::invalid("procedure number 0 is not a procedure: use 1 to 65535");
  if (Status s = check_text(where, "code", p.code, kCodeMax, true); !s) return s;
  if (Status s = check_text(where, "name", p.name, PROC_NAME_LENGTH, true); !s) return s;
  if (Status s = check_text(where, "units", p.units, PROC_UNITS_LENGTH, false); !s) return s;
  // front() needs a code that is not empty, which the first check_text has ensured. Blanks are
  // refused rather than trimmed because codes are stored and compared exactly as given.
  if (trim_trailing(p.code).size() != p.code.size() || p.code.front() == ' ') {
    return Status::invalid(where + ": code " + shown(p.code) + " begins or ends with a blank");
  }
  if (p.type < 1 || p.type > 255) {
    return Status::invalid(where + ": type " + std::to_string(p.type) +
                           " is not between 1 and 255");
  }
  if (p.decimals < 0 || p.decimals > kDecimalsMax) {
    return Status::invalid(where + ": " + std::to_string(p.decimals) + " decimals; use 0 to " +
                           std::to_string(kDecimalsMax));
  }
  // Refuses infinities as well as NaN. Zero passes, which is why kept_values_fault tests for it
  // before dividing.
  if (!std::isfinite(p.factor)) return Status::invalid(where + ": the factor is not a number");
  return Status::ok();
}

// Doubles as the test for whether a procedure exists. Callers must tell not found from other
// failures: add_procedure needs it in order to go on, while add_range and set_panel turn it into a
// message of their own.
Result<int> stored_type(db::Database& db, uint16_t number) {
  CachedStatement s(db, "SELECT proc_type FROM procedures WHERE proc_number = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(number));
  if (Status found = s->find_row(proc_label(number) + ": no such procedure"); !found) return found;
  return static_cast<int>(s->column_int(0));
}

Status add_procedure(db::Database& db, const ProcedureDef& p) {
  if (Status s = check_procedure(p); !s) return s;
  const std::string where = proc_label(p.number);
  auto type = stored_type(db, p.number);
  if (type) return Status::conflict(where + " already exists");
  // Not found is the wanted outcome here; any other failure says nothing about whether the number
  // is free.
  if (!type.is_not_found()) return type.status();
  // Asked before the insert so that the caller gets a conflict naming the code.
  auto taken = exists(db, "SELECT 1 FROM procedures WHERE code = ?1", p.code);
  if (!taken) return taken.status();
  if (*taken) return Status::conflict(where + ": code " + shown(p.code) + " is already used");

  CachedStatement s(db,
                    "INSERT INTO procedures (proc_number, code, name, proc_type, flags, units, "
                    "decimals, factor, from_feed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(p.number)).bind(2, p.code).bind(3, trim_trailing(p.name));
  s->bind(4, p.type).bind(5, p.flags).bind(6, trim_trailing(p.units)).bind(7, p.decimals);
  s->bind(8, p.factor).bind(9, p.from_feed ? 1 : 0);
  if (Status st = s->run(); !st) return st.prefixed(where + ": ");
  return Status::ok();
}

Status add_range(db::Database& db, const RangeDef& r) {
  const std::string where = "range of " + proc_label(r.proc_number);
  auto type = stored_type(db, r.proc_number);
  if (type.is_not_found()) return Status::invalid(where + ": no such procedure");
  if (!type) return type.status();
  for (const auto& [what, value] :
       {std::pair{"range class", r.range_class}, std::pair{"range subclass", r.range_subclass}}) {
    if (value && (*value < 0 || *value > 255)) {
      return Status::invalid(where + ": " + what + " " + std::to_string(*value) +
                             " is not between 0 and 255");
    }
  }
  // age_from may be 0, meaning from birth, but age_to may not: the upper limit is exclusive, so a
  // range ending at 0 would match no age.
  if ((r.age_from && *r.age_from < 0) || (r.age_to && *r.age_to <= 0)) {
    return Status::invalid(where + ": ages are seconds from birth and cannot be negative");
  }
  // Equal limits are refused too, since from 86400 to below 86400 holds no age at all.
  if (r.age_from && r.age_to && *r.age_from >= *r.age_to) {
    return Status::invalid(where + ": age_from " + std::to_string(*r.age_from) +
                           " is not below age_to " + std::to_string(*r.age_to));
  }
  if ((r.low && !std::isfinite(*r.low)) || (r.high && !std::isfinite(*r.high))) {
    return Status::invalid(where + ": a limit is not a number");
  }
  // Equal limits are allowed here, unlike with ages, and leave a single normal value.
  if (r.low && r.high && *r.low > *r.high) {
    return Status::invalid(where + ": low limit " + std::to_string(*r.low) +
                           " is above high limit " + std::to_string(*r.high));
  }
  if (Status s = check_text(where, "normal text", r.normal_text, kNormalTextMax, false); !s) {
    return s;
  }
  CachedStatement s(db,
                    "INSERT INTO proc_ranges (proc_number, range_class, range_subclass, age_from, "
                    "age_to, low, high, normal_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!s.ok()) return s.status();
  s->bind(1, static_cast<int>(r.proc_number));
  // Generic over the value, because the optional fields hold different number types. An unset one
  // is stored as NULL, which range_from_row reads back as unset.
  auto opt = [&](int i, auto value) {
    if (value) {
      s->bind(i, *value);
    } else {
      s->bind_null(i);
    }
  };
  opt(2, r.range_class);
  opt(3, r.range_subclass);
  opt(4, r.age_from);
  opt(5, r.age_to);
  opt(6, r.low);
  opt(7, r.high);
  s->bind(8, trim_trailing(r.normal_text));
  if (Status st = s->run(); !st) return st.prefixed(where + ": ");
  return Status::ok();
}

// A member that is itself a panel is refused: the confidentiality filter looks one level deep,
// so a confidential procedure inside it would not withhold the outer panel.
Status set_panel(db::Database& db, const PanelDef& p) {
  const std::string where = "panel " + std::to_string(p.panel);
  auto type = stored_type(db, p.panel);
  if (type.is_not_found()) return Status::not_found(where + ": no such procedure");
  if (!type) return type.status();
  if (*type != PROC_TYPE_PANEL) {
    return Status::invalid(where + ": procedure of type " + std::to_string(*type) +
                           " is not a panel (type 6)");
  }
  // This and the member checks below come before the delete, so a refused list leaves the stored
  // members as they were.
  if (p.members.size() > kPanelMembersMax) {
    return Status::invalid(where + ": " + std::to_string(p.members.size()) +
                           " members; a panel holds at most " + std::to_string(kPanelMembersMax));
  }
  std::set<uint16_t> seen;
  for (uint16_t m : p.members) {
    const std::string member = where + ": member " + std::to_string(m);
    if (m == p.panel) return Status::invalid(member + " is the panel itself");
    // insert reports false in second when the number is already in the set, so the second mention
    // of a member is the one refused.
    if (!seen.insert(m).second) return Status::invalid(member + " is listed twice");
    auto member_type = stored_type(db, m);
    if (member_type.is_not_found()) return Status::invalid(member + ": no such procedure");
    if (!member_type) return member_type.status();
    if (*member_type == PROC_TYPE_PANEL) return Status::invalid(member + " is a panel itself");
  }
  {
    // The list is replaced rather than merged, so an empty list leaves the panel without members.
    CachedStatement s(db, "DELETE FROM panel_members WHERE panel = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, static_cast<int>(p.panel));
    if (Status st = s->run(); !st) return st;
  }
  for (size_t i = 0; i < p.members.size(); ++i) {
    CachedStatement s(db,
                      "INSERT INTO panel_members (panel, position, member) VALUES (?1, ?2, ?3)");
    if (!s.ok()) return s.status();
    // Positions count from 0 in the order given: members 7 and 3 are stored at positions 0 and 1,
    // and reading by position returns 7 before 3, not in number order.
    s->bind(1, static_cast<int>(p.panel)).bind(2, static_cast<int64_t>(i));
    s->bind(3, static_cast<int>(p.members[i]));
    if (Status st = s->run(); !st) return st.prefixed(where + ": ");
  }
  return Status::ok();
}

Status check_answer(const AnswerDef& a) {
  const std::string where = "answer " + std::to_string(a.number);
  // The field is 64 bits wide, but numbers are kept within a signed 32-bit value.
  if (a.number < 0 || a.number > INT32_MAX) {
    return Status::invalid(where + ": answer numbers run from 0 to 2147483647");
  }
  if (Status s = check_text(where, "code", a.code, kCodeMax, true); !s) return s;
  return check_text(where, "text", a.text, PROC_ANSWER_LENGTH, false);
}

// Number and code must both be unused, and each is looked up separately so that the conflict tells
// which one is taken. The code is stored as given, the text without its trailing blanks.
Status add_answer(db::Database& db, const AnswerDef& a) {
  if (Status s = check_answer(a); !s) return s;
  const std::string where = "answer " + std::to_string(a.number);
  {
    CachedStatement s(db, "SELECT 1 FROM answers WHERE answer_number = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, a.number);
    if (s->step()) return Status::conflict(where + " already exists");
    // No row is the good case here, so a failed step has to be ruled out before the number counts
    // as free.
    if (!s->error()) return s->error();
  }
  auto taken = exists(db, "SELECT 1 FROM answers WHERE code = ?1", a.code);
  if (!taken) return taken.status();
  if (*taken) return Status::conflict(where + ": code " + shown(a.code) + " is already used");
  CachedStatement s(db, "INSERT INTO answers (answer_number, code, text) VALUES (?1, ?2, ?3)");
  if (!s.ok()) return s.status();
  s->bind(1, a.number).bind(2, a.code).bind(3, trim_trailing(a.text));
  if (Status st = s->run(); !st) return st.prefixed(where + ": ");
  return Status::ok();
}

}  // namespace zelko::services
