#include "tools/hl7/oru_mapping.h"

#include "platform/doctors.h"
#include "platform/lab_records.h"
#include "tools/hl7/charset.h"
#include "tools/hl7/field_text.h"
#include "tools/hl7/observation_mapping.h"
#include "tools/hl7/timestamp.h"

namespace zelko::hl7 {
namespace {

// Bounds for the de-duplication key; generous beyond what senders use.
constexpr size_t kMaxControlId = 199;
constexpr size_t kMaxSender = 227;

Refusal too_long(const Segment& s, int field, int component, const char* what,
                 const std::string& text, size_t width, const char* file) {
  return refusal_at(s, field, component,
                    std::string(what) + " " + quoted(text) + " has " + std::to_string(text.size()) +
                        " characters; " + file + " holds " + std::to_string(width))
      .coded(ErrorCode::kDataType);
}

// A name part that does not fit its field keeps its first characters, with a note: names
// tell people apart on paper, identifiers tell them apart in the records.
std::string fitted(std::string text, size_t width, const Segment& s, int field, int component,
                   const char* what, std::vector<std::string>& notes) {
  if (text.size() <= width) return text;
  notes.push_back(where(s, field, component) + ": " + what + " " + quoted(text) + " has " +
                  std::to_string(text.size()) + " characters; its first " + std::to_string(width) +
                  " are kept");
  return trimmed(text.substr(0, width));
}

// A doctor from an XCN field; nullopt when the field names nobody.
std::optional<Provider> doctor_of(const FieldText& rd, const Segment& s, int field,
                                  std::vector<std::string>& notes) {
  for (std::string_view rep : s.repetitions(field)) {
    Provider p;
    p.kind = DOCLOC_DOCTOR;
    p.segment = s.number();
    p.segment_id = std::string(s.id());
    p.field = field;
    p.identifier = rd.of(s, rep, 1);
    const std::string family = rd.of(s, rep, 2), given = rd.of(s, rep, 3),
                      middle = rd.of(s, rep, 4), suffix = rd.of(s, rep, 5),
                      prefix = rd.of(s, rep, 6);
    if (p.identifier.empty() && family.empty() && given.empty()) continue;
    // Without an identifier the name is all that tells this doctor from another.
    p.source_id = !p.identifier.empty()
                      ? p.identifier
                      : "name:" + family + "^" + given + "^" + middle + "^" + suffix + "^" + prefix;
    p.family = fitted(family, sizeof(DocLocRecord::name_part1), s, field, 2, "family name", notes);
    p.given = fitted(given, sizeof(DocLocRecord::name_part2), s, field, 3, "given name", notes);
    p.middle = fitted(middle, sizeof(DocLocRecord::name_part3), s, field, 4, "middle name", notes);
    p.suffix = fitted(suffix, sizeof(DocLocRecord::name_part4), s, field, 5, "suffix", notes);
    p.prefix = fitted(prefix, sizeof(DocLocRecord::name_part5), s, field, 6, "prefix", notes);
    return p;
  }
  return std::nullopt;
}

// The patient's assigned location of PV1-3 as a directory location.
std::optional<Provider> location_of(const FieldText& rd, const Segment& s, int field,
                                    std::vector<std::string>& notes) {
  const std::string point = rd.text(s, field, 1);
  const std::string facility = rd.text(s, field, 4);
  if (point.empty() && facility.empty()) return std::nullopt;
  Provider p;
  p.kind = DOCLOC_LOCATION;
  p.segment = s.number();
  p.segment_id = std::string(s.id());
  p.field = field;
  p.identifier = point.empty() ? facility : point;
  p.family = fitted(p.identifier, sizeof(DocLocRecord::name_part1), s, field, 1, "location", notes);
  p.source_id = "location:" + point + "^" + facility;
  return p;
}

// The patient's identifier: the first one PID-3 lists, else PID-2 (HL7 2.3 and older), else
// PID-4. An identifier that does not fit the patients file is refused, not cut: a cut one could
// name another patient.
Refusable<std::string> patient_id_of(const FieldText& rd, const Segment& s) {
  for (int field : {3, 2, 4}) {
    for (std::string_view rep : s.repetitions(field)) {
      std::string id = rd.of(s, rep, 1);
      if (id.empty()) continue;
      if (id.size() > kPatientIdWidth) {
        return too_long(s, field, 1, "patient identifier", id, kPatientIdWidth,
                        "the patients file");
      }
      return id;
    }
  }
  return refusal_at(s, 3, "no patient identifier (PID-3, PID-2 and PID-4 are empty)")
      .coded(ErrorCode::kRequiredFieldMissing);
}

Refusable<bool> map_pid(const FieldText& rd, const Segment& s, Patient& p,
                        std::vector<std::string>& notes) {
  p.segment = s.number();
  auto id = patient_id_of(rd, s);
  if (!id) return id.refusal();
  p.patient_id = *id;
  p.last_name = fitted(rd.text(s, 5, 1), kPatientNameWidth, s, 5, 1, "family name", notes);
  p.first_name = fitted(rd.text(s, 5, 2), kPatientNameWidth, s, 5, 2, "given name", notes);
  const std::string middle = rd.text(s, 5, 3);
  p.middle_initial = middle.empty() ? ' ' : middle[0];

  // An unknown birth date: the offset mark with a zero date gives no age.
  p.patient_flags |= PATIENT_BIRTH_OFFSET;
  p.birth_date = 0;
  const std::string birth = rd.text(s, 7, 1);
  if (!birth.empty()) {
    auto t = parse_hl7_time(birth);
    bool offset = false;
    auto value = t ? birth_date_value(*t, &offset) : Result<uint32_t>(t.status());
    if (value) {
      p.birth_date = *value;
      if (!offset) p.patient_flags &= static_cast<uint16_t>(~PATIENT_BIRTH_OFFSET);
    } else {
      notes.push_back(where(s, 7) + ": " + (t ? quoted(birth) + ": " : std::string()) +
                      value.message() + "; the birth date is kept as unknown");
    }
  }
  const std::string sex = upper(rd.text(s, 8, 1));
  p.range_class = sex == "M" ? RANGE_CLASS_MALE : sex == "F" ? RANGE_CLASS_FEMALE : RANGE_CLASS_ANY;
  return true;
}

// The order being read: its OBR and the ORC that came before it.
struct OpenOrder {
  Order order;
  const Segment* obr = nullptr;
  std::string status;  // OBR-25, for observations without a status of their own
};

// The date the report's range applies to: OBR-7 (observation date), else the first readable
// OBX-14, else OBR-14 (specimen received), OBR-22 (results reported), MSH-7. A date that is no
// date is passed over with a note; one the clock cannot hold refuses the message.
Refusable<uint32_t> index_date_of(const FieldText& rd, const Order& order, const Segment& obr,
                                  const Segment& msh, std::vector<std::string>& notes) {
  auto from = [&](const Segment& s, int field) -> std::optional<Refusable<uint32_t>> {
    const ClockReading r = read_clock(rd.text(s, field, 1));
    switch (r.kind) {
      case ClockReading::Kind::kRead:
        return Refusable<uint32_t>(r.clock);
      case ClockReading::Kind::kOutsideClock:
        return Refusable<uint32_t>(refusal_at(s, field, r.why).coded(ErrorCode::kDataType));
      case ClockReading::Kind::kUnreadable:
        notes.push_back(where(s, field) + ": " + r.why + "; the order is dated otherwise");
        break;
      case ClockReading::Kind::kEmpty:
        break;
    }
    return std::nullopt;
  };
  if (auto d = from(obr, 7)) return *d;
  for (const Observation& o : order.observations) {
    if (o.observed_at) return *o.observed_at;
    if (o.observed_unplaceable) return *o.observed_unplaceable;
  }
  for (int field : {14, 22}) {
    if (auto d = from(obr, field)) return *d;
  }
  if (auto d = from(msh, 7)) return *d;
  return refusal_at(msh, 7, "no date to file the results under")
      .coded(ErrorCode::kRequiredFieldMissing);
}

Refusable<bool> finish_order(const FieldText& rd, OpenOrder& open, Patient& patient,
                             const Segment& msh, std::vector<std::string>& notes) {
  Order& order = open.order;
  if (order.observations.empty()) return true;  // nothing to store for it
  auto date = index_date_of(rd, order, *open.obr, msh, notes);
  if (!date) return date.refusal();
  order.index_date = *date;
  patient.orders.push_back(std::move(order));
  return true;
}

// The lab number: the filler order number of OBR-3, else of ORC-3, else the placer order
// number of OBR-2 or ORC-2. One that does not fit the requests file is refused, not cut.
Refusable<OpenOrder> start_order(const FieldText& rd, const Segment& obr, const Segment* orc,
                                 const std::optional<Provider>& attending,
                                 std::vector<std::string>& notes) {
  OpenOrder open;
  open.obr = &obr;
  open.status = rd.text(obr, 25);
  Order& order = open.order;
  order.segment = obr.number();
  struct {
    const Segment* segment;
    int field;
  } sources[] = {{&obr, 3}, {orc, 3}, {&obr, 2}, {orc, 2}};
  for (const auto& source : sources) {
    if (!source.segment) continue;
    order.lab_number = rd.text(*source.segment, source.field, 1);
    if (order.lab_number.empty()) continue;
    if (order.lab_number.size() > kLabNumberWidth) {
      return too_long(*source.segment, source.field, 1, "lab number", order.lab_number,
                      kLabNumberWidth, "the requests file");
    }
    break;
  }
  if (order.lab_number.empty()) {
    return refusal_at(obr, 3, "no lab number (OBR-3, ORC-3, OBR-2 and ORC-2 are empty)")
        .coded(ErrorCode::kRequiredFieldMissing);
  }
  if (orc) order.doctor = doctor_of(rd, *orc, 12, notes);
  if (!order.doctor) order.doctor = doctor_of(rd, obr, 16, notes);
  // Without an ordering provider the attending doctor answers for the results.
  if (!order.doctor) order.doctor = attending;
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
  return upper(trimmed(msh.text(9, 1))) == "ORU" && upper(trimmed(msh.text(9, 2))) == "R01";
}

Refusable<OruMessage> map_oru(const Message& message) {
  const Segment& msh = message.msh();
  OruMessage out;
  out.notes = message.notes;
  auto charset = charset_named(msh.text(18, 1));
  if (!charset) {
    return refusal_at(msh, 18, charset.message()).coded(ErrorCode::kTableValueNotFound);
  }
  const FieldText rd(*charset);

  out.sending_application = std::string(msh.field(3));
  out.sending_facility = std::string(msh.field(4));
  out.control_id = std::string(msh.field(10));
  if (trimmed(out.control_id).empty()) {
    return refusal_at(msh, 10, "no message control id").coded(ErrorCode::kRequiredFieldMissing);
  }
  if (out.control_id.size() > kMaxControlId) {
    return refusal_at(msh, 10,
                      "the message control id has " + std::to_string(out.control_id.size()) +
                          " characters, at most " + std::to_string(kMaxControlId))
        .coded(ErrorCode::kDataType);
  }
  if (out.sending_application.size() > kMaxSender || out.sending_facility.size() > kMaxSender) {
    const int field = out.sending_application.size() > kMaxSender ? 3 : 4;
    return refusal_at(
               msh, field,
               "the sender's name has more than " + std::to_string(kMaxSender) + " characters")
        .coded(ErrorCode::kDataType);
  }
  const ClockReading sent = read_clock(rd.text(msh, 7, 1));
  if (sent.kind != ClockReading::Kind::kRead) {
    return sent.kind == ClockReading::Kind::kEmpty
               ? refusal_at(msh, 7, "no message date and time: the header is damaged")
                     .coded(ErrorCode::kRequiredFieldMissing)
               : refusal_at(msh, 7, sent.why).coded(ErrorCode::kDataType);
  }
  out.message_time = sent.clock;

  Patient* patient = nullptr;
  const Segment* pd1 = nullptr;
  const Segment* pv1 = nullptr;
  const Segment* orc = nullptr;
  std::optional<Provider> attending;  // PV1-7 of the patient group
  std::optional<OpenOrder> open;

  auto close_order = [&]() -> Refusable<bool> {
    if (!open) return true;
    auto done = finish_order(rd, *open, *patient, msh, out.notes);
    open.reset();
    return done;
  };
  // The patient's doctor: the attending doctor of PV1-7, else the primary care provider of
  // PD1-4, else the assigned location of PV1-3.
  auto close_patient = [&]() -> Refusable<bool> {
    if (!patient) return true;
    if (auto done = close_order(); !done) return done;
    std::optional<Provider> doctor = attending;
    if (!doctor && pd1) doctor = doctor_of(rd, *pd1, 4, out.notes);
    if (!doctor && pv1) doctor = location_of(rd, *pv1, 3, out.notes);
    patient->doctor = std::move(doctor);
    return true;
  };

  for (size_t i = 1; i < message.segments.size(); ++i) {
    const Segment& s = message.segments[i];
    const std::string_view id = s.id();
    if ((id == "ORC" || id == "OBR") && !patient) {
      return refusal_at(s, 0, "comes before any patient (PID), so it belongs to nobody")
          .coded(ErrorCode::kSegmentSequence);
    }
    if (id == "PID") {
      if (auto done = close_patient(); !done) return done.refusal();
      out.patients.emplace_back();
      patient = &out.patients.back();
      pd1 = pv1 = orc = nullptr;
      attending.reset();
      if (auto read = map_pid(rd, s, *patient, out.notes); !read) return read.refusal();
    } else if (id == "PD1" && patient) {
      pd1 = &s;
    } else if (id == "PV1" && patient) {
      pv1 = &s;
      attending = doctor_of(rd, s, 7, out.notes);
    } else if (id == "ORC") {
      if (auto done = close_order(); !done) return done.refusal();
      orc = &s;
    } else if (id == "OBR") {
      if (auto done = close_order(); !done) return done.refusal();
      auto started = start_order(rd, s, orc, attending, out.notes);
      if (!started) return started.refusal();
      open = std::move(*started);
      orc = nullptr;
      // Its observations follow it: room for them at once, not moved again and again.
      size_t following = 0;
      for (size_t j = i + 1; j < message.segments.size(); ++j) {
        const std::string_view next = message.segments[j].id();
        if (next == "OBR" || next == "ORC" || next == "PID") break;
        following += next == "OBX";
      }
      open->order.observations.reserve(following);
    } else if (id == "OBX") {
      Observation o;
      std::vector<std::string> notes;
      const bool stored = map_observation(rd, s, open ? open->status : std::string(), o, notes);
      const bool has_value = stored && o.has_value;
      const bool identified = !o.code.empty() || !o.alternate_code.empty();
      if (has_value && !open) {
        return refusal_at(s, 0,
                          "an observation outside any order (no OBR since the last PID or ORC); "
                          "the message is refused, since it cannot say which request the result "
                          "belongs to")
            .coded(ErrorCode::kSegmentSequence);
      }
      if (has_value && !identified) {
        return refusal_at(s, 3, "no observation identifier, so the result belongs to no test")
            .coded(ErrorCode::kRequiredFieldMissing);
      }
      // ED and RP, and observations without a value outside any order or without a test,
      // leave nothing a report can show.
      if (!stored || !open || !identified) {
        ++out.unstored_observations;
        continue;
      }
      out.notes.insert(out.notes.end(), notes.begin(), notes.end());
      open->order.observations.push_back(std::move(o));
    }
  }
  if (auto done = close_patient(); !done) return done.refusal();
  if (out.patients.empty()) {
    return refusal_of_message("the message has no patient (PID), so its results belong to nobody")
        .coded(ErrorCode::kSegmentSequence);
  }
  return out;
}

}  // namespace zelko::hl7
