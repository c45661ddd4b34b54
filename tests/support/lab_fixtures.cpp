/*
 * Fills the open installation with the data a test needs and reads the spool queue back. Patients,
 * requests, results and index entries are built as fixed-layout records and inserted directly,
 * while sites, doctors, locations, catalogue entries and technologists go through the host's
 * services, and print jobs through the spooler's calls. An installation must be open before
 * records are added, because the database is looked up through it at the time of the call. Records
 * are tied together by the numbers the caller passes, and the helpers do not create what those
 * numbers refer to. Errors are not returned: they end in setup_failure with a text naming the
 * item.
 */
#include "tests/support/lab_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "host/services/padded_text.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "host/spool/spool_queue.h"
#include "platform/spooler.h"
#include "tests/support/setup_failure.h"

namespace zelko::testing {
namespace {

// Looked up on each call and not kept, so the helpers follow whichever installation is current.
// The last line relies on setup_failure not returning, since inst would be null there.
db::Database& current_db() {
  db::Installation* inst = db::current_installation();
  if (!inst) setup_failure("no installation is open for the fixture");
  return inst->db();
}

void check(const Status& status, const std::string& what) {
  if (!status) setup_failure(what + ": " + status.message());
}

void add_to_catalogue(const services::CatalogueBatch& batch, const std::string& what) {
  check(services::add_to_catalogue(batch), what);
}

// Gives one more than the highest number on file, so 42 after 41, and 1 for an empty table, where
// MAX is null and COALESCE turns it into 0. Nothing is reserved: a second call gives the same
// number until a result has been inserted.
uint32_t next_result_number() {
  auto stmt = current_db().cached("SELECT COALESCE(MAX(result_number), 0) + 1 FROM results");
  if (!stmt || !(*stmt)->step()) setup_failure("cannot read the results file");
  // The column is read before the reset, after which the statement has no current row. The reset
  // leaves the cached statement ready for its next user.
  const auto next = static_cast<uint32_t>((*stmt)->column_int(0));
  (*stmt)->reset();
  return next;
}

}  // namespace

void add_patient(const Patient& patient) {
  PatientRecord p{};
  // Without an id of its own the patient gets one made from the number, so patient 7 becomes "ID7"
  // and patients with different numbers get different ids.
  services::put_padded(
      p.patient_id, sizeof p.patient_id,
      patient.patient_id.empty() ? "ID" + std::to_string(patient.number) : patient.patient_id);
  services::put_padded(p.last_name, sizeof p.last_name, patient.last_name);
  services::put_padded(p.first_name, sizeof p.first_name, patient.first_name);
  p.middle_initial = patient.middle_initial;
  p.range_class = patient.range_class;
  p.range_subclass = patient.range_subclass;
  services::put_padded(p.doctor_code, sizeof p.doctor_code, patient.doctor);
  p.patient_flags = patient.flags;
  p.birth_date = patient.birth_date;
  p.patient_number = patient.number;
  check(records::insert_record(current_db(), p), "patient " + std::to_string(patient.number));
}

void add_request(const Request& request) {
  RequestRecord r{};
  r.patient_number = request.patient;
  r.request_flags = request.flags;
  r.request_kind = request.kind;
  // The default lab number comes from the result number and not from the patient: result 12 gives
  // "L12", so several requests of one patient can be told apart.
  services::put_padded(
      r.lab_number, sizeof r.lab_number,
      request.lab_number.empty() ? "L" + std::to_string(request.result) : request.lab_number);
  services::put_padded(r.doctor_code, sizeof r.doctor_code, request.doctor);
  r.result_number = request.result;
  check(records::insert_record(current_db(), r),
        "request of result " + std::to_string(request.result));
}

void add_result(uint32_t result_number, const std::vector<Entry>& entries) {
  // This check must come before the loop, which indexes the fixed entries array without a bound of
  // its own.
  if (entries.size() > RESULT_MAX_ENTRIES) setup_failure("a result holds at most 300 entries");
  ResultRecord r{};
  r.result_number = result_number;
  for (const Entry& e : entries) {
    // entry_count is both the next free place and the running total, so it ends equal to
    // entries.size(). An empty list gives a record with count 0.
    ResultEntry& entry = r.entries[r.entry_count++];
    entry.proc_number = e.proc;
    entry.entry_status = e.status;
    entry.value_state = e.value_state;
    entry.value = e.value;
    entry.flag_word = e.flags;
  }
  check(records::insert_record(current_db(), r), "result " + std::to_string(result_number));
}

void add_index_entry(uint32_t result_number, uint32_t date, uint8_t state, uint8_t kind) {
  ResultIndexRecord entry{};
  entry.index_kind = kind;
  entry.result_number = result_number;
  entry.index_state = state;
  entry.index_date = date;
  check(records::insert_record(current_db(), entry),
        "index entry of result " + std::to_string(result_number));
}

// Writes the three records that make up a reported result, all under one new number, which is
// returned for later use. The result goes in straight after its number is drawn, so the next call
// draws a higher one. The patient is not added here.
uint32_t add_reported_result(uint32_t patient, uint32_t date, const std::vector<Entry>& entries,
                             const std::string& doctor, const std::string& lab_number) {
  const uint32_t result = next_result_number();
  add_result(result, entries);
  // Flags and kind are not named, so they keep the defaults of Request.
  add_request({.patient = patient, .result = result, .lab_number = lab_number, .doctor = doctor});
  add_index_entry(result, date);
  return result;
}

uint32_t add_site(const Site& site) {
  services::SiteFields fields;
  fields.name = site.name;
  fields.type = site.type;
  fields.flags = site.flags;
  // The queue is passed on for a printer and the phone for a fax, with a stand-by value when the
  // test gives none. For other types both are left unset, even if the test filled them in.
  if (site.type == SITE_TYPE_PRINTER) {
    fields.print_queue = site.print_queue.empty() ? "lab" : site.print_queue;
  }
  if (site.type == SITE_TYPE_FAX) fields.phone = site.phone.empty() ? "555 0100" : site.phone;
  auto added = services::add_site(fields);
  if (!added) setup_failure("site " + site.name + ": " + added.message());
  return *added;
}

void add_doctor(const std::string& code, const std::string& family, const std::string& given,
                const std::string& middle, const std::string& suffix, const std::string& prefix) {
  services::DocLoc entry;
  entry.code = code;
  entry.kind = DOCLOC_DOCTOR;
  entry.family = family;
  entry.given = given;
  entry.middle = middle;
  entry.suffix = suffix;
  entry.prefix = prefix;
  check(services::add_docloc(entry), "doctor " + code);
}

// Locations are stored as the same kind of entry as doctors and told apart by the kind field. The
// name of a location goes into the family field.
void add_location(const std::string& code, const std::string& name) {
  services::DocLoc entry;
  entry.code = code;
  entry.kind = DOCLOC_LOCATION;
  entry.family = name;
  check(services::add_docloc(entry), "location " + code);
}

void add_procedure(const Procedure& procedure) {
  services::CatalogueBatch batch;
  // The values are matched by position, so their order must follow the field order of the batch's
  // procedure type. An empty code becomes "P" and the number, such as "P10" for 10.
  batch.procedures.push_back(
      {procedure.number,
       procedure.code.empty() ? "P" + std::to_string(procedure.number) : procedure.code,
       procedure.name, procedure.type, procedure.flags, procedure.units, procedure.decimals,
       procedure.factor});
  add_to_catalogue(batch, "procedure " + std::to_string(procedure.number));
}

// A bound left out is handed on as unset and not as 0, which would be a real limit.
void add_range(uint16_t proc, std::optional<double> low, std::optional<double> high,
               const std::string& normal_text) {
  services::CatalogueBatch batch;
  services::RangeDef range;
  range.proc_number = proc;
  range.low = low;
  range.high = high;
  range.normal_text = normal_text;
  batch.ranges.push_back(range);
  add_to_catalogue(batch, "range of procedure " + std::to_string(proc));
}

void add_panel(uint16_t panel, const std::vector<uint16_t>& members) {
  services::CatalogueBatch batch;
  batch.panels.push_back({panel, members});
  add_to_catalogue(batch, "panel " + std::to_string(panel));
}

void add_answer(int64_t number, const std::string& text) {
  services::CatalogueBatch batch;
  batch.answers.push_back({number, "A" + std::to_string(number), text});
  add_to_catalogue(batch, "answer " + std::to_string(number));
}

void add_technologist(const std::string& code, const std::string& signon_name,
                      const std::string& password, uint32_t rights, int library_number) {
  services::Technologist t;
  t.code = code;
  t.signon_name = signon_name;
  // The sign-on name serves as the full name too. The password is passed beside the record, not
  // inside it.
  t.full_name = signon_name;
  t.rights = rights;
  t.library_number = library_number;
  check(services::add_technologist(current_db(), t, password), "technologist " + code);
}

void add_spool_job(uint32_t site, const std::string& path, const std::string& title) {
  SpoolHandle handle = 0;
  if (spool_open(&handle) != 0) setup_failure("the spooler cannot be opened");
  SpoolJobHeader header;
  // The header's texts are padded with blanks and carry no terminator, which is why the names
  // below are copied as exactly 8 characters, blanks included.
  std::memset(header.description, ' ', sizeof header.description);
  header.station_number = 1;
  std::memcpy(header.app_name, "ZELKO   ", 8);
  std::memcpy(header.module_id, "Zelko   ", 8);
  ReportFileJob job{};
  std::snprintf(job.path, sizeof job.path, "%s", path.c_str());
  std::snprintf(job.title, sizeof job.title, "%s", title.c_str());
  // The calls must run in this order, and the && chain stops at the first one that fails, so a job
  // whose file was not added is not ended.
  const bool queued = spool_begin_job(handle, site, &header, "TC01", 0) == 0 &&
                      spool_add_file(handle, JOB_KIND_REPORT_FILE, &job) == 0 &&
                      spool_end_job(handle) == 0;
  // The error text is fetched while the handle is still open. The handle is then closed on success
  // and failure alike, before setup_failure can leave the function.
  const std::string error = spool::spool_error(handle);
  spool_close(handle);
  if (!queued) setup_failure("job for " + path + " not queued: " + error);
}

std::vector<spool::SpoolJob> spool_jobs() {
  auto jobs = spool::list_jobs(current_db());
  if (!jobs) setup_failure("cannot list the spool queue: " + jobs.message());
  std::vector<spool::SpoolJob> out = std::move(jobs.value());
  // Sorting by id gives tests a fixed order to compare with, whatever order list_jobs returns.
  std::sort(out.begin(), out.end(),
            [](const spool::SpoolJob& a, const spool::SpoolJob& b) { return a.id < b.id; });
  return out;
}

}  // namespace zelko::testing
