// What an ORU^R01 message says, in the terms of the lab's records: patients with their
// doctors, orders (requests) with their lab numbers, doctors and dates, and observations
// (result entries) with values, flag bits and statuses. Pure: it reads the parsed message and
// nothing else; the importer looks the codes up and writes the records. All text is code page
// 437, without leading or trailing blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "platform/catalogue.h"
#include "platform/lab_records.h"
#include "tools/hl7/message.h"
#include "tools/hl7/values.h"

namespace zelko::hl7 {

// Widths of the record fields the message's identifiers and names go into.
inline constexpr size_t kPatientIdWidth = sizeof(PatientRecord::patient_id);
inline constexpr size_t kPatientNameWidth = sizeof(PatientRecord::last_name);  // and first_name
inline constexpr size_t kLabNumberWidth = sizeof(RequestRecord::lab_number);
inline constexpr size_t kAnswerTextWidth = PROC_ANSWER_LENGTH;

// Range classes the reference ranges are chosen by.
enum : uint8_t { RANGE_CLASS_ANY = 0, RANGE_CLASS_MALE = 1, RANGE_CLASS_FEMALE = 2 };

// A doctor (XCN) or a location (PL) as the message names it.
struct Provider {
  uint8_t kind = 1;        // DOCLOC_DOCTOR or DOCLOC_LOCATION
  std::string source_id;   // the identifier the directory knows it by
  std::string identifier;  // XCN-1 as sent; empty when only a name is given
  std::string family, given, middle, suffix, prefix;
  std::string where;  // "segment 4 ORC-12", for messages
};

enum class ValueKind { kNumeric, kText, kNone };

struct Observation {
  std::string where;  // "segment 6 OBX"
  std::string value_type;
  std::string code;            // OBX-3.1
  std::string alternate_code;  // OBX-3.4
  std::string name;            // OBX-3.2, else 3.5, 3.9, the code
  ValueKind kind = ValueKind::kNone;
  bool has_value = false;
  Decimal number;                        // numeric values
  Comparator comparator = COMPARE_NONE;  // SN values
  std::string answer_code, answer_text;  // text values
  std::string units;                     // OBX-6.1
  std::string range_text;                // OBX-7
  uint16_t flag_bits = 0;                // OBX-8
  uint8_t entry_status = 0;              // OBX-11: 16 for F and C
  std::optional<uint32_t> observed_at;   // OBX-14, local clock
};

struct Order {
  std::string where;  // "segment 5 OBR"
  std::string lab_number;
  std::optional<Provider> doctor;  // ORC-12, else OBR-16
  uint32_t index_date = 0;         // OBR-7, else the first OBX-14
  std::vector<Observation> observations;
};

struct Patient {
  std::string where;  // "segment 2 PID"
  std::string patient_id;
  std::string last_name, first_name;
  char middle_initial = ' ';
  uint8_t range_class = RANGE_CLASS_ANY;
  uint16_t patient_flags = 0;
  uint32_t birth_date = 0;
  std::optional<Provider> doctor;  // PD1-4, else PV1-7, else the location of PV1-3
  std::vector<Order> orders;       // only orders with observations to store
};

struct OruMessage {
  // De-duplication key, as sent.
  std::string sending_application, sending_facility, control_id;
  uint32_t message_time = 0;  // MSH-7, local clock
  std::vector<Patient> patients;
  size_t unstored_observations = 0;  // ED and RP observations: no value a report can show
};

// The message type of MSH-9 ("ORU^R01"), and whether it is a result message we import.
std::string message_type(const Message& message);
bool is_result_message(const Message& message);

// Maps an ORU^R01 message. Refuses, naming segment and field, anything that cannot be stored
// as it is: missing or oversized identifiers, unknown flags, values that are not what their
// type says, observations before any order.
Result<OruMessage> map_oru(const Message& message);

}  // namespace zelko::hl7
