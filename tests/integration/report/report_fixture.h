// Runs the report module in-process on a temporary installation: lab records, catalogue,
// doctors and sites put in through the host's own APIs, the report form filled and the run
// command given through the menu bar key, and everything a user or a peer sees afterwards
// collected: the screen, the report file's bytes, the file list, spool jobs, the error log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/records/lab_writer.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "host/services/file_list.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "host/spool/spool_queue.h"
#include "module/entry/module_state.h"
#include "platform/platform.h"
#include "tests/support/test_installation.h"
#include "tools/install/report_heading.h"

namespace zelko::testing {

namespace fs = std::filesystem;

// The report's bytes made readable, one report line to a text line: 129 ends a line, 130 is
// "<NP>" on a line of its own, 132 is "<FS>", 133 p1 p2 is "<HD p1 p2>", any other byte above
// 127 is "<xHH>".
inline std::string Visible(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    char text[16];
    if (b == 129) {
      out += '\n';
    } else if (b == 130) {
      out += "<NP>\n";
    } else if (b == 132) {
      out += "<FS>";
    } else if (b == 133 && i + 2 < bytes.size()) {
      std::snprintf(text, sizeof text, "<HD %d %d>", static_cast<unsigned char>(bytes[i + 1]),
                    static_cast<unsigned char>(bytes[i + 2]));
      out += text;
      i += 2;
    } else if (b >= 128 || b < 32) {
      std::snprintf(text, sizeof text, "<x%02X>", b);
      out += text;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

inline std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

inline void PutText(char* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The heading block of a page as the report writes it, for the tests' fixed clock and the
// station heading name "Test Laboratory".
inline std::string HeadingBlock(const std::vector<std::string>& heading_lines,
                                const std::string& title, int page) {
  std::string out = "<HD 4 0><FS>\n";
  for (const std::string& line : heading_lines) out += Padded(line, 80) + "\n";
  // Columns: date 0-15, time 16-29, station heading name 30-49, "Page " from 68.
  out += "Date : 03/16/26 Time : 10:30  " + Padded("Test Laboratory", 20) + std::string(18, ' ') +
         "Page " + std::to_string(page) + "\n";
  out += title + "\n\n";
  out += "---  Patient Name  ---------------  ID  ----------------  Lab No.  ------------\n";
  return out;
}

// A reference range for every patient; nullopt limits mean none.
inline services::RangeDef Range(uint16_t proc, std::optional<double> low,
                                std::optional<double> high, const std::string& normal_text = "") {
  services::RangeDef range;
  range.proc_number = proc;
  range.low = low;
  range.high = high;
  range.normal_text = normal_text;
  return range;
}

struct Patient {
  uint32_t number = 0;
  std::string id = "";
  std::string last = "", first = "";
  char initial = ' ';
  std::string doctor = "";
  uint16_t flags = 0;
  uint32_t birth = 0;
  uint8_t range_class = 0, range_subclass = 0;
};

struct Request {
  uint32_t patient = 0;
  uint32_t result = 0;
  std::string doctor = "";
  std::string lab_number = "";
  uint8_t kind = 1;
  uint8_t flags = 0;
};

struct Entry {
  uint16_t proc = 0;
  float value = 0;
  uint16_t flags = 0;
  uint8_t status = ENTRY_STATUS_REPORTABLE;
  uint8_t value_state = 0;
};

// A result with its index entry (kind 2, state 2 unless told) at a date.
struct LabResult {
  uint32_t number = 0;
  uint32_t date = 0;
  std::vector<Entry> entries = {};
  uint8_t index_kind = 2, index_state = 2;
  bool indexed = true;
};

// What the form holds when the run command comes.
struct Form {
  std::string code = "";
  std::string start = "03/16/26";
  std::string end = "03/16/26";
  bool critical = false;
  std::string site = "Screen";
};

struct Outcome {
  std::string screen;  // as shown when the form waited for the next key
  int field = -1;      // the form's current field then
  std::string code;    // field 0, fields 6 and 7
  std::string scanned;
  std::string printed;
  std::vector<fs::path> files;  // in DATA/TEMP
  std::string report;           // Visible() of the one file in TEMP, empty when there is none
  std::optional<FileListEntry> shown;  // the program the module asked the host to run next
  std::vector<spool::SpoolJob> jobs;
  std::vector<services::ErrorLogEntry> errors;
  std::vector<int> tones;
};

class ReportTest : public ::testing::Test {
 protected:
  explicit ReportTest(const TestInstallationOptions& options = {}) : lab_(options) {
    services::reset_file_list();
    Heading({});
  }

  TestInstallation& lab() { return lab_; }

  void Add(const Patient& p) {
    PatientRecord record;
    std::memset(&record, 0, sizeof record);
    PutText(record.patient_id, sizeof record.patient_id, p.id);
    PutText(record.last_name, sizeof record.last_name, p.last);
    PutText(record.first_name, sizeof record.first_name, p.first);
    record.middle_initial = p.initial;
    PutText(record.doctor_code, sizeof record.doctor_code, p.doctor);
    record.patient_flags = p.flags;
    record.birth_date = p.birth;
    record.range_class = p.range_class;
    record.range_subclass = p.range_subclass;
    record.patient_number = p.number;
    Check(records::insert_record(lab_.db(), record));
  }

  void Add(const Request& r) {
    RequestRecord record;
    std::memset(&record, 0, sizeof record);
    record.patient_number = r.patient;
    record.request_flags = r.flags;
    record.request_kind = r.kind;
    PutText(record.lab_number, sizeof record.lab_number, r.lab_number);
    PutText(record.doctor_code, sizeof record.doctor_code, r.doctor);
    record.result_number = r.result;
    Check(records::insert_record(lab_.db(), record));
  }

  void Add(const LabResult& r) {
    ResultRecord record;
    std::memset(&record, 0, sizeof record);
    record.result_number = r.number;
    record.entry_count = static_cast<uint16_t>(r.entries.size());
    for (size_t i = 0; i < r.entries.size(); ++i) {
      ResultEntry& e = record.entries[i];
      e.proc_number = r.entries[i].proc;
      e.entry_status = r.entries[i].status;
      e.value_state = r.entries[i].value_state;
      e.value = r.entries[i].value;
      e.flag_word = r.entries[i].flags;
    }
    Check(records::insert_record(lab_.db(), record));
    if (r.indexed) Index(r.number, r.date, r.index_kind, r.index_state);
  }

  void Index(uint32_t result, uint32_t date, uint8_t kind = 2, uint8_t state = 2) {
    ResultIndexRecord entry;
    std::memset(&entry, 0, sizeof entry);
    entry.index_kind = kind;
    entry.result_number = result;
    entry.index_state = state;
    entry.index_date = date;
    Check(records::insert_record(lab_.db(), entry));
  }

  // A patient with one request and its result, the usual unit of a report.
  void AddCase(const Patient& p, const Request& r, const LabResult& result) {
    Add(p);
    Add(r);
    Add(result);
  }

  void Catalogue(const services::CatalogueBatch& batch) {
    Check(services::add_to_catalogue(batch));
  }

  void Doctor(const std::string& code, const std::string& family, const std::string& given = "",
              const std::string& middle = "", const std::string& suffix = "",
              const std::string& prefix = "") {
    services::DocLoc d;
    d.code = code;
    d.family = family;
    d.given = given;
    d.middle = middle;
    d.suffix = suffix;
    d.prefix = prefix;
    Check(services::add_docloc(d));
  }

  uint32_t Site(const std::string& name, uint8_t type = SITE_TYPE_PRINTER, uint32_t flags = 0) {
    services::SiteFields fields;
    fields.name = name;
    fields.type = type;
    fields.flags = flags;
    if (type == SITE_TYPE_FAX) fields.phone = "555 0100";
    auto unique = services::add_site(fields);
    if (!unique) ADD_FAILURE() << unique.message();
    return unique ? unique.value() : 0;
  }

  // A technologist of the passwords file, signed on when asked.
  void Technologist(const std::string& code, uint32_t rights, bool sign_on) {
    services::Technologist t;
    t.code = code;
    t.signon_name = "TECH " + code;
    t.rights = rights;
    Check(services::add_technologist(lab_.db(), t, kDemoPassword));
    if (sign_on) lab_.sign_on(code);
  }

  // rephead.dat with these lines (none: an empty heading).
  void Heading(const std::vector<std::string>& lines) {
    Check(install::write_report_heading(HeadingFile(), lines));
    heading_lines_ = lines;
  }
  fs::path HeadingFile() const { return lab_.root() / "DATA" / install::kHeadingFile; }
  fs::path TempDir() const { return lab_.root() / "DATA" / "TEMP"; }
  const std::vector<std::string>& heading_lines() const { return heading_lines_; }

  std::string Page(const std::string& title, int page) const {
    return HeadingBlock(heading_lines_, title, page);
  }

  // Fills the form, gives the run command with F2 and, after it, the keys the run reads while
  // it scans and prints; then collects what the run left.
  Outcome Run(const Form& form, const std::vector<int>& keys_during_run = {}) {
    Outcome out;
    int idle_calls = 0;
    lab_.screen().on_idle([&] {
      ++idle_calls;
      if (idle_calls == 1) {
        field_set_text(report_form, form.code.c_str(), FIELD_CODE);
        field_set_text(report_form, form.start.c_str(), FIELD_START_DATE);
        field_set_text(report_form, form.end.c_str(), FIELD_END_DATE);
        field_set_text(report_form, form.critical ? "" : "\xFB", FIELD_ABNORMAL);
        field_set_text(report_form, form.critical ? "\xFB" : "", FIELD_CRITICAL);
        field_set_text(report_form, form.site.c_str(), FIELD_SITE);
        lab_.screen().push_key(KEY_F2);
        for (int key : keys_during_run) lab_.screen().push_key(key);
      } else if (idle_calls == 2) {
        out.screen = lab_.screen().text();
        out.field = form_current_field(report_form);
        out.code = field_get_text(report_form, FIELD_CODE);
        out.scanned = field_get_text(report_form, FIELD_SCANNED);
        out.printed = field_get_text(report_form, FIELD_PRINTED);
      }
    });
    EXPECT_EQ(lab_.run_module(), 0);
    lab_.screen().on_idle(nullptr);
    Collect(out);
    return out;
  }

  void Collect(Outcome& out) {
    out.files = lab_.temp_files();
    if (out.files.size() == 1) out.report = Visible(TestInstallation::read_file(out.files[0]));
    out.shown = services::take_next_program();
    auto jobs = spool::list_spool_jobs();
    if (jobs) out.jobs = jobs.value();
    out.errors = lab_.error_log();
    out.tones = lab_.screen().tones();
  }

  // The text of host message number, as the form shows it.
  std::string Message(int number) {
    char text[64] = {};
    lab_.context()->get_message(number - 1, text, 41);
    return text;
  }

  // Damages the stored entries of a result (0: of every result) as the change says, on either
  // backend.
  Status SetEntries(uint32_t result_number, const std::function<void(std::string&)>& change) {
    db::Database& db = lab_.db();
    auto read =
        db.prepare("SELECT result_number, entries FROM results WHERE ?1 = 0 OR result_number = ?1");
    if (!read) return read.status();
    read->bind(1, result_number);
    std::vector<std::pair<int64_t, std::string>> changed;
    while (read->step()) {
      std::string entries(read->column_blob(1));
      change(entries);
      changed.emplace_back(read->column_int(0), std::move(entries));
    }
    if (!read->error().is_ok()) return read->error();
    auto write = db.prepare("UPDATE results SET entries = ?2 WHERE result_number = ?1");
    if (!write) return write.status();
    for (const auto& [number, entries] : changed) {
      write->bind(1, number).bind_blob(2, entries.data(), entries.size());
      if (Status s = write->run(); !s) return s;
    }
    return Status::ok();
  }

  static void Check(const Status& status) { ASSERT_TRUE(status.is_ok()) << status.message(); }
  template <typename T>
  static void Check(const zelko::Result<T>& result) {
    ASSERT_TRUE(result.is_ok()) << result.message();
  }

 private:
  TestInstallation lab_;
  std::vector<std::string> heading_lines_;
};

}  // namespace zelko::testing
