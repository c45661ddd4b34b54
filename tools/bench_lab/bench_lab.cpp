/*
 * Fills an open installation with a made-up lab whose size follows from the number of results
 * asked for. fill_bench_lab sets up printers, doctors and locations, then the catalogue, then
 * patients, and last the results, each written with its request and its index entry. A single
 * Random runs through these steps, so the seed and the order of the draws together fix the
 * records: a draw added, dropped or moved changes what comes after it. The counts gathered in
 * Tally go into a BenchLab, which prepare_bench_installation writes as a stamp file in the
 * installation's root and read_stamp reads back.
 */
#include "tools/bench_lab/bench_lab.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/db/installation.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "host/services/padded_text.h"
#include "host/services/sites.h"
#include "platform/lab_records.h"
#include "tools/bench_lab/bench_catalogue.h"
#include "tools/bench_lab/bench_names.h"
#include "tools/demo/demo_tables.h"
#include "tools/hl7/abnormal_flags.h"

namespace zelko::bench_lab {
namespace {

// Records per transaction: large enough that commits cost nothing, small enough that the
// write-ahead log is checkpointed as the lab grows.
constexpr uint64_t kEntriesPerCommit = 100'000;

constexpr double kAbnormalShare = 0.04;     // of results
constexpr double kCriticalShare = 0.10;     // of the abnormal results
constexpr double kInpatientShare = 0.10;    // of patients, who get
constexpr double kInpatientResults = 0.30;  // this share of the results on top

// splitmix64: the same numbers on every machine, unlike the standard library's distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  // The top 53 bits, as many as a double holds exactly, scaled into 0 up to but not including 1;
  // hence chance(0) is never true and chance(1) always.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  double between(double low, double high) { return low + (high - low) * unit(); }
  template <typename T>
  const T& pick(std::span<const T> items) {
    return items[below(items.size())];
  }

 private:
  uint64_t state_;
};

// One code from the list of doctors and locations. The list has the doctors first and the
// locations after them, and later draws pick a part of it by position.
struct Doctor {
  std::string code;
  bool location = false;
};

struct Patient {
  std::string doctor;  // blank when none
};

struct Scale {
  uint64_t patients, doctors, locations;
};

// 1,000,000 entries give 50,000 patients and 300 doctors and locations, of which 40 are locations
// if that many names exist. 100 entries fall to the least sizes: 10 patients, 10 doctors and 2
// locations. Locations are capped by the name table, since they are taken from it by index.
Scale scale_for(uint64_t entries) {
  Scale s;
  s.patients = std::max<uint64_t>(10, entries / 20);
  const uint64_t doclocs = std::clamp<uint64_t>(entries / 3333, 12, 300);
  s.locations =
      std::min<uint64_t>(location_names().size(), std::max<uint64_t>(2, doclocs * 2 / 15));
  s.doctors = doclocs - s.locations;
  return s;
}

// Keeps only ASCII letters and digits, so blanks, hyphens and apostrophes in a name don't reach
// the code: O'Neil gives ONEIL.
std::string upper(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Result<std::vector<Doctor>> add_doctors_and_locations(Random& rng, const Scale& scale) {
  std::vector<Doctor> added;
  std::set<std::string> used;
  static constexpr const char* kDegrees[] = {"MD", "MD", "MD", "DO", "NP", "MD PhD"};
  for (uint64_t n = 0; n < scale.doctors; ++n) {
    const bool female = rng.chance(0.5);
    services::DocLoc d;
    d.kind = DOCLOC_DOCTOR;
    d.family = rng.pick(family_names());
    d.given = female ? rng.pick(female_given_names()) : rng.pick(male_given_names());
    if (rng.chance(0.3)) d.middle = std::string(1, static_cast<char>('A' + rng.below(26)));
    d.prefix = kDegrees[rng.below(std::size(kDegrees))];
    // The family name cut to seven letters and the first initial, numbered when taken.
    std::string code = upper(d.family).substr(0, 7) + upper(d.given).substr(0, 1);
    // Williams, Anna gives WILLIAMA. When that is taken, six letters and a number follow: WILLIA2,
    // then WILLIA3, which keeps the code within eight characters up to number 99.
    for (int k = 2; used.count(code) != 0; ++k) {
      code = upper(d.family).substr(0, 6) + std::to_string(k);
    }
    used.insert(code);
    d.code = code;
    if (Status s = services::add_docloc(d); !s) return s.prefixed("doctor " + code + ": ");
    added.push_back({code, false});
  }
  for (uint64_t n = 0; n < scale.locations; ++n) {
    // In bounds because scale_for takes no more locations than there are names.
    const LocationName& l = location_names()[n];
    services::DocLoc d;
    d.kind = DOCLOC_LOCATION;
    d.code = l.code;
    d.family = l.name;
    if (Status s = services::add_docloc(d); !s) {
      return s.prefixed(std::string("location ") + l.code + ": ");
    }
    added.push_back({l.code, true});
  }
  return added;
}

Status add_sites() {
  struct Printer {
    const char* name;
    uint32_t flags;
    const char* queue;
  };
  static constexpr Printer kPrinters[] = {{kConfidentialPrinter, SITE_CONFIDENTIAL_OK, "benchconf"},
                                          {kRestrictedPrinter, 0, "bench"}};
  for (const Printer& printer : kPrinters) {
    services::SiteFields fields;
    fields.name = printer.name;
    fields.type = SITE_TYPE_PRINTER;
    fields.flags = printer.flags;
    fields.print_queue = printer.queue;
    if (auto added = services::add_site(fields); !added) {
      return added.status().prefixed(std::string("site ") + printer.name + ": ");
    }
  }
  return Status::ok();
}

// A doctor with a skew towards the first ones: a few doctors see many of the patients.
const Doctor& skewed(Random& rng, const std::vector<Doctor>& doctors, size_t from, size_t count) {
  // The power pulls the draw down: 0.5 becomes about 0.35, so half the draws fall on the first 35
  // in a hundred. count must be at least 1, or count - 1 wraps round; min guards against rounding
  // up to count.
  const auto at = static_cast<size_t>(static_cast<double>(count) * std::pow(rng.unit(), 1.5));
  return doctors[from + std::min(at, count - 1)];
}

PatientRecord patient_record(Random& rng, uint32_t number, const std::string& doctor) {
  PatientRecord p{};
  const bool female = rng.chance(0.5);
  char id[24];
  std::snprintf(id, sizeof id, "MRN-%07u", number + 1000000u);
  services::put_padded(p.patient_id, sizeof p.patient_id, id);
  services::put_padded(p.last_name, sizeof p.last_name, rng.pick(family_names()));
  services::put_padded(p.first_name, sizeof p.first_name,
                       female ? rng.pick(female_given_names()) : rng.pick(male_given_names()));
  p.middle_initial = rng.chance(0.6) ? static_cast<char>('A' + rng.below(26)) : ' ';
  // The classes of the catalogue's ranges: 2 goes with the women's creatinine and haemoglobin
  // limits, 1 with the men's.
  p.range_class = female ? 2 : 1;
  services::put_padded(p.doctor_code, sizeof p.doctor_code, doctor);
  p.patient_number = number;
  if (rng.chance(0.005)) {
    p.patient_flags |= PATIENT_NO_ID;
    services::put_padded(p.patient_id, sizeof p.patient_id, "");
  }
  if (rng.chance(0.002)) {
    p.patient_flags |= PATIENT_BIRTH_OFFSET;  // with a birth date of 0: the age is unknown
    return p;
  }
  const int year = 1925 + static_cast<int>(rng.below(100));
  const int month = 1 + static_cast<int>(rng.below(12));
  const int day = 1 + static_cast<int>(rng.below(28));
  const uint32_t birth = core::clock_from_civil(year, month, day);
  // Births before 1970 are stored with PATIENT_BIRTH_DATE_OFFSET taken off and the flag set to say
  // so; a reader has to test the flag before using the date.
  if (year < 1970) {
    p.patient_flags |= PATIENT_BIRTH_OFFSET;
    p.birth_date = birth - PATIENT_BIRTH_DATE_OFFSET;
  } else {
    p.birth_date = birth;
  }
  return p;
}

int64_t answer_number(const char* code) {
  const auto answers = bench_answers();
  for (size_t i = 0; i < answers.size(); ++i) {
    if (std::string_view(answers[i].code) == code) return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

float rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return static_cast<float>(std::round(value * scale) / scale);
}

// A value inside the normal range, or near it for a range open on one side.
double normal_value(Random& rng, const BenchProcedure& p) {
  // Cholesterol, with just a high limit of 200, falls between 40 and 180; HDL, with just a low
  // limit of 40, between 44 and 80. Without limits the value is 0 to 10.
  if (p.low != kNoLimit && p.high != kNoLimit) return rng.between(p.low, p.high);
  if (p.high != kNoLimit) return rng.between(p.high * 0.2, p.high * 0.9);
  if (p.low != kNoLimit) return rng.between(p.low * 1.1, p.low * 2.0);
  return rng.between(0, 10);
}

// Gives each valued entry an ordinary value first; result_record may then overwrite the value and
// status of a few through set_abnormal and set_critical.
void set_normal(Random& rng, const BenchProcedure& p, ResultEntry& e) {
  if (p.type == PROC_TYPE_TEXT) {
    e.value = static_cast<float>(answer_number(p.normal_answer));
  } else {
    e.value = rounded(normal_value(rng, p), p.decimals);
  }
  // Trends and comments: kept with the result, but neither abnormal nor critical.
  if (rng.chance(0.03)) e.flag_word |= rng.chance(0.5) ? hl7::FLAG_UP : hl7::FLAG_DOWN;
  if (rng.chance(0.01)) e.flag_word |= demo::kComment;
  if (rng.chance(0.003)) e.entry_status = 8;  // waiting for verification
}

void set_abnormal(Random& rng, const BenchProcedure& p, ResultEntry& e) {
  // set_normal may have left the entry waiting for verification; a flagged entry has to be
  // reportable or the reports would pass over it.
  e.entry_status = ENTRY_STATUS_REPORTABLE;
  if (p.type == PROC_TYPE_TEXT) {
    e.value = static_cast<float>(answer_number(p.abnormal_answer));
    e.flag_word |= hl7::FLAG_ABNORMAL;
    return;
  }
  // The side is drawn only when both limits exist. Sodium, 136 to 145, gets 160 to 232 on the high
  // side and 68 to 122 on the low.
  const bool high = p.high != kNoLimit && (p.low == kNoLimit || rng.chance(0.6));
  if (high) {
    e.value = rounded(p.high * rng.between(1.1, 1.6), p.decimals);
    e.flag_word |= hl7::FLAG_HIGH;
  } else if (p.low != kNoLimit) {
    e.value = rounded(p.low * rng.between(0.5, 0.9), p.decimals);
    e.flag_word |= hl7::FLAG_LOW;
  } else {
    e.value = rounded(rng.between(50, 200), p.decimals);
    e.flag_word |= hl7::FLAG_ABNORMAL;
  }
}

void set_critical(Random& rng, const BenchProcedure& p, ResultEntry& e) {
  // Makes the entry abnormal first, so status, flag and an abnormal value are there even when the
  // procedure has no critical limits.
  set_abnormal(rng, p, e);
  const uint16_t critical = rng.chance(0.3) ? hl7::FLAG_PANIC : hl7::FLAG_CRITICAL;
  e.flag_word |= critical;
  if (p.type == PROC_TYPE_TEXT) return;
  const bool high = p.critical_high != kNoLimit && (p.critical_low == kNoLimit || rng.chance(0.6));
  if (high) {
    e.value = rounded(p.critical_high * rng.between(1.05, 1.5), p.decimals);
    // set_abnormal may have drawn the other side, so its flag is cleared here to agree with the
    // new value. Potassium ends between 6.8 and 9.8 on this side, or between 1.5 and 2.4 on the
    // low one.
    e.flag_word = static_cast<uint16_t>((e.flag_word & ~hl7::FLAG_LOW) | hl7::FLAG_HIGH);
  } else if (p.critical_low != kNoLimit) {
    e.value = rounded(p.critical_low * rng.between(0.6, 0.95), p.decimals);
    e.flag_word = static_cast<uint16_t>((e.flag_word & ~hl7::FLAG_HIGH) | hl7::FLAG_LOW);
  }
}

// entries counts single entries; the other three count results, each result at most once in each.
struct Tally {
  uint64_t entries = 0, abnormal = 0, critical = 0, confidential = 0;
};

// One order's entries: each panel's own entry (no value) before its members, then the single
// tests; a few results have abnormal values and a tenth of those a critical one.
ResultRecord result_record(Random& rng, uint32_t number, Tally& tally) {
  ResultRecord r{};
  r.result_number = number;
  const auto orders = bench_orders();
  int total = 0;
  for (const BenchOrder& o : orders) total += o.weight;
  int choice = static_cast<int>(rng.below(static_cast<uint64_t>(total)));
  const BenchOrder* order = &orders[0];
  for (const BenchOrder& o : orders) {
    // Walks the weights: a choice of 300 passes the first order (260), leaves 40, and stops at the
    // second, whose weight is 120. As choice starts below the total, some order is always reached.
    if (choice < o.weight) {
      order = &o;
      break;
    }
    choice -= o.weight;
  }

  bool confidential = false;
  std::vector<int> valued;  // entries that carry a value
  auto add = [&](uint16_t proc) {
    const BenchProcedure* p = find_bench_procedure(proc);
    ResultEntry& e = r.entries[r.entry_count];
    e.proc_number = proc;
    e.entry_status = ENTRY_STATUS_REPORTABLE;
    if (p->confidential) confidential = true;
    if (p->type == PROC_TYPE_PANEL) {
      e.value_state = 4;
    } else {
      set_normal(rng, *p, e);
      // Panels are left out of valued, so that an abnormal value can't land on an entry that
      // carries none.
      valued.push_back(r.entry_count);
    }
    ++r.entry_count;
  };
  for (uint16_t panel : order->panels) {
    add(panel);
    for (uint16_t member : bench_panel_members(panel)) add(member);
  }
  for (uint16_t single : order->singles) add(single);

  if (!valued.empty() && rng.chance(kAbnormalShare)) {
    const int flagged = rng.chance(0.3) ? 2 : 1;
    for (int k = 0; k < flagged; ++k) {
      ResultEntry& e = r.entries[valued[rng.below(valued.size())]];
      set_abnormal(rng, *find_bench_procedure(e.proc_number), e);
    }
    ++tally.abnormal;
    // Drawn inside the abnormal branch, so a critical result is counted as abnormal too. Its entry
    // is picked anew and may be another than those above.
    if (rng.chance(kCriticalShare)) {
      ResultEntry& e = r.entries[valued[rng.below(valued.size())]];
      set_critical(rng, *find_bench_procedure(e.proc_number), e);
      ++tally.critical;
    }
  }
  tally.entries += r.entry_count;
  if (confidential) ++tally.confidential;
  return r;
}

Status add_patients(db::Database& db, Random& rng, const Scale& scale,
                    const std::vector<Doctor>& doclocs, std::vector<Patient>& patients) {
  records::LabWriter writer(db);
  if (!writer.begun()) return writer.begun();
  // One slot more than patients, because patients are numbered from 1 and the vector is indexed by
  // that number.
  patients.resize(scale.patients + 1);
  for (uint32_t n = 1; n <= scale.patients; ++n) {
    std::string doctor;
    const double u = rng.unit();
    if (u < 0.80) {
      doctor = skewed(rng, doclocs, 0, scale.doctors).code;
    } else if (u < 0.88) {
      doctor = skewed(rng, doclocs, scale.doctors, scale.locations).code;
    }
    patients[n].doctor = doctor;
    if (Status s = writer.add(patient_record(rng, n, doctor)); !s) return s;
  }
  return writer.commit();
}

// The requesting doctor: mostly the patient's own, else any doctor or location (wards and the
// emergency department most), a few with none; now and then written in small letters, as some
// feeds send them.
std::string request_doctor(Random& rng, const Scale& scale, const std::vector<Doctor>& doclocs,
                           const Patient& patient) {
  std::string code;
  const double u = rng.unit();
  // A patient with a doctor gets that doctor on 55 % of requests, a draw from the whole list on 37
  // % and none on 8 %; without an own doctor the first share falls to the list, making 92 %.
  if (u < 0.55 && !patient.doctor.empty()) {
    code = patient.doctor;
  } else if (u < 0.92) {
    code = rng.chance(0.5) ? skewed(rng, doclocs, scale.doctors, scale.locations).code
                           : skewed(rng, doclocs, 0, scale.doctors).code;
  }
  if (!code.empty() && rng.chance(0.01)) code = lower(code);
  return code;
}

// Specimens reach the lab a while after they were taken: most within the hour, from the wards
// and the emergency department, the rest hours later from clinics and practices.
constexpr uint32_t kLongestTransport = 6 * 3600;

uint32_t transport_seconds(Random& rng) {
  // 300 to 3599 seconds here, 3600 to 21599 below: always less than kLongestTransport, which
  // add_results relies on.
  if (rng.chance(0.7)) return static_cast<uint32_t>(300 + rng.below(55 * 60));
  return static_cast<uint32_t>(3600 + rng.below(kLongestTransport - 3600));
}

// Results are numbered as their specimens arrive, evenly over the year; the index dates each
// with the time its specimen was taken, so the index's date order is the numbers' order only
// roughly, as in a lab.
Status add_results(db::Database& db, Random& rng, const BenchLabOptions& options,
                   const Scale& scale, const std::vector<Doctor>& doclocs,
                   const std::vector<Patient>& patients, Tally& tally) {
  // Starting six hours into the year keeps the time a specimen was taken, up to 21,599 seconds
  // before arrival, inside the year as well.
  const uint32_t start = core::clock_from_civil(options.year, 1, 1) + kLongestTransport;
  const uint64_t span = core::clock_from_civil(options.year + 1, 1, 1) - start;
  const uint64_t n = options.entries;
  // For 1,000,000 results in a year of 365 days span is 31,514,400 seconds and step 31. The offset
  // drawn below stays under step, so arrivals never go backwards and the last one stays before the
  // next New Year.
  const uint64_t step = std::max<uint64_t>(1, span / n);
  const uint64_t inpatients = std::max<uint64_t>(
      1, static_cast<uint64_t>(static_cast<double>(scale.patients) * kInpatientShare));
  // No real day has this number, so the first result sets day_text and the counter.
  uint64_t day = UINT64_MAX;
  int per_day = 0;
  char day_text[8] = "";
  // A new writer, and so a new transaction, for each 100,000 results, which are 300,000 records: a
  // request, a result and an index entry apiece. When a later batch fails, those already committed
  // stay.
  for (uint64_t first = 0; first < n; first += kEntriesPerCommit) {
    records::LabWriter writer(db);
    if (!writer.begun()) return writer.begun();
    const uint64_t last = std::min(n, first + kEntriesPerCommit);
    for (uint64_t i = first; i < last; ++i) {
      const auto arrived = static_cast<uint32_t>(start + i * span / n + rng.below(step));
      const uint32_t taken = arrived - transport_seconds(rng);
      const uint64_t today = arrived / 86400;
      // Arrivals come in order, so a change of day can start the count afresh without meeting that
      // day again: the first specimen on 5 March 2024 is 240305-0001.
      if (today != day) {
        day = today;
        per_day = 0;
        const core::CivilTime c = core::civil_from_clock(arrived);
        std::snprintf(day_text, sizeof day_text, "%02d%02d%02d", c.year % 100, c.month, c.day);
      }
      const uint32_t number = static_cast<uint32_t>(i + 1);
      const uint32_t patient = static_cast<uint32_t>(
          1 + (rng.chance(kInpatientResults) ? rng.below(inpatients) : rng.below(scale.patients)));

      RequestRecord request{};
      request.patient_number = patient;
      request.request_kind = 1;
      if (rng.chance(0.01)) request.request_flags |= REQUEST_NO_LAB_NUMBER;
      char lab_number[24];
      std::snprintf(lab_number, sizeof lab_number, "%s-%04d", day_text, ++per_day);
      services::put_padded(request.lab_number, sizeof request.lab_number, lab_number);
      services::put_padded(request.doctor_code, sizeof request.doctor_code,
                           request_doctor(rng, scale, doclocs, patients[patient]));
      request.result_number = number;
      if (Status s = writer.add(request); !s) return s;

      if (Status s = writer.add(result_record(rng, number, tally)); !s) return s;

      ResultIndexRecord index{};
      // Kind 2 with state 2, and kind 1 for the request above, are the values the report reads in
      // baseline_reads.cpp select on.
      index.index_kind = 2;
      index.result_number = number;
      index.index_state = 2;
      index.index_date = taken;
      if (Status s = writer.add(index); !s) return s;
    }
    if (Status s = writer.commit(); !s) return s;
  }
  return Status::ok();
}

}  // namespace

Result<BenchLab> fill_bench_lab(const BenchLabOptions& options) {
  db::Installation* inst = db::current_installation();
  if (!inst) return Status::invalid("no installation is open for the benchmark lab");
  // add_results divides by the number of entries, so 0 must not get through.
  if (options.entries == 0 || options.entries > kMaxEntries) {
    return Status::invalid("a benchmark lab holds 1 to " + std::to_string(kMaxEntries) +
                           " result-index entries, not " + std::to_string(options.entries));
  }
  if (options.year < 1971 || options.year > 2100) {
    return Status::invalid("the benchmark lab's year must lie between 1971 and 2100");
  }
  const auto began = std::chrono::steady_clock::now();
  const Scale scale = scale_for(options.entries);
  Random rng(options.seed);
  BenchLab lab;
  lab.options = options;
  lab.patients = scale.patients;
  lab.doctors = scale.doctors;
  lab.locations = scale.locations;
  lab.entries = options.entries;

  if (Status s = add_sites(); !s) return s;
  auto doclocs = add_doctors_and_locations(rng, scale);
  if (!doclocs) return doclocs.status();
  if (Status s = services::add_to_catalogue(bench_catalogue_batch()); !s) {
    return s.prefixed("benchmark catalogue: ");
  }

  db::Database& db = inst->db();
  // The random inserts into the requests' patient index stay in memory while the lab grows (a
  // server keeps its own cache).
  const bool sqlite = db.backend() == db::Backend::kSqlite;
  if (sqlite) {
    // A negative size is in KiB for SQLite, so this is 128 MiB; -2000 further down is SQLite's
    // usual default.
    if (Status s = db.exec("PRAGMA cache_size = -131072"); !s) return s;
  }
  std::vector<Patient> patients;
  Tally tally;
  Status filled = add_patients(db, rng, scale, *doclocs, patients);
  if (filled) filled = add_results(db, rng, options, scale, *doclocs, patients, tally);
  // Done before filled is tested, so the cache goes back to its size after a failure as well.
  if (sqlite) (void)db.exec("PRAGMA cache_size = -2000");
  if (!filled) return filled.prefixed("benchmark records: ");
  lab.result_entries = tally.entries;
  lab.abnormal_results = tally.abnormal;
  lab.critical_results = tally.critical;
  lab.confidential_results = tally.confidential;

  if (Status s = install::report_to_display_site(); !s) return s;
  lab.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return lab;
}

void prepare_bench_installation(install::InitOptions& init, const BenchLabOptions& options,
                                BenchLab* made) {
  init.lab_name = "Benchmark Laboratory";
  init.heading_name = "Benchmark Lab";
  init.heading_lines = std::vector<std::string>{
      "Benchmark Laboratory - generated records for measuring the reports",
      "Department of Laboratory Medicine",
  };
  // The callback runs later, so it holds its own copy of the options; made is kept as a bare
  // pointer and must still be valid then, or be null.
  init.populate = [options, made](db::Installation& inst) {
    auto filled = fill_bench_lab(options);
    if (!filled) return filled.status();
    std::ofstream stamp(inst.root() / kStampFile, std::ios::trunc);
    stamp << stamp_text(*filled);
    // Closing flushes what is buffered, so a write that fails only then still shows in the test
    // below.
    stamp.close();
    if (!stamp)
      return Status::io_error((inst.root() / kStampFile).string() + ": cannot be written");
    if (made) *made = std::move(filled.value());
    return Status::ok();
  };
}

std::string stamp_text(const BenchLab& lab) {
  std::ostringstream out;
  out << "# Made by zelko init --bench: the benchmark lab's options and what was generated.\n"
      << "format = " << lab.format << "\n"
      << "entries = " << lab.options.entries << "\n"
      << "seed = " << lab.options.seed << "\n"
      << "year = " << lab.options.year << "\n"
      << "patients = " << lab.patients << "\n"
      << "doctors = " << lab.doctors << "\n"
      << "locations = " << lab.locations << "\n"
      << "result_entries = " << lab.result_entries << "\n"
      << "abnormal_results = " << lab.abnormal_results << "\n"
      << "critical_results = " << lab.critical_results << "\n"
      << "confidential_results = " << lab.confidential_results << "\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", lab.seconds);
  out << "seconds = " << seconds << "\n";
  return out.str();
}

std::optional<BenchLab> read_stamp(const std::filesystem::path& installation_root) {
  std::ifstream in(installation_root / kStampFile);
  if (!in) return std::nullopt;
  BenchLab lab;
  // Set to 0 so that a stamp lacking either key is told from the defaults and refused at the end.
  lab.format = 0;
  lab.options.entries = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // In entries = 1000 the mark is found at 7, and the value starts 3 further on, at 10.
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 3);
    try {
      if (key == "seconds") {
        lab.seconds = std::stod(value);
        continue;
      }
      // Unknown keys are passed over, but their value must still begin with a number: stoull
      // throws on other text and the whole stamp is refused.
      const uint64_t v = std::stoull(value);
      if (key == "format") lab.format = static_cast<int>(v);
      if (key == "entries") lab.options.entries = lab.entries = v;
      if (key == "seed") lab.options.seed = v;
      if (key == "year") lab.options.year = static_cast<int>(v);
      if (key == "patients") lab.patients = v;
      if (key == "doctors") lab.doctors = v;
      if (key == "locations") lab.locations = v;
      if (key == "result_entries") lab.result_entries = v;
      if (key == "abnormal_results") lab.abnormal_results = v;
      if (key == "critical_results") lab.critical_results = v;
      if (key == "confidential_results") lab.confidential_results = v;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (lab.format == 0 || lab.entries == 0) return std::nullopt;
  return lab;
}

}  // namespace zelko::bench_lab
