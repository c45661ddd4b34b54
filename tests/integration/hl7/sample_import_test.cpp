// Every sample message imported into a real installation, and what each one left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/core/clock.h"
#include "tests/integration/hl7/lab_view.h"
#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/timestamp.h"

namespace zelko::hl7_testing {
namespace {

using hl7::Outcome;

using SampleImport = UtcTest;

TEST_F(SampleImport, EverySampleFileInOneRun) {
  testing::TestInstallation lab;
  const RunResult run = import_files(
      {sample_path("LRI_2.0-NG_CBC_Typ_Message.hl7"), sample_path("ORU-R01-RMGEAD.hl7"),
       sample_path("ORU-R01-01.hl7"), sample_path("LAB-ORU-1.hl7"), sample_path("LAB-ORU-2.hl7")},
      true);
  ASSERT_TRUE(run.read) << run.read.message();
  ASSERT_EQ(run.outcomes.size(), 5u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kImported) << run.outcomes[0].error;
  EXPECT_EQ(run.outcomes[1].outcome, Outcome::kImported) << run.outcomes[1].error;
  // OBX segments before any order: refused as a whole.
  EXPECT_EQ(run.outcomes[2].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[2].error,
            "segment 5 OBX: an observation before its order (no OBR since the last PID or ORC); "
            "the message is refused, since it cannot say which request the result belongs to");
  // The two LAB files send 11156-7 and 11125-2 as numbers; the CBC message made them text
  // procedures (morphology findings), so their results cannot be stored under those codes.
  EXPECT_EQ(run.outcomes[3].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[3].error,
            "segment 4 OBX-2: a value of type \"NM\" does not suit \"11156-7\", a text procedure "
            "in the catalogue");
  EXPECT_EQ(run.outcomes[4].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[4].error,
            "segment 12 OBX-2: a value of type \"NM\" does not suit \"11156-7\", a text "
            "procedure in the catalogue");
  EXPECT_EQ(run.counts.read, 5u);
  EXPECT_EQ(run.counts.imported, 2u);
  EXPECT_EQ(run.counts.refused, 3u);

  LabView view;
  // Only what the two imported messages hold is stored.
  EXPECT_EQ(view.count("patients"), 2);
  EXPECT_EQ(view.count("requests"), 2);
  EXPECT_EQ(view.count("results"), 2);
  EXPECT_EQ(view.count("result_index"), 2);
  EXPECT_EQ(view.count("hl7_messages"), 2);

  // The CBC: patient, request with the ordering doctor of ORC-12, 28 reportable entries.
  auto jones = view.patient("PATID1234");
  ASSERT_TRUE(jones);
  EXPECT_EQ(text_of(jones->last_name), "Jones");
  EXPECT_EQ(text_of(jones->first_name), "William");
  EXPECT_EQ(jones->middle_initial, 'A');
  EXPECT_EQ(jones->range_class, hl7::RANGE_CLASS_MALE);
  EXPECT_EQ(text_of(jones->doctor_code), "");
  EXPECT_EQ(uint16_t{jones->patient_flags}, PATIENT_BIRTH_OFFSET);
  const uint32_t born = core::clock_from_civil(1961, 6, 15) - PATIENT_BIRTH_DATE_OFFSET;
  EXPECT_EQ(uint32_t{jones->birth_date}, born);
  auto requests = view.requests(jones->patient_number);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_of(requests[0].lab_number), "R-991133");
  EXPECT_EQ(text_of(requests[0].doctor_code), "57422");
  EXPECT_EQ(requests[0].request_flags, 0);
  auto index = view.index_entry(requests[0].result_number);
  ASSERT_TRUE(index);
  EXPECT_EQ(uint32_t{index->index_date}, core::clock_from_civil(2011, 1, 3, 22, 34, 28));
  const ResultRecord cbc = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{cbc.entry_count}, 28);
  for (uint16_t i = 0; i < cbc.entry_count; ++i) {
    EXPECT_EQ(cbc.entries[i].entry_status, ENTRY_STATUS_REPORTABLE) << i;
    EXPECT_EQ(cbc.entries[i].value_state & 6, 0) << i;
  }
  const struct {
    const char* code;
    float value;
    uint16_t flags;
  } numeric[] = {
      {"26453-1", 4.41f, 0},
      {"718-7", 12.5f, hl7::FLAG_LOW},
      {"26464-8", 105600, hl7::FLAG_PANIC | hl7::FLAG_HIGH},
      {"26449-9", 2.1f, hl7::FLAG_PANIC | hl7::FLAG_HIGH},
      {"26474-7", 41.2f, hl7::FLAG_PANIC | hl7::FLAG_HIGH},
      {"26499-4", 58, hl7::FLAG_PANIC | hl7::FLAG_HIGH},
  };
  for (const auto& n : numeric) {
    const ResultEntry* e = entry_for(cbc, n.code);
    ASSERT_TRUE(e) << n.code;
    EXPECT_FLOAT_EQ(float{e->value}, n.value) << n.code;
    EXPECT_EQ(uint16_t{e->flag_word}, n.flags) << n.code;
  }
  const struct {
    const char* code;
    const char* text;
    uint16_t flags;
  } texts[] = {
      {"38892-6", "Present ++ out of ++++", hl7::FLAG_ABNORMAL},
      {"30400-6", "not detected", 0},
      {"6742-1", "Many spherocytes present.", hl7::FLAG_ABNORMAL},
      {"11156-7", "Reactive morphology in lymphoid cells.", hl7::FLAG_ABNORMAL},
  };
  for (const auto& t : texts) {
    const ResultEntry* e = entry_for(cbc, t.code);
    ASSERT_TRUE(e) << t.code;
    EXPECT_EQ(answer_text(*e), t.text) << t.code;
    EXPECT_EQ(uint16_t{e->flag_word}, t.flags) << t.code;
  }
  // Five CWE values share two answers.
  EXPECT_EQ(float{entry_for(cbc, "30400-6")->value}, float{entry_for(cbc, "779-9")->value});

  // The doctor of ORC-12 went into the directory under his identifier.
  auto radon = services::find_docloc("57422");
  ASSERT_TRUE(radon && *radon);
  EXPECT_EQ((*radon)->family, "Radon");
  EXPECT_EQ((*radon)->given, "Nicholas");
  EXPECT_EQ((*radon)->kind, DOCLOC_DOCTOR);
  EXPECT_EQ((*radon)->source_id, "57422");

  // The procedures added from the OBX: name, units, type, decimals and range.
  auto hgb = services::find_procedure_by_code("718-7");
  ASSERT_TRUE(hgb && *hgb);
  EXPECT_EQ((*hgb)->def.name, "Hemoglobin [Mass/volume] in");
  EXPECT_EQ((*hgb)->def.type, PROC_TYPE_NUMERIC);
  EXPECT_EQ((*hgb)->def.units, "g/mL");
  EXPECT_EQ((*hgb)->def.decimals, 1);
  ASSERT_EQ((*hgb)->ranges.size(), 1u);
  EXPECT_EQ((*hgb)->ranges[0].low, 13);
  EXPECT_EQ((*hgb)->ranges[0].high, 18);
  auto aniso = services::find_procedure_by_code("38892-6");
  ASSERT_TRUE(aniso && *aniso);
  EXPECT_EQ((*aniso)->def.type, PROC_TYPE_TEXT);

  // The glucose: an SN value, a provider whose identifier is too long to be a code.
  auto eve = view.patient("555-44-4444");
  ASSERT_TRUE(eve);
  EXPECT_EQ(text_of(eve->last_name), "EVERYWOMAN");
  EXPECT_EQ(eve->range_class, hl7::RANGE_CLASS_FEMALE);
  requests = view.requests(eve->patient_number);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_of(requests[0].lab_number), "1045813");
  EXPECT_EQ(text_of(requests[0].doctor_code), "X0000001");
  auto primary = services::find_docloc("X0000001");
  ASSERT_TRUE(primary && *primary);
  EXPECT_EQ((*primary)->family, "PRIMARY");
  EXPECT_EQ((*primary)->given, "PATRICIA P");
  EXPECT_EQ((*primary)->source_id, "555-55-5555");
  const ResultRecord glucose = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{glucose.entry_count}, 1);
  EXPECT_EQ(procedure_code(uint16_t{glucose.entries[0].proc_number}), "1554-5");
  EXPECT_FLOAT_EQ(float{glucose.entries[0].value}, 182);
  EXPECT_EQ(uint16_t{glucose.entries[0].flag_word}, hl7::FLAG_HIGH);
  EXPECT_EQ(glucose.entries[0].entry_status, ENTRY_STATUS_REPORTABLE);
  EXPECT_EQ(uint32_t{view.index_entry(requests[0].result_number)->index_date},
            core::clock_from_civil(2002, 2, 15, 1, 30, 0));
  auto glu = services::find_procedure_by_code("1554-5");
  ASSERT_TRUE(glu && *glu);
  ASSERT_EQ((*glu)->ranges.size(), 1u);
  EXPECT_EQ((*glu)->ranges[0].low, 70);
  EXPECT_EQ((*glu)->ranges[0].high, 105);

  // Nothing of the refused messages: not their patients, nor their doctors or procedures.
  EXPECT_FALSE(view.patient("14"));
  EXPECT_FALSE(view.patient("10006579"));
  auto uro = services::find_docloc("X0000002");
  ASSERT_TRUE(uro);
  EXPECT_FALSE(*uro);
  auto hemoglobin = services::find_procedure_by_code("20509-6");
  ASSERT_TRUE(hemoglobin);
  EXPECT_FALSE(*hemoglobin);
}

TEST_F(SampleImport, PreliminaryResultsBecomeFinalWhenTheirOrderComesAgain) {
  testing::TestInstallation lab;
  RunResult run = import_files({sample_path("LAB-ORU-1.hl7")}, true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  ASSERT_EQ(run.outcomes[0].outcome, Outcome::kImported) << run.outcomes[0].error;

  LabView view;
  auto duck = view.patient("10006579");
  ASSERT_TRUE(duck);
  EXPECT_EQ(text_of(duck->last_name), "DUCK");
  EXPECT_EQ(text_of(duck->first_name), "DONALD");
  EXPECT_EQ(uint16_t{duck->patient_flags}, PATIENT_BIRTH_OFFSET);  // born 1924
  auto requests = view.requests(duck->patient_number);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(text_of(requests[0].lab_number), "82503246");
  EXPECT_EQ(text_of(requests[1].lab_number), "890775544");
  // "^URO^^^^DR": a doctor known only by name gets a code of its own, the same for both.
  EXPECT_EQ(text_of(requests[0].doctor_code), "X0000001");
  EXPECT_EQ(text_of(requests[1].doctor_code), "X0000001");
  auto uro = services::find_docloc("X0000001");
  ASSERT_TRUE(uro && *uro);
  EXPECT_EQ((*uro)->family, "URO");
  EXPECT_EQ((*uro)->prefix, "DR");

  ResultRecord hemogram = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{hemogram.entry_count}, 5);
  // I, P, I, P, F: only the platelets are final; the pending ones have no value.
  const uint8_t before[] = {0, 0, 0, 0, ENTRY_STATUS_REPORTABLE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hemogram.entries[i].entry_status, before[i]) << i;
  EXPECT_EQ(hemogram.entries[0].value_state & 6, 4);
  EXPECT_EQ(uint32_t{view.index_entry(requests[0].result_number)->index_date},
            core::clock_from_civil(2014, 10, 5, 23, 27, 0));

  run = import_files({sample_path("LAB-ORU-2.hl7")}, true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  ASSERT_EQ(run.outcomes[0].outcome, Outcome::kImported) << run.outcomes[0].error;
  EXPECT_EQ(view.count("patients"), 1);
  requests = view.requests(duck->patient_number);
  ASSERT_EQ(requests.size(), 2u);
  hemogram = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{hemogram.entry_count}, 5);
  const struct {
    const char* code;
    float value;
  } finals[] = {{"11156-7", 8.2f},
                {"11273-0", 4.08f},
                {"20509-6", 13.4f},
                {"20570-8", 39.7f},
                {"11125-2", 220}};
  for (const auto& f : finals) {
    const ResultEntry* e = entry_for(hemogram, f.code);
    ASSERT_TRUE(e) << f.code;
    EXPECT_FLOAT_EQ(float{e->value}, f.value) << f.code;
    EXPECT_EQ(e->entry_status, ENTRY_STATUS_REPORTABLE) << f.code;
    EXPECT_EQ(e->value_state & 6, 0) << f.code;
  }
  const ResultRecord differential = view.result(requests[1].result_number);
  ASSERT_EQ(uint16_t{differential.entry_count}, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(differential.entries[i].entry_status, ENTRY_STATUS_REPORTABLE) << i;
  }
}

TEST_F(SampleImport, ImportingTheSameMessageAgainChangesNothing) {
  testing::TestInstallation lab;
  const std::string file = sample_path("LRI_2.0-NG_CBC_Typ_Message.hl7");
  RunResult run = import_files({file}, true);
  ASSERT_EQ(run.counts.imported, 1u);
  LabView view;
  const int64_t entries = view.count("results"), answers = view.count("answers"),
                procedures = view.count("procedures"), doctors = view.count("doclocs");
  const ResultRecord first = view.result(1);

  run = import_files({file, file}, true);
  EXPECT_EQ(run.counts.read, 2u);
  EXPECT_EQ(run.counts.imported, 0u);
  EXPECT_EQ(run.counts.already_imported, 2u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kAlreadyImported);
  EXPECT_EQ(view.count("results"), entries);
  EXPECT_EQ(view.count("requests"), 1);
  EXPECT_EQ(view.count("answers"), answers);
  EXPECT_EQ(view.count("procedures"), procedures);
  EXPECT_EQ(view.count("doclocs"), doctors);
  const ResultRecord again = view.result(1);
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
}

TEST_F(SampleImport, ATruncatedSampleIsRefusedAtItsBrokenSegment) {
  testing::TestInstallation lab;
  std::ifstream in(sample_path("LRI_2.0-NG_CBC_Typ_Message.hl7"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut inside the tenth OBX, in the middle of its value.
  size_t at = 0;
  for (int i = 0; i < 10; ++i) at = whole.find("\nOBX|", at + 1);
  ASSERT_NE(at, std::string::npos);
  const std::string cut = whole.substr(0, whole.find("||", at + 6) + 3);
  const RunResult run = import_text(cut, true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[0].error, "segment 14 OBX-11: no result status");
  LabView view;
  EXPECT_EQ(view.count("patients"), 0);
  EXPECT_EQ(view.count("procedures"), 0);
}

TEST_F(SampleImport, UnknownCodesRefuseTheMessageWithoutAddProcedures) {
  testing::TestInstallation lab;
  const RunResult run = import_files({sample_path("ORU-R01-RMGEAD.hl7")}, false);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[0].error,
            "unknown procedure code \"1554-5\" (segment 4 OBX-3); add them to the catalogue, or "
            "import with --add-procedures");
  LabView view;
  EXPECT_EQ(view.count("patients"), 0);
  EXPECT_EQ(view.count("doclocs"), 0);
  EXPECT_EQ(view.count("hl7_messages"), 0);
}

}  // namespace
}  // namespace zelko::hl7_testing
