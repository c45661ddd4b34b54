#include "tools/hl7/observation_mapping.h"

#include <set>

#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/timestamp.h"

namespace zelko::hl7 {
namespace {

bool is_text_type(const std::string& type) {
  return type == "ST" || type == "TX" || type == "FT" || type == "DT" || type == "TM" ||
         type == "TS" || type == "DTM" || type == "ID" || type == "IS";
}

bool is_coded_type(const std::string& type) {
  return type == "CE" || type == "CWE" || type == "CNE" || type == "CF";
}

bool is_numeric_type(const std::string& type) {
  return type == "NM" || type == "SN" || type == "CQ";
}

// Collects what one observation had read otherwise than sent.
class Notes {
 public:
  Notes(const Segment& s, Observation& o, std::vector<std::string>& notes)
      : s_(s), o_(o), notes_(notes) {}
  void add(int field, const std::string& text) {
    notes_.push_back(where(s_, field) + ": " + text);
    o_.noted = true;
  }

 private:
  const Segment& s_;
  Observation& o_;
  std::vector<std::string>& notes_;
};

// The value's repetitions that hold anything: as sent, and as text.
struct ValueTexts {
  std::vector<std::string_view> sent;
  std::vector<std::string> texts;
};

ValueTexts value_texts(const FieldText& rd, const Segment& s) {
  ValueTexts out;
  const std::string_view value = s.field(5);
  if (value.find(s.delimiters().repetition) == std::string_view::npos) {
    // One value, as nearly every OBX sends it.
    std::string text = rd.whole(s, value);
    if (!text.empty()) {
      out.sent.push_back(value);
      out.texts.push_back(std::move(text));
    }
    return out;
  }
  for (std::string_view rep : s.repetitions(5)) {
    std::string text = rd.whole(s, rep);
    if (text.empty()) continue;
    out.sent.push_back(rep);
    out.texts.push_back(std::move(text));
  }
  return out;
}

std::string joined(const std::vector<std::string>& texts, const char* between) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : between) + t;
  return out;
}

// A text value, cut to what an answer holds.
void set_text(Observation& o, std::string text, std::string code, Notes& notes) {
  if (text.size() > kAnswerTextWidth) {
    notes.add(5, "the text " + quoted(text) + " has " + std::to_string(text.size()) +
                     " characters; its first " + std::to_string(kAnswerTextWidth) + " are kept");
    text = trimmed(text.substr(0, kAnswerTextWidth));
    if (code.size() > kAnswerTextWidth) code = text;
  }
  o.kind = ValueKind::kText;
  o.has_value = true;
  o.answer_text = std::move(text);
  o.answer_code = std::move(code);
}

void set_text(Observation& o, const std::string& text, Notes& notes) {
  set_text(o, text, text, notes);
}

void set_number(Observation& o, const ComparedNumber& n) {
  o.kind = ValueKind::kNumeric;
  o.has_value = true;
  o.number = n;
}

// A coded value (CE, CWE, CNE): the answer's text is component 2, else the original text of
// component 9, else the identifier; it is known by identifier^coding system.
void read_coded(const FieldText& rd, const Segment& s, const std::vector<std::string_view>& reps,
                Observation& o, Notes& notes) {
  std::vector<std::string> texts, codes;
  for (std::string_view rep : reps) {
    const std::string id = rd.of(s, rep, 1), text = rd.of(s, rep, 2), system = rd.of(s, rep, 3),
                      original = rd.of(s, rep, 9);
    const std::string shown = !text.empty() ? text : !original.empty() ? original : id;
    if (shown.empty()) continue;
    texts.push_back(shown);
    codes.push_back(!id.empty() ? id + "^" + system : shown);
  }
  if (texts.empty()) return;
  if (texts.size() > 1) {
    notes.add(5, "the value repeats; its " + std::to_string(texts.size()) +
                     " answers are kept as one text");
  }
  set_text(o, joined(texts, ", "), joined(codes, "~"), notes);
}

// Fills the value; false for ED and RP, which have none a report can show.
bool read_value(const FieldText& rd, const Segment& s, Observation& o, Notes& notes) {
  const std::string& type = o.value_type;
  if (type == "ED" || type == "RP") return false;
  const ValueTexts value = value_texts(rd, s);
  const std::vector<std::string>& texts = value.texts;
  const std::vector<std::string_view>& reps = value.sent;
  if (texts.empty()) {
    o.kind = type.empty()            ? ValueKind::kNone
             : is_numeric_type(type) ? ValueKind::kNumeric
                                     : ValueKind::kText;
    return true;
  }
  if (type.empty()) {
    // No type: a number reads as NM, anything else as ST.
    if (texts.size() == 1) {
      if (auto n = parse_compared_number(texts[0])) {
        o.value_type = "NM";
        set_number(o, *n);
        return true;
      }
    }
    o.value_type = "ST";
    set_text(o, joined(texts, " "), notes);
    return true;
  }
  if (is_coded_type(type)) {
    read_coded(rd, s, reps, o, notes);
    return true;
  }
  if (is_text_type(type)) {
    // TX and FT repeat as lines; other texts are joined the same way.
    set_text(o, joined(texts, " "), notes);
    return true;
  }
  if (!is_numeric_type(type)) {
    notes.add(2, "value type " + quoted(type) +
                     " is not one the importer reads; its value is "
                     "kept as text");
    set_text(o, joined(texts, " "), notes);
    return true;
  }
  // Numbers: NM, SN, CQ (a quantity with its units in component 2).
  if (texts.size() > 1) {
    notes.add(5, "the value repeats; one result entry holds one number, so it is kept as text");
    set_text(o, joined(texts, ", "), notes);
    return true;
  }
  const std::string_view rep = reps.front();
  if (type == "SN") {
    const std::string c1 = rd.of(s, rep, 1), c2 = rd.of(s, rep, 2), c3 = rd.of(s, rep, 3),
                      c4 = rd.of(s, rep, 4);
    const std::string text = structured_text(c1, c2, c3, c4);
    if (!c3.empty() || !c4.empty()) {
      set_text(o, text, notes);  // a ratio or a range: "1:128", "2-5", "2+"
      return true;
    }
    auto sn = parse_structured_number(c1, c2, c3, c4);
    if (sn) {
      set_number(o, *sn);
    } else {
      notes.add(5, "structured number: " + sn.message() + "; kept as text");
      set_text(o, text, notes);
    }
    return true;
  }
  // Without component or subcomponent separators the whole value is its first component.
  const bool plain = rep.find(s.delimiters().component) == std::string_view::npos &&
                     rep.find(s.delimiters().subcomponent) == std::string_view::npos;
  const std::string first = plain ? texts[0] : rd.of(s, rep, 1);
  if (auto n = parse_compared_number(first)) {
    set_number(o, *n);
  } else {
    notes.add(5, quoted(first) + " is not a number (" + type + "); kept as text");
    set_text(o, type == "NM" ? texts[0] : first, notes);
  }
  return true;
}

// OBX-6: the identifier, else the text; a text that fits is taken when the identifier does
// not, and what is longer than the catalogue's units is cut.
void read_units(const FieldText& rd, const Segment& s, const std::string& id,
                const std::string& text, Observation& o) {
  std::string units = !id.empty() ? id : text;
  if (units.size() > kUnitsWidth && !text.empty() && text.size() <= kUnitsWidth) units = text;
  if (units.empty() && o.value_type == "CQ") units = rd.text(s, 5, 2);
  o.units = units.size() > kUnitsWidth ? trimmed(units.substr(0, kUnitsWidth)) : units;
}

// OBX-8, every repetition. A code the importer does not know is taken as abnormal, so that a
// person sees the result, rather than as normal.
void read_flags(const FieldText& rd, const Segment& s, Observation& o, Notes& notes) {
  std::set<std::string> unknown;
  for (std::string_view rep : s.repetitions(8)) {
    const std::string code = rd.of(s, rep, 1);
    if (const auto bits = abnormal_flag_bits(code)) {
      o.flag_bits |= *bits;
    } else {
      o.flag_bits |= FLAG_ABNORMAL;
      if (unknown.insert(code).second) {
        notes.add(8, "abnormal flag " + quoted(code) +
                         " is not one the importer knows; the result is kept as abnormal (A)");
      }
    }
  }
}

// OBX-11, else the order's OBR-25. F (final), C (corrected) and U (made final) are reported.
void read_status(const FieldText& rd, const Segment& s, std::string_view order_status,
                 Observation& o, Notes& notes) {
  std::string status = upper(rd.text(s, 11));
  if (status.empty()) status = upper(trimmed(order_status));
  if (status.empty()) {
    notes.add(11, "no result status (OBX-11 nor OBR-25); the result is kept as not final");
    return;
  }
  static const std::string kKnown = "FCUPRSIAOXNDW";
  if (status.size() != 1 || kKnown.find(status[0]) == std::string::npos) {
    notes.add(11, "result status " + quoted(status) +
                      " is not one HL7 defines; the result is kept as not final");
    return;
  }
  o.status = status[0];
  o.entry_status =
      (o.status == 'F' || o.status == 'C' || o.status == 'U') ? ENTRY_STATUS_REPORTABLE : 0;
}

void read_observed_at(const FieldText& rd, const Segment& s, Observation& o, Notes& notes) {
  const ClockReading r = read_clock(rd.text(s, 14, 1));
  switch (r.kind) {
    case ClockReading::Kind::kEmpty:
      break;
    case ClockReading::Kind::kRead:
      o.observed_at = r.clock;
      break;
    case ClockReading::Kind::kUnreadable:
      notes.add(14, r.why + "; the observation date is not used");
      break;
    case ClockReading::Kind::kOutsideClock:
      o.observed_unplaceable = refusal_at(s, 14, r.why).coded(ErrorCode::kDataType);
      break;
  }
}

}  // namespace

RangeReading range_of(const Observation& o) {
  return read_range(o.range_text, o.units_id, o.units_text);
}

std::string number_as_text(const Observation& o) {
  std::string text = o.number.text();
  if (!o.units.empty() && text.size() + 1 + o.units.size() <= kAnswerTextWidth) {
    text += " " + o.units;
  }
  return text;
}

bool map_observation(const FieldText& rd, const Segment& s, std::string_view order_status,
                     Observation& o, std::vector<std::string>& notes) {
  Notes noted(s, o, notes);
  o.segment = s.number();
  o.value_type = upper(rd.text(s, 2));
  const std::string_view identifier = s.repetition(3);
  o.code = rd.of(s, identifier, 1);
  o.alternate_code = rd.of(s, identifier, 4);
  o.name = rd.of(s, identifier, 2);
  if (o.name.empty()) o.name = rd.of(s, identifier, 5);
  if (o.name.empty()) o.name = rd.of(s, identifier, 9);
  if (o.name.empty()) o.name = !o.code.empty() ? o.code : o.alternate_code;
  const std::string_view units = s.repetition(6);
  const std::string units_id = rd.of(s, units, 1), units_text = rd.of(s, units, 2);
  read_units(rd, s, units_id, units_text, o);
  if (!read_value(rd, s, o, noted)) return false;
  o.range_text = rd.repetition(s, 7);
  if (!o.range_text.empty()) {
    o.units_id = units_id;
    o.units_text = units_text;
  }
  read_flags(rd, s, o, noted);
  read_status(rd, s, order_status, o, noted);
  read_observed_at(rd, s, o, noted);
  return true;
}

}  // namespace zelko::hl7
