#include "tools/hl7/oru_mapping.h"

#include <cctype>

#include "platform/doctors.h"
#include "platform/lab_records.h"
#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/charset.h"
#include "tools/hl7/timestamp.h"

namespace zelko::hl7 {
namespace {

// Bounds for the de-duplication key; generous beyond what senders use.
constexpr size_t kMaxControlId = 199;
constexpr size_t kMaxSender = 227;

std::string trim(std::string s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string quoted(const std::string& s) {
  return "\"" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "\"";
}

// Reads the message's text in code page 437, one line, trimmed.
class TextReader {
 public:
  explicit TextReader(Charset charset) : charset_(charset) {}
  std::string text(const Segment& s, int f, int c = 1, int sub = 1, int r = 0) const {
    return trim(one_line(to_cp437(s.text(f, c, sub, r), charset_)));
  }
  std::string repetition(const Segment& s, int f, int r = 0) const {
    return trim(one_line(to_cp437(s.repetition_text(f, r), charset_)));
  }

 private:
  Charset charset_;
};

Status too_long(const std::string& where, const char* what, const std::string& text, size_t width,
                const char* file) {
  return Status::error(where + ": " + what + " " + quoted(text) + " has " +
                       std::to_string(text.size()) + " characters; " + file + " holds " +
                       std::to_string(width));
}

Result<uint32_t> clock_of(const Segment& s, int field, const std::string& text) {
  auto t = parse_hl7_time(text);
  if (!t) return Status::error(where(s, field) + ": " + t.message());
  auto c = local_clock(*t);
  if (!c) return Status::error(where(s, field) + ": " + quoted(text) + ": " + c.message());
  return c;
}

// A doctor from an XCN field; nullopt when the field names nobody.
Result<std::optional<Provider>> doctor_of(const TextReader& rd, const Segment& s, int field) {
  for (int r = 0; r < s.repetition_count(field); ++r) {
    Provider p;
    p.kind = DOCLOC_DOCTOR;
    p.where = where(s, field);
    p.identifier = rd.text(s, field, 1, 1, r);
    p.family = rd.text(s, field, 2, 1, r);
    p.given = rd.text(s, field, 3, 1, r);
    p.middle = rd.text(s, field, 4, 1, r);
    p.suffix = rd.text(s, field, 5, 1, r);
    p.prefix = rd.text(s, field, 6, 1, r);
    if (p.identifier.empty() && p.family.empty() && p.given.empty()) continue;
    const struct {
      const std::string& text;
      size_t width;
      int component;
      const char* what;
    } parts[] = {
        {p.family, sizeof(DocLocRecord::name_part1), 2, "family name"},
        {p.given, sizeof(DocLocRecord::name_part2), 3, "given name"},
        {p.middle, sizeof(DocLocRecord::name_part3), 4, "middle name"},
        {p.suffix, sizeof(DocLocRecord::name_part4), 5, "suffix"},
        {p.prefix, sizeof(DocLocRecord::name_part5), 6, "prefix"},
    };
    for (const auto& part : parts) {
      if (part.text.size() > part.width) {
        return too_long(where(s, field, part.component), part.what, part.text, part.width,
                        "the doctor directory");
      }
    }
    // Without an identifier the name is all that tells this doctor from another.
    p.source_id = !p.identifier.empty() ? p.identifier
                                        : "name:" + p.family + "^" + p.given + "^" + p.middle +
                                              "^" + p.suffix + "^" + p.prefix;
    return std::optional<Provider>(std::move(p));
  }
  return std::optional<Provider>();
}

// The patient's assigned location of PV1-3 as a directory location.
Result<std::optional<Provider>> location_of(const TextReader& rd, const Segment& s, int field) {
  Provider p;
  p.kind = DOCLOC_LOCATION;
  p.where = where(s, field);
  const std::string point = rd.text(s, field, 1);
  const std::string facility = rd.text(s, field, 4);
  if (point.empty() && facility.empty()) return std::optional<Provider>();
  p.identifier = point.empty() ? facility : point;
  p.family = p.identifier;
  if (p.family.size() > sizeof(DocLocRecord::name_part1)) {
    return too_long(where(s, field, 1), "location", p.family, sizeof(DocLocRecord::name_part1),
                    "the location directory");
  }
  p.source_id = "location:" + point + "^" + facility;
  return std::optional<Provider>(std::move(p));
}

Status map_pid(const TextReader& rd, const Segment& s, Patient& p) {
  p.where = where(s);
  // The first identifier the list holds; an empty repetition before it does not count.
  for (int r = 0; r < s.repetition_count(3) && p.patient_id.empty(); ++r) {
    p.patient_id = rd.text(s, 3, 1, 1, r);
  }
  if (p.patient_id.empty()) return Status::error(where(s, 3) + ": no patient identifier");
  if (p.patient_id.size() > kPatientIdWidth) {
    return too_long(where(s, 3, 1), "patient identifier", p.patient_id, kPatientIdWidth,
                    "the patients file");
  }
  p.last_name = rd.text(s, 5, 1);
  p.first_name = rd.text(s, 5, 2);
  if (p.last_name.size() > kPatientNameWidth) {
    return too_long(where(s, 5, 1), "family name", p.last_name, kPatientNameWidth,
                    "the patients file");
  }
  if (p.first_name.size() > kPatientNameWidth) {
    return too_long(where(s, 5, 2), "given name", p.first_name, kPatientNameWidth,
                    "the patients file");
  }
  const std::string middle = rd.text(s, 5, 3);
  p.middle_initial = middle.empty() ? ' ' : middle[0];

  const std::string birth = rd.text(s, 7, 1);
  if (birth.empty()) {
    // An unknown birth date: the offset mark with a zero date gives no age.
    p.patient_flags |= PATIENT_BIRTH_OFFSET;
    p.birth_date = 0;
  } else {
    auto t = parse_hl7_time(birth);
    if (!t) return Status::error(where(s, 7) + ": " + t.message());
    bool offset = false;
    auto value = birth_date_value(*t, &offset);
    if (!value) return Status::error(where(s, 7) + ": " + quoted(birth) + ": " + value.message());
    p.birth_date = *value;
    if (offset) p.patient_flags |= PATIENT_BIRTH_OFFSET;
  }
  const std::string sex = upper(rd.text(s, 8, 1));
  p.range_class = sex == "M" ? RANGE_CLASS_MALE : sex == "F" ? RANGE_CLASS_FEMALE : RANGE_CLASS_ANY;
  return Status::ok();
}

bool is_text_type(const std::string& type) {
  return type == "ST" || type == "TX" || type == "FT" || type == "DT" || type == "TM" ||
         type == "TS" || type == "DTM" || type == "ID" || type == "IS";
}

bool is_coded_type(const std::string& type) {
  return type == "CE" || type == "CWE" || type == "CNE" || type == "CF";
}

// Fills the value of an observation; false when it has none we can store (ED, RP).
Result<bool> map_value(const TextReader& rd, const Segment& s, Observation& o) {
  const int repeats = s.repetition_count(5);
  const bool lines = o.value_type == "TX" || o.value_type == "FT";
  if (repeats > 1 && !lines) {
    return Status::error(where(s, 5) + ": the value repeats; one result entry holds one value");
  }
  if (o.value_type == "ED" || o.value_type == "RP") return false;
  if (o.value_type.empty()) {
    if (!s.field(5).empty()) {
      return Status::error(where(s, 2) + ": no value type for the value in OBX-5");
    }
    o.kind = ValueKind::kNone;
    return true;
  }
  if (o.value_type == "NM") {
    o.kind = ValueKind::kNumeric;
    const std::string text = rd.text(s, 5);
    if (text.empty()) return true;
    const auto d = parse_decimal(text);
    if (!d) return Status::error(where(s, 5) + ": " + quoted(text) + " is not a number (NM)");
    o.number = *d;
    o.has_value = true;
    return true;
  }
  if (o.value_type == "SN") {
    o.kind = ValueKind::kNumeric;
    const std::string c1 = rd.text(s, 5, 1), c2 = rd.text(s, 5, 2), c3 = rd.text(s, 5, 3),
                      c4 = rd.text(s, 5, 4);
    if (c1.empty() && c2.empty() && c3.empty() && c4.empty()) return true;
    auto sn = parse_structured_number(c1, c2, c3, c4);
    if (!sn) return Status::error(where(s, 5) + ": structured number: " + sn.message());
    o.number = sn->number;
    o.comparator = sn->comparator;
    o.has_value = true;
    return true;
  }
  if (is_coded_type(o.value_type)) {
    o.kind = ValueKind::kText;
    const std::string id = rd.text(s, 5, 1), text = rd.text(s, 5, 2), system = rd.text(s, 5, 3),
                      original = rd.text(s, 5, 9);
    o.answer_text = !text.empty() ? text : !original.empty() ? original : id;
    if (o.answer_text.empty()) return true;
    o.answer_code = !id.empty() ? id + "^" + system : o.answer_text;
    o.has_value = true;
  } else if (is_text_type(o.value_type)) {
    o.kind = ValueKind::kText;
    std::string text;
    for (int r = 0; r < repeats; ++r) {
      const std::string line = rd.repetition(s, 5, r);
      if (line.empty()) continue;
      if (!text.empty()) text.push_back(' ');
      text += line;
    }
    if (text.empty()) return true;
    o.answer_text = text;
    o.answer_code = text;
    o.has_value = true;
  } else {
    return Status::error(where(s, 2) + ": value type " + quoted(o.value_type) +
                         " is not supported (NM, SN, CE, CWE, CNE, ST, TX, FT, dates)");
  }
  if (o.answer_text.size() > kAnswerTextWidth) {
    return too_long(where(s, 5), "text value", o.answer_text, kAnswerTextWidth, "a coded answer");
  }
  return true;
}

Result<bool> map_obx(const TextReader& rd, const Segment& s, Observation& o) {
  o.where = where(s);
  o.value_type = upper(rd.text(s, 2));
  o.code = rd.text(s, 3, 1);
  if (o.code.empty()) return Status::error(where(s, 3) + ": no observation identifier");
  o.alternate_code = rd.text(s, 3, 4);
  o.name = rd.text(s, 3, 2);
  if (o.name.empty()) o.name = rd.text(s, 3, 5);
  if (o.name.empty()) o.name = rd.text(s, 3, 9);
  if (o.name.empty()) o.name = o.code;

  auto stored = map_value(rd, s, o);
  if (!stored) return stored.status();

  o.units = rd.text(s, 6, 1);
  o.range_text = rd.repetition(s, 7);
  for (int r = 0; r < s.repetition_count(8); ++r) {
    const std::string code = rd.text(s, 8, 1, 1, r);
    const auto bits = abnormal_flag_bits(code);
    if (!bits) {
      return Status::error(where(s, 8) + ": abnormal flag " + quoted(code) +
                           " is not one the importer knows (see tools/hl7/README.md)");
    }
    o.flag_bits |= *bits;
  }
  const std::string status = upper(rd.text(s, 11));
  if (status.empty()) return Status::error(where(s, 11) + ": no result status");
  o.entry_status = (status == "F" || status == "C") ? ENTRY_STATUS_REPORTABLE : 0;
  const std::string observed = rd.text(s, 14, 1);
  if (!observed.empty()) {
    auto c = clock_of(s, 14, observed);
    if (!c) return c.status();
    o.observed_at = *c;
  }
  return *stored;
}

// The order being read: its OBR and the ORC that came before it.
struct OpenOrder {
  Order order;
  const Segment* obr = nullptr;
  const Segment* orc = nullptr;
};

Status finish_order(const TextReader& rd, OpenOrder& open, Patient& patient) {
  Order& order = open.order;
  const Segment& obr = *open.obr;
  if (order.observations.empty()) return Status::ok();  // nothing to store for it
  const std::string obr_date = rd.text(obr, 7, 1);
  if (!obr_date.empty()) {
    auto c = clock_of(obr, 7, obr_date);
    if (!c) return c.status();
    order.index_date = *c;
  } else {
    const Observation* dated = nullptr;
    for (const Observation& o : order.observations) {
      if (o.observed_at) {
        dated = &o;
        break;
      }
    }
    if (!dated) {
      return Status::error(where(obr, 7) +
                           ": no observation date (OBR-7 and every OBX-14 are empty)");
    }
    order.index_date = *dated->observed_at;
  }
  patient.orders.push_back(std::move(order));
  return Status::ok();
}

Result<OpenOrder> start_order(const TextReader& rd, const Segment& obr, const Segment* orc) {
  OpenOrder open;
  open.obr = &obr;
  open.orc = orc;
  Order& order = open.order;
  order.where = where(obr);
  order.lab_number = rd.text(obr, 3, 1);
  const int lab_field = 3;
  const Segment* lab_segment = &obr;
  if (order.lab_number.empty() && orc) {
    order.lab_number = rd.text(*orc, 3, 1);
    lab_segment = orc;
  }
  if (order.lab_number.empty()) {
    return Status::error(where(obr, 3) + ": no filler order number (lab number), nor in ORC-3");
  }
  if (order.lab_number.size() > kLabNumberWidth) {
    return too_long(where(*lab_segment, lab_field, 1), "lab number", order.lab_number,
                    kLabNumberWidth, "the requests file");
  }
  if (orc) {
    auto d = doctor_of(rd, *orc, 12);
    if (!d) return d.status();
    order.doctor = std::move(*d);
  }
  if (!order.doctor) {
    auto d = doctor_of(rd, obr, 16);
    if (!d) return d.status();
    order.doctor = std::move(*d);
  }
  return open;
}

}  // namespace

std::string message_type(const Message& message) {
  const Segment& msh = message.msh();
  std::string type = msh.text(9, 1);
  const std::string event = msh.text(9, 2);
  if (!event.empty()) type += "^" + event;
  return type;
}

bool is_result_message(const Message& message) {
  const Segment& msh = message.msh();
  return trim(msh.text(9, 1)) == "ORU" && trim(msh.text(9, 2)) == "R01";
}

Result<OruMessage> map_oru(const Message& message) {
  const Segment& msh = message.msh();
  OruMessage out;
  auto charset = charset_named(msh.text(18, 1));
  if (!charset) return Status::error(where(msh, 18) + ": " + charset.message());
  const TextReader rd(*charset);

  out.sending_application = std::string(msh.field(3));
  out.sending_facility = std::string(msh.field(4));
  out.control_id = std::string(msh.field(10));
  if (trim(out.control_id).empty()) {
    return Status::error(where(msh, 10) + ": no message control id");
  }
  if (out.control_id.size() > kMaxControlId) {
    return Status::error(where(msh, 10) + ": the message control id has " +
                         std::to_string(out.control_id.size()) + " characters, at most " +
                         std::to_string(kMaxControlId));
  }
  if (out.sending_application.size() > kMaxSender || out.sending_facility.size() > kMaxSender) {
    const int field = out.sending_application.size() > kMaxSender ? 3 : 4;
    return Status::error(where(msh, field) + ": the sender's name has more than " +
                         std::to_string(kMaxSender) + " characters");
  }
  const std::string sent_at = rd.text(msh, 7, 1);
  if (sent_at.empty()) return Status::error(where(msh, 7) + ": no message date and time");
  auto sent = clock_of(msh, 7, sent_at);
  if (!sent) return sent.status();
  out.message_time = *sent;

  Patient* patient = nullptr;
  const Segment* pd1 = nullptr;
  const Segment* pv1 = nullptr;
  const Segment* orc = nullptr;
  std::optional<OpenOrder> open;

  auto close_patient = [&]() -> Status {
    if (!patient) return Status::ok();
    if (open) {
      if (Status st = finish_order(rd, *open, *patient); !st) return st;
      open.reset();
    }
    std::optional<Provider> doctor;
    if (pd1) {
      auto d = doctor_of(rd, *pd1, 4);
      if (!d) return d.status();
      doctor = std::move(*d);
    }
    if (!doctor && pv1) {
      auto d = doctor_of(rd, *pv1, 7);
      if (!d) return d.status();
      doctor = std::move(*d);
    }
    if (!doctor && pv1) {
      auto l = location_of(rd, *pv1, 3);
      if (!l) return l.status();
      doctor = std::move(*l);
    }
    patient->doctor = std::move(doctor);
    return Status::ok();
  };

  for (size_t i = 1; i < message.segments.size(); ++i) {
    const Segment& s = message.segments[i];
    const std::string_view id = s.id();
    const bool needs_patient = id == "PD1" || id == "PV1" || id == "ORC" || id == "OBR";
    if (needs_patient && !patient) {
      return Status::error(where(s) + ": comes before any patient (PID)");
    }
    if (id == "PID") {
      if (Status st = close_patient(); !st) return st;
      out.patients.emplace_back();
      patient = &out.patients.back();
      pd1 = pv1 = orc = nullptr;
      if (Status st = map_pid(rd, s, *patient); !st) return st;
    } else if (id == "PD1") {
      pd1 = &s;
    } else if (id == "PV1") {
      pv1 = &s;
    } else if (id == "ORC") {
      if (open) {
        if (Status st = finish_order(rd, *open, *patient); !st) return st;
        open.reset();
      }
      orc = &s;
    } else if (id == "OBR") {
      if (open) {
        if (Status st = finish_order(rd, *open, *patient); !st) return st;
        open.reset();
      }
      auto started = start_order(rd, s, orc);
      if (!started) return started.status();
      open = std::move(*started);
      orc = nullptr;
    } else if (id == "OBX") {
      if (!open) {
        return Status::error(where(s) +
                             ": an observation before its order (no OBR since the last PID or "
                             "ORC); the message is refused, since it cannot say which request "
                             "the result belongs to");
      }
      Observation o;
      auto stored = map_obx(rd, s, o);
      if (!stored) return stored.status();
      if (*stored) {
        open->order.observations.push_back(std::move(o));
      } else {
        ++out.unstored_observations;
      }
    }
  }
  if (Status st = close_patient(); !st) return st;
  if (out.patients.empty()) return Status::error("the message has no patient (PID)");
  bool any = false;
  for (const Patient& p : out.patients) any = any || !p.orders.empty();
  if (!any) return Status::error("the message has no observations (OBX) under an order (OBR)");
  return out;
}

}  // namespace zelko::hl7
