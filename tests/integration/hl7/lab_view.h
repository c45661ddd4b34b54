// What an HL7 import left in an installation, read the way the report reads it: through the
// record manager's calls into the module's record layouts, and through the catalogue and the
// directory. Shared by the HL7 import tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/db/installation.h"
#include "host/services/catalogue.h"
#include "host/services/doctors.h"
#include "platform/catalogue.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/lab_keys.h"
#include "tests/support/test_installation.h"
#include "tools/hl7/feed.h"
#include "tools/hl7/importer.h"

namespace zelko::hl7_testing {

using zelko::testing::IndexKey0;
using zelko::testing::RequestKey0;

inline std::string sample_path(const std::string& name) {
  return std::string(ZELKO_SOURCE_DIR) + "/tests/integration/hl7/samples/" + name;
}

// A fixed text field without its trailing blanks.
template <size_t N>
std::string text_of(const char (&field)[N]) {
  std::string s(field, N);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The machine's local time zone set to UTC while it lives, so that dates with an offset land
// on known clock values.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~UtcZone() {
    if (old_tz_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_tz_.c_str(), 1);
    }
    tzset();
  }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;

 private:
  std::string old_tz_;
};

// A test run in UTC.
class UtcTest : public ::testing::Test {
 private:
  UtcZone zone_;
};

// What became of each message of a run.
struct RunResult {
  std::vector<hl7::MessageOutcome> outcomes;
  hl7::ImportCounts counts;
  Status read = Status::ok();
};

inline RunResult import_fd(int fd, bool add_procedures, const hl7::FeedOptions& feed = {}) {
  hl7::ImportOptions options;
  options.add_procedures = add_procedures;
  hl7::Importer importer(options);
  RunResult run;
  run.read = hl7::import_feed(
      fd, importer,
      [&](const hl7::RawMessage&, const hl7::MessageOutcome& o) { run.outcomes.push_back(o); },
      feed);
  run.counts = importer.counts();
  return run;
}

inline RunResult import_files(const std::vector<std::string>& paths, bool add_procedures) {
  hl7::ImportOptions options;
  options.add_procedures = add_procedures;
  hl7::Importer importer(options);
  RunResult run;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    hl7::FeedOptions feed;
    feed.source_name = path;
    Status s = hl7::import_feed(
        fd, importer,
        [&](const hl7::RawMessage&, const hl7::MessageOutcome& o) { run.outcomes.push_back(o); },
        feed);
    close(fd);
    if (!s) run.read = s;
  }
  run.counts = importer.counts();
  return run;
}

// Imports a stream held in memory, through a temporary file.
inline RunResult import_text(const std::string& bytes, bool add_procedures,
                             const std::string& name = "feed.hl7") {
  char path[] = "/tmp/zelko-hl7-feed-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  unlink(path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  hl7::FeedOptions feed;
  feed.source_name = name;
  RunResult run = import_fd(fd, add_procedures, feed);
  close(fd);
  return run;
}

// An ORU^R01 message from its segments; MSH-7 and MSH-10 vary per message.
inline std::string oru_message(const std::string& control_id, const std::string& sent_at,
                               const std::vector<std::string>& segments) {
  std::string text =
      "MSH|^~\\&|LIS|MAIN|||" + sent_at + "||ORU^R01^ORU_R01|" + control_id + "|P|2.5.1\r";
  for (const std::string& s : segments) text += s + "\r";
  return text;
}

// A feed on a pipe, imported in a thread of its own as the test writes to it.
class PipeFeed {
 public:
  explicit PipeFeed(const hl7::FeedOptions& feed = {}) {
    EXPECT_EQ(pipe(fds_), 0);
    thread_ = std::thread([this, feed] { run_ = import_fd(fds_[0], false, feed); });
  }
  ~PipeFeed() {
    if (thread_.joinable()) finish();
  }
  void send(const std::string& text) {
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Ends the input and waits for the import.
  const RunResult& finish() {
    close(fds_[1]);
    thread_.join();
    close(fds_[0]);
    return run_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread thread_;
  RunResult run_;
};

// The refusals of a run, as text.
inline std::vector<std::string> refusals(const RunResult& run) {
  std::vector<std::string> out;
  for (const hl7::MessageOutcome& o : run.outcomes) {
    if (o.outcome == hl7::Outcome::kRefused) out.push_back(o.error());
  }
  return out;
}

// Reads the lab records through the record manager.
class LabView {
 public:
  std::optional<PatientRecord> patient(const std::string& patient_id) {
    auto s = db::current_installation()->db().cached(
        "SELECT patient_number FROM patients WHERE patient_id = ?1");
    EXPECT_TRUE(s) << s.message();
    (*s)->bind(1, patient_id);
    const bool found = (*s)->step();
    const uint32_t number = found ? static_cast<uint32_t>((*s)->column_int(0)) : 0;
    (*s)->reset();
    if (!found) return std::nullopt;
    PatientRecord p{};
    patient_bind(&p);
    uint32_t key = number;
    if (patient_call(RM_GET_EQUAL, &key, 4) != 0) return std::nullopt;
    return p;
  }

  // The patient's kind-1 requests in key order.
  std::vector<RequestRecord> requests(uint32_t patient_number) {
    std::vector<RequestRecord> out;
    RequestRecord r{};
    request_bind(&r);
    RequestKey0 key{1, patient_number};
    for (int32_t st = request_call(RM_GET_GE, &key, 0);
         st == 0 && r.request_kind == 1 && r.patient_number == patient_number;
         st = request_call(RM_GET_NEXT, &key, 0)) {
      out.push_back(r);
    }
    return out;
  }

  ResultRecord result(uint32_t number) {
    ResultRecord r{};
    result_bind(&r);
    uint32_t key = number;
    EXPECT_EQ(result_call(RM_GET_EQUAL, &key, 0), 0) << "result " << number;
    return r;
  }

  std::optional<ResultIndexRecord> index_entry(uint32_t result_number) {
    ResultIndexRecord r{};
    result_index_bind(&r);
    IndexKey0 key{2, result_number, 0, 0, 2};
    if (result_index_call(RM_GET_EQUAL, &key, 0) != 0) return std::nullopt;
    return r;
  }

  int64_t count(const std::string& table) {
    auto s = db::current_installation()->db().prepare("SELECT count(*) FROM " + table);
    EXPECT_TRUE(s) << s.message();
    EXPECT_TRUE(s->step());
    return s->column_int(0);
  }
};

// The catalogue's code of the procedure of an entry.
inline std::string procedure_code(uint16_t number) {
  auto p = services::find_procedure(number);
  EXPECT_TRUE(p) << p.message();
  return p ? p->def.code : std::string("(none)");
}

// The entry of a procedure code in a result, or null.
inline const ResultEntry* entry_for(const ResultRecord& r, const std::string& code) {
  for (uint16_t i = 0; i < r.entry_count; ++i) {
    if (procedure_code(r.entries[i].proc_number) == code) return &r.entries[i];
  }
  return nullptr;
}

// The answer text the report would print for a text entry.
inline std::string answer_text(const ResultEntry& e) {
  ProcHandle h = 0;
  EXPECT_EQ(proc_open(&h), 0);
  std::string text;
  if (proc_select_answer(h, static_cast<int>(e.value)) == 0) {
    char buffer[PROC_ANSWER_LENGTH];
    EXPECT_EQ(proc_get_answer_text(h, buffer), 0);
    text = text_of(buffer);
  }
  proc_close(h);
  return text;
}

}  // namespace zelko::hl7_testing
