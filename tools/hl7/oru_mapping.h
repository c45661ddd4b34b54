// What an ORU^R01 message says, in the terms of the lab's records: patients with their
// doctors, orders (requests) with their lab numbers, doctors and dates, and observations
// (result entries) with values, flag bits and statuses. Pure: it reads the parsed message and
// nothing else; the importer looks the codes up and writes the records. All text is code page
// 437, without leading or trailing blanks.
//
// A message is refused only when it cannot be placed safely: no patient identifier, no lab
// number for an order, an observation with a value outside any order, an identifier that does
// not fit its record, a damaged header, or a date the clock cannot hold. Anything else that
// cannot be read as sent is kept as well as it can be, with a note naming the place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/catalogue.h"
#include "platform/lab_records.h"
#include "tools/hl7/message.h"
#include "tools/hl7/reference_ranges.h"
#include "tools/hl7/refusal.h"
#include "tools/hl7/values.h"

namespace zelko::hl7 {

// Widths of the record fields the message's identifiers and names go into.
inline constexpr size_t kPatientIdWidth = sizeof(PatientRecord::patient_id);
inline constexpr size_t kPatientNameWidth = sizeof(PatientRecord::last_name);  // and first_name
inline constexpr size_t kLabNumberWidth = sizeof(RequestRecord::lab_number);
inline constexpr size_t kAnswerTextWidth = PROC_ANSWER_LENGTH;
inline constexpr size_t kUnitsWidth = PROC_UNITS_LENGTH;

// Range classes the reference ranges are chosen by.
enum : uint8_t { RANGE_CLASS_ANY = 0, RANGE_CLASS_MALE = 1, RANGE_CLASS_FEMALE = 2 };

// A doctor (XCN) or a location (PL) as the message names it.
struct Provider {
  uint8_t kind = 1;        // DOCLOC_DOCTOR or DOCLOC_LOCATION
  std::string source_id;   // the identifier the directory knows it by
  std::string identifier;  // XCN-1 as sent; empty when only a name is given
  std::string family, given, middle, suffix, prefix;
  size_t segment = 0;  // where the message names it
  std::string segment_id;
  int field = 0;
};

enum class ValueKind { kNumeric, kText, kNone };

struct Observation {
  size_t segment = 0;          // the OBX's number in the message
  std::string value_type;      // OBX-2; when it is empty, the type the value reads as (NM or ST)
  std::string code;            // OBX-3.1
  std::string alternate_code;  // OBX-3.4
  std::string name;            // OBX-3.2, else 3.5, 3.9, the code
  ValueKind kind = ValueKind::kNone;
  bool has_value = false;
  ComparedNumber number;                 // numeric values
  std::string answer_code, answer_text;  // text values: the coded answer's code and text
  std::string units;                     // OBX-6.1, else 6.2, at most 10 characters
  // OBX-7 as sent, with the units of OBX-6.1 and 6.2 it may end in: read with range_of(), for
  // the procedures a feed makes, and only then.
  std::string range_text, units_id, units_text;
  uint16_t flag_bits = 0;               // OBX-8
  uint8_t entry_status = 0;             // 16 for F, C and U
  char status = 0;                      // OBX-11 (else OBR-25) as sent, one letter; 0 for none
  std::optional<uint32_t> observed_at;  // OBX-14, local clock
  std::optional<Refusal>
      observed_unplaceable;  // OBX-14 outside the clock, should it date the order
  bool noted = false;        // a note was made about it
};

struct Order {
  size_t segment = 0;  // the OBR
  std::string lab_number;
  std::optional<Provider> doctor;  // ORC-12, else OBR-16, else the patient's PV1-7
  uint32_t index_date = 0;         // OBR-7, else the first OBX-14, OBR-14, OBR-22, MSH-7
  std::vector<Observation> observations;
};

struct Patient {
  size_t segment = 0;  // the PID
  std::string patient_id;
  std::string last_name, first_name;
  char middle_initial = ' ';
  uint8_t range_class = RANGE_CLASS_ANY;
  uint16_t patient_flags = 0;
  uint32_t birth_date = 0;
  std::optional<Provider> doctor;  // PV1-7, else PD1-4, else the location of PV1-3
  std::vector<Order> orders;       // only orders with observations to store
};

struct OruMessage {
  // De-duplication key, as sent.
  std::string sending_application, sending_facility, control_id;
  uint32_t message_time = 0;  // MSH-7, local clock
  std::vector<Patient> patients;
  // Observations with no value a report can show that are not stored: ED and RP, and those
  // without a value outside any order.
  size_t unstored_observations = 0;
  // What was read otherwise than sent, each with its place: "segment 6 OBX-5: ...".
  std::vector<std::string> notes;
};

// The reference range of an observation, read.
RangeReading range_of(const Observation& o);

// The message type of MSH-9 ("ORU^R01"), and whether it is a result message we import.
std::string message_type(const Message& message);
bool is_result_message(const Message& message);

// Maps an ORU^R01 message; refuses one that cannot be placed, naming segment and field.
Refusable<OruMessage> map_oru(const Message& message);

}  // namespace zelko::hl7
