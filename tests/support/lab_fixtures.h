// Small fixtures for tests, written into the current installation through the host's own APIs
// (records, sites, catalogue, doctors, technologists): a patient, a request, a result, an index
// entry, or a whole reported result in one call. Texts are code page 437. A failure ends the
// test with the reason.
//
//   add_procedure({.number = 1, .name = "Potassium", .units = "mmol/L", .decimals = 1});
//   add_range(1, 3.5, 5.1);
//   add_patient({.number = 7, .last_name = "Smith", .first_name = "Anna", .doctor = "ADAMS"});
//   add_reported_result(7, fixed_day() + 3600, {{.proc = 1, .value = 6.2f, .flags = 0x0080}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/spool/spool_queue.h"
#include "platform/catalogue.h"
#include "platform/doctors.h"
#include "platform/lab_records.h"
#include "platform/sites.h"

namespace zelko::testing {

struct Patient {
  uint32_t number = 0;
  std::string patient_id{};  // empty: "ID" and the number
  std::string last_name = "Patient";
  std::string first_name{};
  char middle_initial = ' ';
  std::string doctor{};
  uint8_t range_class = 0, range_subclass = 0;
  uint16_t flags = 0;  // PATIENT_BIRTH_OFFSET, PATIENT_NO_ID
  uint32_t birth_date = 0;
};
void add_patient(const Patient& patient);

struct Request {
  uint32_t patient = 0;
  uint32_t result = 0;
  std::string lab_number{};
  std::string doctor{};
  uint8_t kind = 1;
  uint8_t flags = 0;  // REQUEST_NO_LAB_NUMBER
};
void add_request(const Request& request);

struct Entry {
  uint16_t proc = 0;
  float value = 0;
  uint16_t flags = 0;
  uint8_t status = ENTRY_STATUS_REPORTABLE;
  uint8_t value_state = 0;  // 4: no value
};
void add_result(uint32_t result_number, const std::vector<Entry>& entries);
void add_index_entry(uint32_t result_number, uint32_t date, uint8_t state = 2, uint8_t kind = 2);

// A request of the patient with a new result and its index entry (kind 2, state 2) at the
// date: the usual reported result. Returns the result number.
uint32_t add_reported_result(uint32_t patient, uint32_t date, const std::vector<Entry>& entries,
                             const std::string& doctor = "", const std::string& lab_number = "");

struct Site {
  std::string name{};
  uint8_t type = SITE_TYPE_PRINTER;
  uint32_t flags = 0;
  std::string print_queue{};  // printers: empty gives "lab"
  std::string phone{};        // FAX sites: empty gives "555 0100"
};
uint32_t add_site(const Site& site);  // its unique id

void add_doctor(const std::string& code, const std::string& family, const std::string& given = "",
                const std::string& middle = "", const std::string& suffix = "",
                const std::string& prefix = "");
void add_location(const std::string& code, const std::string& name);

struct Procedure {
  uint16_t number = 0;
  std::string name{};
  int type = PROC_TYPE_NUMERIC;
  uint32_t flags = 0;  // PROC_CONFIDENTIAL
  std::string units{};
  int decimals = 0;
  double factor = 1.0;
  std::string code{};  // empty: "P" and the number
};
void add_procedure(const Procedure& procedure);
// A range for any class and age; nullopt: no limit.
void add_range(uint16_t proc, std::optional<double> low, std::optional<double> high,
               const std::string& normal_text = "");
void add_panel(uint16_t panel, const std::vector<uint16_t>& members);
void add_answer(int64_t number, const std::string& text);

void add_technologist(const std::string& code, const std::string& signon_name,
                      const std::string& password, uint32_t rights = 0, int library_number = 1);

// Queues a report file in TEMP for a printer or FAX site, as the module's dispatch does (station 1,
// technologist TC01).
void add_spool_job(uint32_t site, const std::string& path,
                   const std::string& title = "Abnormal Results Report");

// The spool queue, oldest job first.
std::vector<spool::SpoolJob> spool_jobs();

}  // namespace zelko::testing
