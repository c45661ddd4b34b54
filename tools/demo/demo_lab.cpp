/*
 * Fills the open installation with demonstration data from fixed tables: sites, doctors,
 * technologists and a catalogue, then patients with their requests and results. The catalogue must
 * come before the results, which store the procedure and answer numbers it hands on. Patients,
 * requests, results and index entries go through one writer with a single commit at the end, while
 * the earlier steps use separate service calls. The first failure ends the run, with a message
 * that mostly names the step or row. Request dates count back from the current day, so the data
 * looks recent whenever it is made.
 */
#include "tools/demo/demo_lab.h"

#include <sodium.h>

#include <cstdio>
#include <map>
#include <string_view>

#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "host/services/padded_text.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "platform/lab_records.h"
#include "tools/demo/demo_tables.h"
#include "tools/install/installation_builder.h"

namespace zelko::demo {
namespace {

// An average year of 31,557,600 seconds, which turns the tables' ages into seconds: 18 years
// become 568,036,800.
constexpr double kSecondsPerYear = 365.25 * 86400;

Status add_sites() {
  for (const SiteRow& row : sites()) {
    services::SiteFields fields;
    fields.name = row.name;
    fields.type = row.type;
    fields.flags = row.flags;
    fields.print_queue = row.print_queue;
    fields.phone = row.phone;
    auto added = services::add_site(fields);
    if (!added) return added.status().prefixed(std::string("demo site ") + row.name + ": ");
  }
  return Status::ok();
}

Status add_doctors_and_locations() {
  for (const DocLocRow& row : doctors_and_locations()) {
    services::DocLoc entry;
    entry.code = row.code;
    entry.kind = row.kind;
    entry.family = row.family;
    entry.given = row.given;
    entry.middle = row.middle;
    entry.suffix = row.suffix;
    entry.prefix = row.prefix;
    if (Status s = services::add_docloc(entry); !s) {
      return s.prefixed(std::string("demo doctor ") + row.code + ": ");
    }
  }
  return Status::ok();
}

// Every demo technologist gets the same password. The returned list is filled with codes, names
// and rights but not with the password.
Result<std::vector<DemoTechnologist>> add_technologists(db::Database& db,
                                                        const std::string& password) {
  std::vector<DemoTechnologist> added;
  for (const TechnologistRow& row : technologists()) {
    services::Technologist t;
    t.code = row.code;
    t.signon_name = row.signon_name;
    t.full_name = row.full_name;
    t.rights = row.rights;
    t.library_number = row.library_number;
    if (Status s = services::add_technologist(db, t, password); !s) {
      return s.prefixed(std::string("demo technologist ") + row.code + ": ");
    }
    added.push_back({row.code, row.signon_name, row.full_name, row.rights});
  }
  return added;
}

// Procedure numbers by code, and answer numbers by code, as the catalogue stores them.
struct CatalogueNumbers {
  std::map<std::string, uint16_t> procedures;
  // Kept so that result_record can tell a panel's entry from one that holds a value.
  std::map<std::string, int> procedure_types;
  std::map<std::string, int64_t> answers;
};

std::optional<double> limit(double value) {
  return value == kNone ? std::nullopt : std::optional<double>(value);
}

// The whole batch is built in memory and handed over in one call, so an unknown code in the tables
// is found before any of the catalogue is added. Procedures come first, since ranges and panels
// refer to them by code and the batch wants their numbers.
Result<CatalogueNumbers> add_catalogue() {
  CatalogueNumbers numbers;
  services::CatalogueBatch batch;
  for (const ProcedureRow& row : procedures()) {
    batch.procedures.push_back(
        {row.number, row.code, row.name, row.type, row.flags, row.units, row.decimals, row.factor});
    numbers.procedures[row.code] = row.number;
    numbers.procedure_types[row.code] = row.type;
  }
  // Uses find, because operator[] would quietly create an unknown code with the number 0.
  auto number_of = [&](const char* code) -> Result<uint16_t> {
    auto it = numbers.procedures.find(code);
    if (it == numbers.procedures.end()) {
      return Status::invalid(std::string("the demo tables name an unknown procedure ") + code);
    }
    return it->second;
  };
  for (const RangeRow& row : ranges()) {
    auto number = number_of(row.procedure);
    if (!number) return number.status();
    services::RangeDef range;
    range.proc_number = *number;
    // A negative class, a starting age of zero or an ending age of kNone sets nothing, and the
    // field keeps the default of RangeDef. Fractions of a year work too: 0.5 becomes 15,778,800
    // seconds.
    if (row.range_class >= 0) range.range_class = row.range_class;
    if (row.age_from_years > 0) {
      range.age_from = static_cast<int64_t>(row.age_from_years * kSecondsPerYear);
    }
    if (row.age_to_years != kNone) {
      range.age_to = static_cast<int64_t>(row.age_to_years * kSecondsPerYear);
    }
    range.low = limit(row.low);
    range.high = limit(row.high);
    range.normal_text = row.normal_text;
    batch.ranges.push_back(range);
  }
  for (const PanelRow& row : panels()) {
    services::PanelDef panel;
    auto number = number_of(row.panel);
    if (!number) return number.status();
    panel.panel = *number;
    for (const char* member : row.members) {
      auto m = number_of(member);
      if (!m) return m.status();
      panel.members.push_back(*m);
    }
    batch.panels.push_back(panel);
  }
  // Answers are numbered from 1 in table order. The same number goes into the batch and the map,
  // because a result stores an answer as its number.
  int64_t answer_number = 1;
  for (const AnswerRow& row : answers()) {
    batch.answers.push_back({answer_number, row.code, row.text});
    numbers.answers[row.code] = answer_number++;
  }
  if (Status s = services::add_to_catalogue(batch); !s) return s.prefixed("demo catalogue: ");
  return numbers;
}

// The record starts zeroed and its texts are padded to the width of their fields. A birth year of
// 0 in the table stands for an unknown date. Births before 1970 are stored with
// PATIENT_BIRTH_DATE_OFFSET subtracted, and the flag marks them so; later ones hold the plain
// clock value and no flag.
PatientRecord patient_record(const PatientRow& row, uint32_t number) {
  PatientRecord p{};
  services::put_padded(p.patient_id, sizeof p.patient_id, row.patient_id);
  services::put_padded(p.last_name, sizeof p.last_name, row.last_name);
  services::put_padded(p.first_name, sizeof p.first_name, row.first_name);
  p.middle_initial = row.middle_initial;
  p.range_class = static_cast<uint8_t>(row.range_class);
  services::put_padded(p.doctor_code, sizeof p.doctor_code, row.doctor);
  p.patient_number = number;
  if (row.no_id) p.patient_flags |= PATIENT_NO_ID;
  if (row.birth_year == 0) {
    p.patient_flags |= PATIENT_BIRTH_OFFSET;  // with a birth date of 0: the age is unknown
  } else if (row.birth_year < 1970) {
    p.patient_flags |= PATIENT_BIRTH_OFFSET;
    p.birth_date = core::clock_from_civil(row.birth_year, row.birth_month, row.birth_day) -
                   PATIENT_BIRTH_DATE_OFFSET;
  } else {
    p.birth_date = core::clock_from_civil(row.birth_year, row.birth_month, row.birth_day);
  }
  return p;
}

Result<ResultRecord> result_record(const RequestRow& row, uint32_t number,
                                   const CatalogueNumbers& catalogue) {
  ResultRecord r{};
  r.result_number = number;
  // The record's entries are a fixed array and the loop below fills it without looking at its
  // size, so the length must be checked first.
  if (row.entries.size() > RESULT_MAX_ENTRIES) return Status::invalid("a demo result is too long");
  for (const EntryRow& e : row.entries) {
    auto proc = catalogue.procedures.find(e.procedure);
    if (proc == catalogue.procedures.end()) {
      return Status::invalid(std::string("the demo tables name an unknown procedure ") +
                             e.procedure);
    }
    ResultEntry& entry = r.entries[r.entry_count++];
    entry.proc_number = proc->second;
    entry.entry_status = e.status;
    entry.flag_word = e.flags;
    // This lookup cannot fail: add_catalogue fills both maps with the same codes, and the code was
    // just found in the other one.
    const int type = catalogue.procedure_types.at(e.procedure);
    if (type == 6 || e.no_value) {
      // The value itself stays 0 from the zeroed record, so the state is what sets such an entry
      // apart from a real result of zero.
      entry.value_state = 4;  // a panel's own entry carries no value
    } else if (e.answer) {
      auto answer = catalogue.answers.find(e.answer);
      if (answer == catalogue.answers.end()) {
        return Status::invalid(std::string("the demo tables name an unknown answer ") + e.answer);
      }
      // The value field is a float, which holds whole numbers exactly up to 16,777,216, far beyond
      // the count of demo answers.
      entry.value = static_cast<float>(answer->second);
    } else {
      entry.value = static_cast<float>(e.value);
    }
  }
  return r;
}

// Patients are written first, and the map from table key to patient number then links each request
// to its patient. Every error return leaves before the commit on the last line.
Status add_lab_records(db::Database& db, const CatalogueNumbers& catalogue, DemoLab& lab) {
  records::LabWriter writer(db);
  if (!writer.begun()) return writer.begun();
  std::map<std::string, uint32_t> patient_numbers;
  uint32_t next_patient = 1;
  for (const PatientRow& row : patients()) {
    const uint32_t number = next_patient++;
    patient_numbers[row.key] = number;
    if (Status s = writer.add(patient_record(row, number)); !s) return s;
  }
  lab.patients = patient_numbers.size();

  const uint32_t now = core::clock_now();
  // Cuts the clock back to the start of its day: 1,000,000 becomes 950,400, which is 11 times
  // 86,400.
  const uint32_t today = now - now % 86400;
  std::map<uint32_t, int> per_day;
  uint32_t next_result = 1;
  for (const RequestRow& row : requests()) {
    auto patient = patient_numbers.find(row.patient);
    if (patient == patient_numbers.end()) {
      return Status::invalid(std::string("the demo tables name an unknown patient ") + row.patient);
    }
    const uint32_t day = today - static_cast<uint32_t>(row.days_ago) * 86400;
    // A row with days_ago 2, hour 9 and minute 30 lands 34,200 seconds after the start of the day
    // before yesterday.
    const uint32_t when = day + static_cast<uint32_t>(row.hour * 3600 + row.minute * 60);
    const uint32_t result_number = next_result++;
    const core::CivilTime date = core::civil_from_clock(day);
    char lab_number[24];
    // The number is the date and a counter within that day: the third request of 5 March 2024 gets
    // 240305-0003. The counter is keyed by the start of the day, not by the request's time, so all
    // requests of a day share it in table order.
    std::snprintf(lab_number, sizeof lab_number, "%02d%02d%02d-%04d", date.year % 100, date.month,
                  date.day, ++per_day[day]);

    RequestRecord request{};
    request.patient_number = patient->second;
    request.request_kind = 1;
    // The flag only marks the request; the lab number is still made, counted and stored.
    if (row.hide_lab_number) request.request_flags |= REQUEST_NO_LAB_NUMBER;
    services::put_padded(request.lab_number, sizeof request.lab_number, lab_number);
    services::put_padded(request.doctor_code, sizeof request.doctor_code, row.doctor);
    // The same number goes into the request, the result and the index entry, and it is what ties
    // the three together.
    request.result_number = result_number;
    if (Status s = writer.add(request); !s) return s;

    auto result = result_record(row, result_number, catalogue);
    if (!result) return result.status();
    if (Status s = writer.add(*result); !s) return s;

    ResultIndexRecord index{};
    index.index_kind = 2;
    index.result_number = result_number;
    index.index_state = static_cast<uint8_t>(row.index_state);
    // The index entry carries the full time of the request, whereas the lab number shows just its
    // day.
    index.index_date = when;
    if (Status s = writer.add(index); !s) return s;
  }
  lab.requests = next_result - 1;
  return writer.commit();
}

}  // namespace

Result<DemoLab> fill_demo_lab(const DemoOptions& options) {
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::invalid("no installation is open for the demo lab");
  // The password is checked before the first record is added, so a bad one fails with nothing
  // written.
  if (Status s = services::check_password(options.password); !s) {
    return s.prefixed("demo password: ");
  }
  DemoLab lab;
  if (Status s = add_sites(); !s) return s;
  if (Status s = add_doctors_and_locations(); !s) return s;
  auto techs = add_technologists(inst->db(), options.password);
  if (!techs) return techs.status();
  lab.technologists = std::move(techs.value());
  auto catalogue = add_catalogue();
  if (!catalogue) return catalogue.status();
  if (Status s = add_lab_records(inst->db(), *catalogue, lab); !s) {
    return s.prefixed("demo records: ");
  }

  if (Status s = install::report_to_display_site(); !s) return s;
  return lab;
}

// Nothing is filled here: the work runs when the installation builder calls populate. The demo
// options are captured by value, so the caller's may be gone by then, but `made` is a bare pointer
// and must still be valid at that time. It may be null if the caller does not need the outcome,
// and it is set only on success.
void prepare_demo_installation(install::InitOptions& options, const DemoOptions& demo,
                               DemoLab* made) {
  const LabIdentity& lab = lab_identity();
  options.lab_name = lab.name;
  options.heading_name = lab.heading_name;
  options.heading_lines = lab.heading_lines;
  options.populate = [demo, made](db::Installation&) {
    auto filled = fill_demo_lab(demo);
    if (!filled) return filled.status();
    if (made) *made = std::move(filled.value());
    return Status::ok();
  };
}

Result<std::string> make_demo_password() {
  // Characters that are easily misread are left out, such as 0 and O, 1, l and I, 5 and S, 8 and
  // B.
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679";
  // The library must be initialised before random numbers are drawn. A repeated call returns 1, so
  // only a negative result is a failure.
  if (sodium_init() < 0) return Status::io_error("the system's random source cannot be used");
  std::string password;
  for (int i = 0; i < 8; ++i) {
    // The minus one keeps the string's terminating zero out of the draw. randombytes_uniform makes
    // each of the 49 characters equally likely, which a plain remainder would not.
    password.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
  }
  return password;
}

std::string rights_text(uint32_t rights) {
  std::string text;
  // The comma goes before every word but the first, so both rights together read "confidential
  // results, DOS shell".
  auto add = [&](const char* word) { text += (text.empty() ? "" : ", ") + std::string(word); };
  if (rights & RIGHT_CONFIDENTIAL) add("confidential results");
  if (rights & RIGHT_DOS_SHELL) add("DOS shell");
  return text.empty() ? "no special rights" : text;
}

}  // namespace zelko::demo
