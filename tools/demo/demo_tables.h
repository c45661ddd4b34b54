// The demo lab as plain tables: sites, doctors and locations, technologists, the procedure
// catalogue, patients, and the requests of the last four weeks with their results. The builder
// (demo_lab.cpp) turns them into records through the host's APIs; dates are days before today.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelko::demo {

// Flag bits of a result entry as this lab uses them, with the letters of "AbFlagText".
enum : uint16_t {
  kComment = 0x0001,     // '*' a comment goes with the result (bits 0 to 3 share the letter)
  kCritical = 0x0040,    // 'C' critical, telephoned
  kHigh = 0x0080,        // 'H'
  kLow = 0x0100,         // 'L'
  kAbnormal = 0x0200,    // 'A' abnormal text result
  kBelowRange = 0x0400,  // '<' below the measuring range
  kPanic = 0x0800,       // 'P' panic value, telephoned
  kDelta = 0x4000,       // 'D' failed the delta check against the last result
  kAboveRange = 0x8000,  // '>' above the measuring range
};

// The lab's name as the installation knows it and the heading lines of its report pages.
struct LabIdentity {
  std::string name;
  std::string heading_name;  // the station's name in the page heading, at most 20 characters
  std::vector<std::string> heading_lines;  // at most 8 of 80 characters
};

struct SiteRow {
  const char* name;
  uint8_t type;  // 1 printer, 2 FAX
  uint32_t flags;
  const char* print_queue;
  const char* phone;
};

struct DocLocRow {
  const char* code;
  uint8_t kind;        // 1 doctor, 2 location
  const char* family;  // a location's whole name
  const char* given;
  const char* middle;
  const char* suffix;
  const char* prefix;  // or degree
};

struct TechnologistRow {
  const char* code;
  const char* signon_name;
  const char* full_name;
  uint32_t rights;
  int library_number;
};

struct ProcedureRow {
  uint16_t number;
  const char* code;
  const char* name;
  int type;        // 1 numeric, 2 text, 5 calculated, 6 panel
  uint32_t flags;  // 4 confidential
  const char* units;
  int decimals;
  double factor;  // printed value = stored value x factor
};

inline constexpr double kNone = 1e300;  // no limit

struct RangeRow {
  const char* procedure;
  int range_class;        // -1 any; 1 male, 2 female
  double age_from_years;  // the range applies from this age
  double age_to_years;    // up to this age; kNone: any age
  double low, high;       // stored units; kNone: no limit
  const char* normal_text;
};

struct PanelRow {
  const char* panel;
  std::vector<const char*> members;
};

struct AnswerRow {
  const char* code;
  const char* text;
};

struct PatientRow {
  const char* key;  // names the patient in the request table
  const char* patient_id;
  const char* last_name;
  const char* first_name;
  char middle_initial;
  int range_class;                         // 1 male, 2 female
  int birth_year, birth_month, birth_day;  // 0: unknown
  const char* doctor;
  bool no_id;  // no printable identifier
};

struct EntryRow {
  const char* procedure;
  double value = 0;  // stored units
  uint16_t flags = 0;
  const char* answer = nullptr;  // text procedures: the coded answer
  uint8_t status = 16;           // 16 reported; 8 waiting for verification
  bool no_value = false;
};

struct RequestRow {
  const char* patient;
  int days_ago;
  int hour, minute;
  const char* doctor;  // the requesting doctor or location; "" none
  std::vector<EntryRow> entries;
  bool hide_lab_number = false;
  int index_state = 2;  // 2 reported; 1 still in the lab, not scanned by reports
};

const LabIdentity& lab_identity();
std::span<const SiteRow> sites();
std::span<const DocLocRow> doctors_and_locations();
std::span<const TechnologistRow> technologists();
std::span<const ProcedureRow> procedures();
std::span<const RangeRow> ranges();
std::span<const PanelRow> panels();
std::span<const AnswerRow> answers();
std::span<const PatientRow> patients();
std::span<const RequestRow> requests();

}  // namespace zelko::demo
