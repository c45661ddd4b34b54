/*
 * Decides for each observation of a message which catalogue procedure and, for text, which answer
 * it is stored under. A code stands for up to three procedures: its own, a text companion and a
 * number companion; the value's kind and the procedures' types choose among them. Where none
 * suits, the message is refused or, when adding is allowed, a new procedure is drawn up.
 * Observations are resolved one by one in message order against shared tables of additions, so
 * later ones reuse what earlier ones added. A last step then reports unknown codes together and
 * completes the new procedures. The additions are returned to the caller and not written here.
 */
#include "tools/hl7/procedure_codes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "host/core/cp437.h"
#include "host/services/service_db.h"
#include "tools/hl7/field_text.h"
#include "tools/hl7/message_identity.h"
#include "tools/hl7/observation_mapping.h"
#include "tools/hl7/values.h"

namespace zelko::hl7 {
namespace {

// A number with a comparator other than "=": "<15", ">1000".
bool compared(const Observation& o) {
  // An explicit "=" counts as no comparator, so "=5" is treated like a plain 5.
  return o.number.comparator != COMPARE_NONE && o.number.comparator != COMPARE_EQUAL;
}

// The catalogue's limits.
using services::kCodeMax;
using services::kDecimalsMax;
using services::kNormalTextMax;
// A result entry keeps an answer number in a 32-bit float, exact up to 2^24.
constexpr int64_t kExactAnswerMax = int64_t{1} << 24;

using core::shown;

bool is_numeric(int type) { return type == PROC_TYPE_NUMERIC || type == PROC_TYPE_CALCULATED; }

const char* type_name(int type) {
  switch (type) {
    case PROC_TYPE_NUMERIC:
      return "a numeric procedure";
    case PROC_TYPE_TEXT:
      return "a text procedure";
    case PROC_TYPE_CALCULATED:
      return "a calculated procedure";
    case PROC_TYPE_PANEL:
      return "a panel";
    default:
      return "a procedure of another type";
  }
}

// Expects a query that yields a single integer. The callers wrap max() in coalesce, because max()
// over an empty table is NULL; numbering then starts at 1.
Result<int64_t> max_of(db::Database& db, const char* sql) {
  services::CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  int64_t value = 0;
  if (s->step()) value = s->column_int(0);
  if (!s->error()) return s->error();
  return value;
}

// A procedure known by its code: the catalogue's, or one this message adds.
struct Known {
  uint16_t number = 0;
  int type = 0;
  double factor = 1.0;
  // A view, not a copy: it points into the catalogue's definition or at a key of new_procedures_,
  // and is valid as long as that owner is.
  std::string_view code;  // the catalogue's, or the key of the message's additions

  // Turns the lookup's null pointer for "not in the catalogue" into an empty optional, so
  // catalogue procedures and additions can be handled alike.
  static std::optional<Known> of(const services::ProcedureDef* d) {
    if (!d) return std::nullopt;
    return Known{d->number, d->type, d->factor, d->code};
  }
};

Refusal at_obx(const Observation& o, int field, std::string reason) {
  return Refusal{o.segment, "OBX", field, 0, std::move(reason)};
}

// Holds what one message adds while its observations are resolved. Call resolve() for each
// observation, then finish() once, which moves the result out. After a refusal the tables may be
// half filled, so the object is to be dropped and not used further.
class Resolver {
 public:
  Resolver(db::Database& db, CodeLookup& catalogue, bool add)
      : db_(db), catalogue_(catalogue), add_(add) {}

  Refusable<bool> resolve(const Observation& o, ResolvedObservation& r);
  Refusable<ResolvedCatalogue> finish();

 private:
  // A procedure this message adds, by the code code() makes; none when it adds none.
  template <typename Code>
  std::optional<Known> added(Code code) const {
    // Spares building the code, and with it a string, for as long as the message has added no
    // procedure.
    if (new_procedures_.empty()) return std::nullopt;
    return added_code(code());
  }
  std::optional<Known> added_code(const std::string& code) const;
  Refusable<Known> create(const Observation& o, const std::string& code, int type);
  static void store_number(const Known& p, ResolvedObservation& r);
  Refusable<bool> store_text(const Observation& o, const Known& p, ResolvedObservation& r);
  void learn(const Observation& o, const Known& p, const ResolvedObservation& r);
  void note(const Observation& o, const std::string& text);

  db::Database& db_;
  CodeLookup& catalogue_;
  // Whether new procedures may be made. New answers are made regardless of it.
  bool add_;
  ResolvedCatalogue out_;
  // Additions by fitted code. The Known values view their own keys, which works because a std::map
  // never moves its nodes.
  std::map<std::string, Known> new_procedures_;
  std::map<std::string, int64_t> new_answers_;
  // Procedure number to index in out_.lessons, so that all observations of a procedure share one
  // lesson.
  std::map<uint16_t, size_t> lesson_at_;
  // Points at observations of the message, which therefore must outlive the resolver.
  std::vector<std::pair<const Observation*, std::string>> unknown_;
  std::set<std::string> unknown_codes_;
  // Segments of observations already counted as noted, so that two notes on one observation count
  // once.
  std::set<size_t> noted_;
  // The next numbers to give out; -1 until the first addition reads the table's highest number.
  int64_t next_procedure_ = -1, next_answer_ = -1;
};

std::optional<Known> Resolver::added_code(const std::string& code) const {
  if (auto it = new_procedures_.find(code); it != new_procedures_.end()) return it->second;
  return std::nullopt;
}

// Every note gets a line, but the count rises only for an observation that the mapping has not
// already marked as noted.
void Resolver::note(const Observation& o, const std::string& text) {
  out_.notes.push_back(place_text(o.segment, "OBX", 5, 0) + ": " + text);
  if (!o.noted && noted_.insert(o.segment).second) ++out_.noted_observations;
}

// Draws up a procedure and gives it the next free number. The database is asked once; after that
// the counter runs on its own, since the additions are not in the table yet. With 412 as the
// highest number, the first two additions become 413 and 414.
Refusable<Known> Resolver::create(const Observation& o, const std::string& code, int type) {
  if (next_procedure_ < 0) {
    auto max = max_of(db_, "SELECT coalesce(max(proc_number), 0) FROM procedures");
    if (!max) return at_obx(o, 3, max.message());
    next_procedure_ = *max + 1;
  }
  // Procedure numbers are 16 bits wide; past 65535 the cast below would wrap round to a number
  // already in use.
  if (next_procedure_ > 65535) {
    return at_obx(o, 3, "the catalogue has no procedure numbers left for " + shown(code));
  }
  services::ProcedureDef d;
  d.number = static_cast<uint16_t>(next_procedure_++);
  d.code = code;
  d.name = procedure_name(o.name);
  d.type = type;
  d.from_feed = true;
  out_.new_procedures.push_back(d.number);
  auto [at, inserted] = new_procedures_.emplace(code, Known{d.number, type, 1.0, {}});
  // The view can be set only now: it has to point at the key inside the map, because the caller's
  // string may be a temporary.
  at->second.code = at->first;
  out_.additions.procedures.push_back(std::move(d));
  return at->second;
}

// Sets where the number goes and by which factor; the value itself stays in the observation.
void Resolver::store_number(const Known& p, ResolvedObservation& r) {
  r.proc_number = p.number;
  r.as_number = true;
  r.factor = p.factor;
}

// Finds the answer by its code, first in the catalogue, then among this message's additions, and
// otherwise adds one. Equal texts with equal codes in one message thus share a single new answer.
Refusable<bool> Resolver::store_text(const Observation& o, const Known& p, ResolvedObservation& r) {
  r.proc_number = p.number;
  r.as_number = false;
  if (!o.has_value) return true;
  const bool number = o.kind == ValueKind::kNumeric;
  const std::string text = number ? number_as_text(o) : o.answer_text;
  // A number kept as text has no coded answer, so its text serves as the code too, cut to the
  // catalogue's width. The same number sent again then finds the same answer.
  const std::string code = fitting_key(number ? text : o.answer_code, kCodeMax);
  if (const services::AnswerDef* answer = catalogue_.answer(code)) {
    r.answer_number = answer->number;
  } else if (auto it = new_answers_.find(code); it != new_answers_.end()) {
    r.answer_number = it->second;
  } else {
    // As with procedures, the highest number is read once and counted on from there, because the
    // new answers are not yet in the table.
    if (next_answer_ < 0) {
      auto max = max_of(db_, "SELECT coalesce(max(answer_number), 0) FROM answers");
      if (!max) return at_obx(o, 5, max.message());
      next_answer_ = *max + 1;
    }
    services::AnswerDef a;
    a.number = next_answer_++;
    a.code = code;
    a.text = text;
    new_answers_[a.code] = a.number;
    r.answer_number = a.number;
    out_.added.push_back("added answer " + std::to_string(a.number) + " " + shown(a.text));
    out_.additions.answers.push_back(std::move(a));
  }
  // 16777216 still passes. 16777217 would be rounded to 16777216 in a 32-bit float, and the entry
  // would show another answer's text. The check covers catalogue answers as well as new ones.
  if (r.answer_number > kExactAnswerMax) {
    return at_obx(o, 5,
                  "answer number " + std::to_string(r.answer_number) +
                      " is beyond what a result entry holds exactly (16777216)");
  }
  return true;
}

// What the observation says of its procedure: numbers and range limits give decimals; an
// observation of the procedure's own kind gives the name, units and range.
void Resolver::learn(const Observation& o, const Known& p, const ResolvedObservation& r) {
  // Lessons are gathered only when procedures may be added.
  if (!add_) return;
  // The index stored is the size before the append, which is where the new lesson lands. An
  // existing procedure keeps its index, and the size passed in is ignored.
  auto [it, added] = lesson_at_.try_emplace(p.number, out_.lessons.size());
  if (added) {
    out_.lessons.emplace_back();
    out_.lessons.back().proc_number = p.number;
    out_.lessons.back().text_procedure = p.type == PROC_TYPE_TEXT;
  }
  Lesson& lesson = out_.lessons[it->second];
  const bool own_kind =
      (is_numeric(p.type) && o.kind == ValueKind::kNumeric && (r.as_number || !o.has_value)) ||
      // A number kept as text for its comparator ("<15") still names its test and its range.
      (p.type == PROC_TYPE_TEXT &&
       (o.kind == ValueKind::kText || (o.kind == ValueKind::kNumeric && compared(o))));
  // A value of the other kind, such as a text filed under a numeric test for want of a value, must
  // not rename the test or change its range.
  if (!own_kind) return;
  const RangeReading range = range_of(o);
  // Decimals only ever grow: after 4.25 a later 4.5 leaves them at 2, so the most precise value or
  // limit in the message decides.
  if (is_numeric(p.type)) {
    if (o.has_value) lesson.decimals = std::max(lesson.decimals, o.number.number.decimals);
    if (range.kind == RangeReading::Kind::kLimits) {
      lesson.decimals = std::max(lesson.decimals, range.decimals);
    }
  }
  // The latest observation of the procedure's own kind sets the name. Units and range are replaced
  // only when the observation brings some, so an empty field does not wipe out what an earlier one
  // taught.
  lesson.teaches = true;
  lesson.name = procedure_name(o.name);
  if (is_numeric(p.type) && !o.units.empty()) lesson.units = o.units;
  if (range.kind != RangeReading::Kind::kNone) lesson.range = range;
}

// Collects the code's procedures, then branches: no value, text, number with comparator, plain
// number. Success does not always mean that r is filled: an unknown code is merely remembered here
// and refused in finish().
Refusable<bool> Resolver::resolve(const Observation& o, ResolvedObservation& r) {
  const CodeLookup::Procedures* found = &catalogue_.of(o.code);
  // The alternate code is tried only when the first has no procedure of its own, and taken only
  // when it has one itself. Otherwise the first code stays in charge, also for naming additions.
  // The pointer found is held across the second lookup, so the cache must not move its entries.
  if (!found->main && !o.alternate_code.empty()) {
    const CodeLookup::Procedures& alternate = catalogue_.of(o.alternate_code);
    if (alternate.main) found = &alternate;
  }
  // The code as the catalogue knows it, and the code its companions are named after; built
  // only when needed, since most observations find their procedure at once.
  auto code = [&] { return fitting_key(o.code, kCodeMax); };
  // The catalogue goes before this message's additions. A code added by an earlier observation is
  // found here, so it is not added twice.
  const std::optional<Known> main = found->main ? Known::of(found->main) : added(code);
  auto base = [&] { return main ? std::string(main->code) : code(); };
  // Stops before anything is made, so a panel never gains companions from a message.
  if (main && main->type == PROC_TYPE_PANEL) {
    return at_obx(o, 3,
                  shown(base()) +
                      " is a panel in the catalogue; a result entry needs one of its "
                      "tests");
  }
  // Companions are named after the code as the catalogue spells it, so that the name searched for
  // here is the one made() would create.
  const std::optional<Known> text_c =
      found->text ? Known::of(found->text) : added([&] { return text_companion(base()); });
  const std::optional<Known> number_c =
      found->number ? Known::of(found->number) : added([&] { return number_companion(base()); });
  // All the code's procedures join the family, not just the one that takes this value. Companions
  // may turn out to be panels, hence the type check.
  for (const std::optional<Known>* k : {&main, &text_c, &number_c}) {
    if (*k && (*k)->type != PROC_TYPE_PANEL) r.add_to_family((*k)->number);
  }
  // The order sets the preference: the code's own procedure, then the text companion, then the
  // number companion. With a numeric main and a text companion, numbers go to the main one and
  // texts to the companion.
  auto first_of = [&](auto fits) -> std::optional<Known> {
    for (const std::optional<Known>* k : {&main, &text_c, &number_c}) {
      if (*k && fits((*k)->type)) return **k;
    }
    return std::nullopt;
  };
  const std::optional<Known> numeric = first_of(is_numeric);
  const std::optional<Known> text = first_of([](int t) { return t == PROC_TYPE_TEXT; });
  // Reports success so that the remaining observations are still looked at and one refusal can
  // name all the unknown codes. Each code is listed once, at the segment where it first appears.
  auto unknown = [&]() -> Refusable<bool> {
    if (unknown_codes_.insert(code()).second) unknown_.emplace_back(&o, code());
    return true;
  };
  auto made = [&](int type) -> Refusable<Known> {
    // The code's own procedure when it has none yet, else the companion of the type.
    const bool has_main = main || added(code);
    auto k = create(o,
                    !has_main                ? code()
                    : type == PROC_TYPE_TEXT ? text_companion(base())
                                             : number_companion(base()),
                    type);
    if (k) r.add_to_family(k->number);
    return k;
  };
  // Puts the value under the text procedure, making one if allowed. The reason given becomes a
  // note; it is empty when text is the natural place for the value and nothing needs explaining.
  auto as_text = [&](const std::string& why) -> Refusable<bool> {
    std::optional<Known> target = text;
    if (!target) {
      if (!add_) {
        // With no procedure at all the code is unknown and waits for finish(). With one of the
        // wrong type the refusal comes at once, since here it is the value type that does not fit.
        if (!main) return unknown();
        return at_obx(o, 2,
                      "a text value (" +
                          shown(o.kind == ValueKind::kNumeric ? number_as_text(o) : o.answer_text) +
                          ") does not suit " + shown(base()) + ", " + type_name(main->type) +
                          " in the catalogue; add the text "
                          "procedure " +
                          shown(text_companion(base())) +
                          " to the catalogue, or import with --add-procedures");
      }
      auto k = made(PROC_TYPE_TEXT);
      if (!k) return k.refusal();
      target = *k;
    }
    if (!why.empty()) note(o, why + "; kept as text under " + shown(target->code));
    auto stored = store_text(o, *target, r);
    if (stored) learn(o, *target, r);
    return stored;
  };

  // Without a value any test of the code will do: first one of the matching kind, then any that is
  // not a panel. A new one is made only if the kind is known. A code that finds none is left
  // unstored and not refused as unknown, because no result is lost.
  if (!o.has_value) {
    std::optional<Known> target = o.kind == ValueKind::kNumeric ? numeric
                                  : o.kind == ValueKind::kText  ? text
                                                                : std::nullopt;
    if (!target) target = first_of([](int t) { return t != PROC_TYPE_PANEL; });
    if (!target && add_ && o.kind != ValueKind::kNone) {
      auto k = made(o.kind == ValueKind::kNumeric ? PROC_TYPE_NUMERIC : PROC_TYPE_TEXT);
      if (!k) return k.refusal();
      target = *k;
    }
    if (!target) {
      r.stored = false;  // nothing to show, and no test to keep it under
      return true;
    }
    r.proc_number = target->number;
    r.factor = target->factor;
    // With no value to go by, the procedure's type decides how the entry is kept.
    r.as_number = is_numeric(target->type);
    learn(o, *target, r);
    return true;
  }
  if (o.kind == ValueKind::kText) return as_text({});

  // The report prints a number alone: "<15" or ">1000" as 15 or 1000 would tell the reader a
  // value that was never measured. Such a number is kept as the text it reads wherever a text
  // procedure can take it; only without one does it stay a number, printed without its
  // comparator, and that is noted.
  if (compared(o) && (text || add_)) return as_text({});
  // Reached only when there is no text procedure and none may be added. The number then goes on
  // below like a plain one: "<15" is stored as 15, with this note.
  if (compared(o)) {
    note(o, shown(o.number.text()) + " is stored as " + shown(o.number.number.text) +
                ": the report prints it without its comparator; add the text procedure " +
                shown(text_companion(base())) + " to keep it as sent");
  }

  // A number. One no new procedure could hold to its digits goes straight to a text one.
  const std::string too_long =
      shown(o.number.text()) + " has more digits than a result entry holds";
  std::optional<Known> target = numeric;
  if (!target) {
    // A new procedure has the factor 1.0, so the fit can be tested before making one. Otherwise a
    // numeric procedure would be added that could not take the value it was made for.
    if (add_ && !entry_holds(o.number.number, 1.0)) return as_text(too_long);
    // Adding comes before falling back on text: a number under a text test gets a numeric
    // companion, even though the text procedure could have held it.
    if (add_) {
      auto k = made(PROC_TYPE_NUMERIC);
      if (!k) return k.refusal();
      target = *k;
    } else if (text) {
      return as_text("a number under " + shown(text->code) + ", " + type_name(text->type));
    } else if (!main) {
      return unknown();
    } else {
      return at_obx(o, 2,
                    "a number (" + shown(o.number.text()) + ") does not suit " + shown(base()) +
                        ", " + type_name(main->type) +
                        " in the catalogue; add the numeric "
                        "procedure " +
                        shown(number_companion(base())) +
                        " to the catalogue, or import with --add-procedures");
    }
  }
  // Tested before the factor is used to check the fit below.
  if (target->factor == 0) {
    return at_obx(
        o, 3,
        "procedure " + shown(target->code) + " has the factor 0, so no value can be stored for it");
  }
  // The fit depends on the procedure's factor, so a number that passes with 1.0 may fail here. It
  // then goes to a text procedure, or is refused when there is none and none may be added.
  if (!entry_holds(o.number.number, target->factor)) return as_text(too_long);
  // Must come before learn(), which reads r.as_number to tell whether the value was really kept as
  // a number.
  store_number(*target, r);
  learn(o, *target, r);
  return true;
}

// Ends the message: refuses it if codes stayed unknown, else completes the additions with what was
// learned. The result is moved out, so a second call would find nothing.
Refusable<ResolvedCatalogue> Resolver::finish() {
  if (!unknown_.empty()) {
    std::string list;
    for (const auto& [o, code] : unknown_) {
      list += (list.empty() ? "" : ", ") + shown(code);
      // Segments are listed only when there are several codes; for a single one the refusal's own
      // place says it.
      if (unknown_.size() > 1) list += " (segment " + std::to_string(o->segment) + ")";
    }
    return at_obx(*unknown_.front().first, 3,
                  std::string(unknown_.size() == 1 ? "unknown procedure code "
                                                   : "unknown procedure codes ") +
                      list + "; add " + (unknown_.size() == 1 ? "it" : "them") +
                      " to the catalogue, or import with --add-procedures")
        .coded(ErrorCode::kTableValueNotFound);
  }
  // A procedure this message made takes what the message says of it.
  for (services::ProcedureDef& d : out_.additions.procedures) {
    auto at = lesson_at_.find(d.number);
    if (at == lesson_at_.end()) continue;
    Lesson& lesson = out_.lessons[at->second];
    // create() took the name from the first observation; the lesson may hold a later one from an
    // observation of the right kind.
    if (!lesson.name.empty()) d.name = lesson.name;
    if (is_numeric(d.type)) d.units = lesson.units;
    // A negative count means that no number was seen, and becomes 0; the upper end is the
    // catalogue's limit.
    d.decimals = std::clamp(lesson.decimals, 0, kDecimalsMax);
    if (lesson.range.kind != RangeReading::Kind::kNone) {
      services::RangeDef range;
      range.proc_number = d.number;
      // Only limits on a numeric test are stored as numbers. Any other range is cut to the
      // catalogue's width first and trimmed afterwards, since the cut can leave a blank at the
      // end.
      if (lesson.range.kind == RangeReading::Kind::kLimits && d.type != PROC_TYPE_TEXT) {
        range.low = lesson.range.low;
        range.high = lesson.range.high;
      } else {
        // A text test shows its range as it was sent, as its normal text.
        range.normal_text = trimmed(lesson.range.text.substr(0, kNormalTextMax));
      }
      out_.additions.ranges.push_back(range);
    }
    lesson.teaches = false;  // already so
    lesson.decimals = -1;
    out_.added.push_back("added procedure " + shown(d.code) + " " + shown(d.name) + " (number " +
                         std::to_string(d.number) + ")");
  }
  return std::move(out_);
}

}  // namespace

// The suffix is added before the code is fitted to the catalogue's width. Lookup and creation both
// go through this function, so they agree on the name even for a code too long to take the suffix
// whole.
std::string text_companion(const std::string& code) {
  return fitting_key(code + " (text)", kCodeMax);
}
std::string number_companion(const std::string& code) {
  return fitting_key(code + " (number)", kCodeMax);
}

std::string procedure_name(const std::string& name) {
  if (name.size() <= PROC_NAME_LENGTH) return name;
  // Looks for the last blank at or before the limit, so a word that ends exactly there is kept
  // whole.
  size_t cut = name.rfind(' ', PROC_NAME_LENGTH);
  // A blank before position 10 would leave too little of the name: if the only one is at 7, the
  // name is cut at the full length, inside the word.
  if (cut == std::string::npos || cut < 10) cut = PROC_NAME_LENGTH;
  std::string out = name.substr(0, cut);
  // Removes what the cut left dangling: "Glucose [" loses the bracket, then the blank, and becomes
  // "Glucose". Names that fit were returned above untouched.
  while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == '[' ||
                          out.back() == '(' || out.back() == '-')) {
    out.pop_back();
  }
  return out;
}

Result<CodeLookup> CodeLookup::current() {
  auto catalogue = services::CatalogueCodes::current();
  if (!catalogue) return catalogue.status();
  return CodeLookup(std::move(*catalogue));
}

// Answers are cached under the code as sent, including those that find nothing, so a repeated code
// is fitted and searched once. A cached entry does not notice later catalogue changes.
const CodeLookup::Procedures& CodeLookup::of(const std::string& code) {
  if (auto it = cache_.find(code); it != cache_.end()) return it->second;
  Procedures p;
  const std::string fitted = fitting_key(code, kCodeMax);
  p.main = catalogue_.procedure(fitted);
  // The same rule as in Resolver::resolve(): companions are named after the catalogue's spelling
  // when the code has a procedure.
  const std::string base = p.main ? p.main->code : fitted;
  p.text = catalogue_.procedure(text_companion(base));
  p.number = catalogue_.procedure(number_companion(base));
  return cache_.emplace(code, p).first->second;
}

const services::AnswerDef* CodeLookup::answer(std::string_view code) const {
  return catalogue_.answer(code);
}

// Returns one entry per observation, in the order of patients, orders and observations, including
// those not to be stored, so a caller can walk both lists in step.
Refusable<ResolvedCatalogue> resolve_catalogue(db::Database& db, CodeLookup& catalogue,
                                               const OruMessage& message, bool add_procedures) {
  Resolver resolver(db, catalogue, add_procedures);
  size_t count = 0;
  for (const Patient& patient : message.patients) {
    for (const Order& order : patient.orders) count += order.observations.size();
  }
  std::vector<ResolvedObservation> resolved;
  resolved.reserve(count);
  for (const Patient& patient : message.patients) {
    for (const Order& order : patient.orders) {
      for (const Observation& o : order.observations) {
        ResolvedObservation r;
        // The first refusal ends the work and takes precedence over unknown codes met earlier,
        // which are reported only if every observation gets through.
        if (auto done = resolver.resolve(o, r); !done) return done.refusal();
        resolved.push_back(std::move(r));
      }
    }
  }
  auto out = resolver.finish();
  if (out) out->observations = std::move(resolved);
  return out;
}

}  // namespace zelko::hl7
