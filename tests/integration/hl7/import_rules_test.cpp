// The importer's rules on a real installation: which message decides a patient's details,
// codes for doctors and locations, all or nothing per message, de-duplication, damaged input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/core/clock.h"
#include "host/services/catalogue.h"
#include "host/services/technologists.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/values.h"

namespace zelko::hl7_testing {
namespace {

using hl7::Outcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kObx = "OBX|1|NM|GLU^Glucose||6.8|mmol/L|3.9-6.1|H|||F";

std::string pid(const std::string& family) {
  return "PID|1||MRN7^^^HOSP^MR||" + family + "^Ann||19700101|F";
}
std::string obr(const std::string& lab_number, const std::string& doctor = "") {
  return "OBR|1||" + lab_number + "|GLU|||20240301080000|||||||||" + doctor;
}
std::string pv1(const std::string& doctor) { return "PV1|1|O|||||" + doctor; }

class ImportRules : public UtcTest {
 protected:
  void SetUp() override {
    UtcTest::SetUp();
    lab_ = std::make_unique<testing::TestInstallation>();
    testing::add_procedure(
        {.number = 10, .name = "Glucose", .units = "mmol/L", .decimals = 1, .code = "GLU"});
    testing::add_procedure(
        {.number = 11, .name = "Potassium", .units = "mmol/L", .decimals = 1, .code = "K"});
    testing::add_procedure(
        {.number = 12, .name = "Culture", .type = PROC_TYPE_TEXT, .code = "CULT"});
  }
  void TearDown() override {
    lab_.reset();
    UtcTest::TearDown();
  }

  std::unique_ptr<testing::TestInstallation> lab_;
  LabView view_;
};

TEST_F(ImportRules, TheNewestMessageDecidesThePatientsDetailsAndDoctor) {
  RunResult run = import_text(
      oru_message("B", "20240305120000", {pid("Later"), pv1("D2^Two^Doc"), obr("L2"), kObx}),
      false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  auto p = view_.patient("MRN7");
  ASSERT_TRUE(p);
  EXPECT_EQ(text_of(p->doctor_code), "D2");
  EXPECT_EQ(text_of(p->last_name), "Later");

  // An older message arriving late adds its request but leaves the patient alone.
  run = import_text(
      oru_message("A", "20240301120000", {pid("Earlier"), pv1("D1^One^Doc"), obr("L1"), kObx}),
      false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  p = view_.patient("MRN7");
  EXPECT_EQ(text_of(p->doctor_code), "D2");
  EXPECT_EQ(text_of(p->last_name), "Later");
  const auto requests = view_.requests(p->patient_number);
  ASSERT_EQ(requests.size(), 2u);
  // Without an ordering provider, each request answers to the attending doctor of its message,
  // so the report lists it under that doctor too.
  EXPECT_EQ(text_of(requests[0].doctor_code), "D2");
  EXPECT_EQ(text_of(requests[1].doctor_code), "D1");

  // A newer one changes them; the attending doctor of PV1-7 comes before PD1-4's.
  run = import_text(
      oru_message("C", "20240306120000",
                  {pid("Newest"), "PD1||||D3^Three^Doc", pv1("D1^One^Doc"), obr("L3"), kObx}),
      false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  p = view_.patient("MRN7");
  EXPECT_EQ(text_of(p->doctor_code), "D1");
  EXPECT_EQ(text_of(p->last_name), "Newest");
  EXPECT_EQ(view_.count("patients"), 1);
}

// A result that arrives after one further along its life (a refused message imported again
// after its correction, a feed sent again out of order) came late: it never replaces it.
TEST_F(ImportRules, AResultThatCameLateNeverUndoesWhatCameAfterIt) {
  struct Case {
    char stored, late;
    const char* kept;  // the status the entry keeps
  } cases[] = {
      {'F', 'P', "F"}, {'C', 'F', "C"}, {'D', 'F', "D"}, {'W', 'U', "W"},
      {'P', 'F', "F"}, {'F', 'C', "C"}, {'C', 'C', "C"}, {'F', 'D', "D"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored ") + c.stored + ", then " + c.late);
    const std::string lab_number = "L" + std::to_string(++n);
    const auto message = [&](const std::string& id, const char* value, char status) {
      return oru_message(
          id, "20240301120000",
          {pid("Doe"), obr(lab_number),
           "OBX|1|NM|GLU^Glucose||" + std::string(value) + "|mmol/L|3.9-6.1|H|||" + status});
    };
    RunResult run = import_text(message(lab_number + "-first", "7.1", c.stored), false);
    ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
    run = import_text(message(lab_number + "-late", "9.9", c.late), false);
    ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
    const auto p = view_.patient("MRN7");
    ASSERT_TRUE(p);
    const RequestRecord request = view_.requests(p->patient_number).back();
    ASSERT_EQ(text_of(request.lab_number), lab_number);
    const ResultRecord result = view_.result(request.result_number);
    ASSERT_EQ(uint16_t{result.entry_count}, 1);
    EXPECT_EQ(std::string(1, static_cast<char>(result.entries[0].reserved_10[1])), c.kept);
  }
}

TEST_F(ImportRules, DirectoryCodesForDoctorsAndLocations) {
  // A hand-made entry under the identifier the feed uses is that doctor.
  services::DocLoc adams;
  adams.code = "ADAMS";
  adams.family = "Adams";
  ASSERT_TRUE(services::add_docloc(adams));
  // A code already held for another source makes the feed's doctor get a generated code.
  services::DocLoc other;
  other.code = "SMITH";
  other.family = "Smith";
  other.source_id = "other-feed-17";
  ASSERT_TRUE(services::add_docloc(other));

  RunResult run = import_text(
      oru_message("M1", "20240301120000",
                  {pid("Doe"), "PV1|1|I|ICU^12^B^MAIN", obr("L1", "ADAMS^Adams^Margaret"), kObx,
                   obr("L2", "SMITH^Smith^John"), kObx,
                   obr("L3", "1234567890123^Longid^Lena^M^III^Dr"), kObx}),
      false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  auto p = view_.patient("MRN7");
  ASSERT_TRUE(p);
  EXPECT_EQ(text_of(p->doctor_code), "ICU");  // the location of PV1-3
  auto requests = view_.requests(p->patient_number);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(text_of(requests[0].doctor_code), "ADAMS");
  EXPECT_EQ(text_of(requests[1].doctor_code), "X0000001");
  EXPECT_EQ(text_of(requests[2].doctor_code), "X0000002");

  auto icu = services::find_docloc("ICU");
  ASSERT_TRUE(icu);
  EXPECT_EQ(icu->kind, DOCLOC_LOCATION);
  EXPECT_EQ(icu->family, "ICU");
  auto smith = services::find_docloc("X0000001");
  ASSERT_TRUE(smith);
  EXPECT_EQ(smith->source_id, "SMITH");
  EXPECT_EQ(smith->given, "John");
  auto longid = services::find_docloc("X0000002");
  ASSERT_TRUE(longid);
  EXPECT_EQ(longid->source_id, "1234567890123");
  EXPECT_EQ(longid->family, "Longid");
  EXPECT_EQ(longid->given, "Lena");
  EXPECT_EQ(longid->middle, "M");
  EXPECT_EQ(longid->suffix, "III");
  EXPECT_EQ(longid->prefix, "Dr");
  // The hand-made entry is not changed.
  auto still = services::find_docloc("ADAMS");
  EXPECT_FALSE(still->source_id);
  const std::vector<std::string> notes = {
      "added location ICU \"ICU\"",
      "added doctor X0000001 \"Smith, John\" for identifier \"SMITH\"",
      "added doctor X0000002 \"Longid, Lena\" for identifier \"1234567890123\""};
  EXPECT_EQ(run.outcomes[0].added, notes);

  // The generated code is kept across imports: the next message finds the same doctor.
  run = import_text(oru_message("M2", "20240302120000",
                                {pid("Doe"), obr("L4", "1234567890123^Longid^Lena"), kObx}),
                    false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  requests = view_.requests(p->patient_number);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(text_of(requests[3].doctor_code), "X0000002");
  EXPECT_EQ(view_.count("doclocs"), 5);
}

TEST_F(ImportRules, ARefusedMessageLeavesNothingBehind) {
  // The first order stores a new doctor, a new procedure and a new answer; the second order's
  // lab number belongs to another patient, which refuses the whole message.
  RunResult run = import_text(
      oru_message("OTHER", "20240301120000", {"PID|1||MRN9||Other^Pat", obr("TAKEN"), kObx}),
      false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  const int64_t doctors = view_.count("doclocs");
  const int64_t procedures = view_.count("procedures");

  run = import_text(oru_message("BAD", "20240301130000",
                                {pid("Doe"), obr("NEW", "D9^Nine^Doc"), kObx,
                                 "OBX|2|CWE|CULT||ECO^E. coli^L|||A|||F",
                                 "OBX|3|NM|NEWCODE^New test||1|u|||||F", obr("TAKEN"), kObx}),
                    true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[0].error(),
            "segment 7 OBR-3: lab number \"TAKEN\" is a request of another patient, not of "
            "\"MRN7\"");
  EXPECT_TRUE(run.outcomes[0].added.empty());
  EXPECT_FALSE(view_.patient("MRN7"));
  EXPECT_EQ(view_.count("doclocs"), doctors);
  EXPECT_EQ(view_.count("procedures"), procedures);
  EXPECT_EQ(view_.count("answers"), 0);
  EXPECT_EQ(view_.count("requests"), 1);
  EXPECT_EQ(view_.count("hl7_messages"), 1);

  // The catalogue held in memory never saw the rolled-back procedure: the next message adds
  // a procedure of its own, and the catalogue shows that one and not the other.
  run = import_text(oru_message("GOOD", "20240301140000",
                                {pid("Doe"), obr("NEW"), "OBX|1|NM|NEXT^Next test||2|u|||||F"}),
                    true);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  auto next = services::find_procedure_by_code("NEXT");
  ASSERT_TRUE(next);
  auto gone = services::find_procedure_by_code("NEWCODE");
  EXPECT_TRUE(gone.is_not_found()) << gone.message();
  ProcHandle h = 0;
  ASSERT_EQ(proc_open(&h), 0);
  ASSERT_EQ(proc_select(h, next->def.number), 0);
  char name[PROC_NAME_LENGTH];
  ASSERT_EQ(proc_get_name(h, name), 0);
  EXPECT_EQ(text_of(name), "Next test");
  proc_close(h);
}

TEST_F(ImportRules, AStationsCatalogueSeesWhatTheImportAdded) {
  // A handle open before the import keeps serving; the next open sees the additions.
  ProcHandle before = 0;
  ASSERT_EQ(proc_open(&before), 0);
  proc_close(before);
  RunResult run = import_text(
      oru_message("N", "20240301120000",
                  {pid("Doe"), obr("L1"), "OBX|1|NM|NA^Sodium||140|mmol/L|136 - 145|N|||F",
                   "OBX|2|ST|COMMENT^Comment||Haemolysed|||A|||C"}),
      true);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  auto na = services::find_procedure_by_code("NA");
  ASSERT_TRUE(na);
  ProcHandle h = 0;
  ASSERT_EQ(proc_open(&h), 0);
  ASSERT_EQ(proc_select(h, na->def.number), 0);
  RangeProfile profile{};
  profile.age_seconds = -1;
  float low = 0, high = 0;
  ASSERT_EQ(proc_get_range(h, &profile, &low, &high), 0);
  EXPECT_FLOAT_EQ(low, 136);
  EXPECT_FLOAT_EQ(high, 145);
  proc_close(h);

  auto p = view_.patient("MRN7");
  const ResultRecord r = view_.result(view_.requests(p->patient_number).at(0).result_number);
  ASSERT_EQ(uint16_t{r.entry_count}, 2);
  EXPECT_EQ(answer_text(r.entries[1]), "Haemolysed");
  EXPECT_EQ(r.entries[1].entry_status, ENTRY_STATUS_REPORTABLE);  // C: corrected
  EXPECT_EQ(uint16_t{r.entries[1].flag_word}, hl7::FLAG_ABNORMAL);
}

TEST_F(ImportRules, FactorAndComparatorOfStoredValues) {
  // The catalogue keeps glucose in tenths: the stored value is the reported one / factor.
  services::CatalogueBatch batch;
  services::ProcedureDef tenths;
  tenths.number = 20;
  tenths.code = "GLU10";
  tenths.name = "Glucose (tenths)";
  tenths.factor = 0.1;
  batch.procedures.push_back(tenths);
  ASSERT_TRUE(services::add_to_catalogue(batch));
  RunResult run = import_text(oru_message("F", "20240301120000",
                                          {pid("Doe"), obr("L1"), "OBX|1|NM|GLU10||6.8|||H|||F",
                                           "OBX|2|SN|K||<^2.5||||||F", "OBX|3|NM|K||||||||X"}),
                              false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  auto p = view_.patient("MRN7");
  const ResultRecord r = view_.result(view_.requests(p->patient_number).at(0).result_number);
  ASSERT_EQ(uint16_t{r.entry_count}, 3);
  EXPECT_FLOAT_EQ(float{r.entries[0].value}, 68);
  EXPECT_FLOAT_EQ(float{r.entries[1].value}, 2.5f);
  EXPECT_EQ(r.entries[1].reserved_10[0], hl7::COMPARE_LESS);
  EXPECT_EQ(r.entries[2].value_state & 6, 4);  // X: no value
  EXPECT_EQ(r.entries[2].entry_status, 0);
  // With no text procedure to take "<2.5", the report will print 2.5: the import says so.
  EXPECT_THAT(run.outcomes[0].notes,
              ElementsAre(HasSubstr("\"<2.5\" is stored as \"2.5\": the report prints it without "
                                    "its comparator; add the text procedure \"K (text)\"")));

  // Once the lab has that text procedure, a compared number is kept as the text it reads.
  testing::add_procedure(
      {.number = 30, .name = "Potassium", .type = PROC_TYPE_TEXT, .code = "K (text)"});
  run = import_text(oru_message("F2", "20240302120000",
                                {pid("Doe"), obr("L2"), "OBX|1|NM|K||>7.0|mmol/L||HH|||F"}),
                    false);
  ASSERT_EQ(run.counts.imported, 1u) << run.outcomes[0].error();
  EXPECT_TRUE(run.outcomes[0].notes.empty());
  const ResultRecord compared = view_.result(view_.requests(p->patient_number).at(1).result_number);
  ASSERT_EQ(uint16_t{compared.entry_count}, 1);
  EXPECT_EQ(uint16_t{compared.entries[0].proc_number}, 30);
  EXPECT_EQ(answer_text(compared.entries[0]), ">7.0 mmol/L");
}

TEST_F(ImportRules, OtherMessageTypesAreSkippedAndCounted) {
  const std::string adt = "MSH|^~\\&|ADT|MAIN|||20240301||ADT^A01|A1|P|2.5\rPID|1||MRN7\r";
  const std::string mdm = "MSH|^~\\&|DOC|MAIN|||20240301||MDM^T02|D1|P|2.5\r";
  RunResult run = import_text(
      adt + oru_message("R1", "20240301120000", {pid("Doe"), obr("L1"), kObx}) + mdm, false);
  ASSERT_EQ(run.outcomes.size(), 3u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kNotResults);
  EXPECT_EQ(run.outcomes[0].type, "ADT^A01");
  EXPECT_EQ(run.outcomes[1].outcome, Outcome::kImported) << run.outcomes[1].error();
  EXPECT_EQ(run.outcomes[2].type, "MDM^T02");
  EXPECT_EQ(run.counts.not_results, 2u);
  EXPECT_EQ(run.counts.refused, 0u);
}

TEST_F(ImportRules, DamagedInputIsRefusedPreciselyAndTheRestGoesIn) {
  const std::string good1 = oru_message("G1", "20240301120000", {pid("Doe"), obr("L1"), kObx});
  const std::string good2 = oru_message("G2", "20240301120000", {pid("Doe"), obr("L2"), kObx});
  const std::string wide_field = oru_message(
      "W", "20240301120000", {"PID|1||" + std::string(10000, '4') + "||Doe", obr("L3"), kObx});
  const std::string wrong_encoding = "MSH|^~|LIS|MAIN|||20240301||ORU^R01|E|P|2.5\r";
  // Binary garbage, without the two framing bytes (the reader tests cover those).
  std::string garbage;
  for (int i = 0; i < 3000; ++i) {
    const char c = static_cast<char>((i * 131 + 7) % 251 + 1);
    if (c != 0x0B && c != 0x1C) garbage.push_back(c);
  }
  const std::string truncated_frame =
      "\x0b" + oru_message("T", "20240301120000", {pid("Doe"), "OBR|1"});
  // Text that follows a message belongs to it; after a frame, it stands alone.
  const std::string stream = "PID|1||NOHEADER\r" + good1 + wide_field + wrong_encoding + "\x0b" +
                             good2 + "\x1c\r" + garbage + "\r" + good2 + truncated_frame;
  const RunResult run = import_text(stream, false);
  ASSERT_TRUE(run.read) << run.read.message();
  std::vector<std::string> refusals;
  for (const auto& o : run.outcomes) {
    if (o.outcome == Outcome::kRefused) refusals.push_back(o.error());
  }
  ASSERT_GE(refusals.size(), 5u);
  EXPECT_EQ(refusals[0], "no MSH segment: \"PID|1||NOHEADER\" does not start a message");
  EXPECT_EQ(refusals[1], "segment 2 PID-3.1: patient identifier \"" + std::string(40, '4') +
                             "...\" has 10000 characters; the patients file holds 20");
  EXPECT_EQ(refusals[2],
            "segment 1 MSH-2: encoding characters \"^~\" must be 4 (component, repetition, "
            "escape, subcomponent)");
  EXPECT_NE(refusals[3].find("no MSH segment"), std::string::npos) << refusals[3];
  EXPECT_EQ(refusals.back(), "the MLLP frame has no end block (0x1C): the message is truncated");
  // The good messages went in; the plain copy of the framed one was already there.
  EXPECT_EQ(run.counts.imported, 2u);
  EXPECT_EQ(run.counts.already_imported, 1u);
  EXPECT_EQ(run.counts.refused, refusals.size());
  EXPECT_EQ(run.counts.read, run.outcomes.size());
  EXPECT_EQ(view_.count("requests"), 2);
}

}  // namespace
}  // namespace zelko::hl7_testing

namespace zelko::hl7_testing {
namespace {

// Whether another connection (another station) sees the patient yet.
bool visible_elsewhere(const db::Location& where, const std::string& patient_id) {
  auto db = db::Database::open(where, false);
  if (!db) return false;
  auto s = (*db)->prepare("SELECT 1 FROM patients WHERE patient_id = ?1");
  if (!s) return false;
  s->bind(1, patient_id);
  return s->step();
}

// Whether another connection comes to see the patient within ten seconds.
bool seen_elsewhere(const db::Location& where, const std::string& patient_id) {
  for (int i = 0; i < 500; ++i) {
    if (visible_elsewhere(where, patient_id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(ImportRules, ALiveFeedIsStoredAsItArrives) {
  PipeFeed feed;
  const db::Location db_path = db::current_installation()->db().location();
  feed.send("\x0b" + oru_message("L1", "20240301120000", {pid("Doe"), obr("L1"), kObx}) + "\x1c\r");
  // The first message is committed while the importer waits for the next one.
  EXPECT_TRUE(seen_elsewhere(db_path, "MRN7"));
  feed.send("\x0b" +
            oru_message("L2", "20240301130000", {"PID|1||MRN8||Roe^Rick", obr("L2"), kObx}) +
            "\x1c\r");
  const RunResult& run = feed.finish();
  EXPECT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(run.counts.imported, 2u);
  EXPECT_TRUE(visible_elsewhere(db_path, "MRN8"));
}

// A plain (not MLLP) feed on a pipe: the last message is stored once its bytes pause, not held
// back until the next message or the end of the input.
TEST_F(ImportRules, APlainFeedOnAPipeIsNotHeldBack) {
  hl7::FeedOptions options;
  options.pause_ms = 100;
  PipeFeed feed(options);
  feed.send(oru_message("P1", "20240301120000", {pid("Doe"), obr("L1"), kObx}));
  EXPECT_TRUE(seen_elsewhere(db::current_installation()->db().location(), "MRN7"))
      << "the plain message was held back";
  const RunResult& run = feed.finish();
  EXPECT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(run.counts.imported, 1u);
}

// Another writer (a technologist added at the station's host) is not locked out while an
// import reads and maps a large message: no write transaction is open meanwhile.
TEST_F(ImportRules, ATechnologistIsAddedDuringASlowImport) {
  PipeFeed feed;
  feed.send("\x0b" + oru_message("S1", "20240301120000", {pid("Doe"), obr("L1"), kObx}) + "\x1c\r");
  ASSERT_TRUE(seen_elsewhere(db::current_installation()->db().location(), "MRN7"));
  // A large message arrives in pieces: the importer is in the middle of it.
  std::string flags;
  for (int i = 0; i < 200000; ++i) flags += i ? "~H" : "H";
  const std::string big = "\x0b" +
                          oru_message("S2", "20240301130000",
                                      {"PID|1||MRN8||Roe^Rick", obr("L2"),
                                       "OBX|1|NM|GLU^Glucose||6.8|mmol/L||" + flags + "|||F"}) +
                          "\x1c\r";
  feed.send(big.substr(0, big.size() / 2));
  testing::ProgramOptions options;
  options.input = "s3cr3t\n";
  options.unset_env.push_back("ZELKO_INSTALL");
  const testing::ProgramRun tech = testing::run_program(
      testing::zelko_program(),
      {"tech", "add", "--install", lab_->root().string(), "NEWT", "NEWTECH", "--password-stdin"},
      options);
  EXPECT_EQ(tech.exit_status, 0) << tech.err;
  feed.send(big.substr(big.size() / 2));
  const RunResult& run = feed.finish();
  EXPECT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(run.counts.imported, 2u);
  auto techs = services::list_technologists(lab_->db());
  ASSERT_TRUE(techs);
  ASSERT_EQ(techs->size(), 1u);
  EXPECT_EQ((*techs)[0].code, "NEWT");
  auto p = view_.patient("MRN8");
  ASSERT_TRUE(p);
  const ResultRecord r = view_.result(view_.requests(p->patient_number).at(0).result_number);
  EXPECT_EQ(uint16_t{r.entries[0].flag_word}, hl7::FLAG_HIGH);
}

}  // namespace
}  // namespace zelko::hl7_testing
