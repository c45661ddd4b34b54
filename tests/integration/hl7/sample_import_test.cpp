// Every sample message imported into a real installation, and what each one left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/core/clock.h"
#include "host/services/service_db.h"
#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/lab_view.h"
#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/problem_queue.h"
#include "tools/hl7/timestamp.h"

namespace zelko::hl7_testing {
namespace {

using hl7::Outcome;

using SampleImport = UtcTest;

const std::vector<std::string> kSamples = {"LRI_2.0-NG_CBC_Typ_Message.hl7", "ORU-R01-RMGEAD.hl7",
                                           "ORU-R01-01.hl7", "LAB-ORU-1.hl7", "LAB-ORU-2.hl7"};

std::vector<std::string> sample_paths(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(sample_path(name));
  return paths;
}

// The five samples in an order, into a new installation with --add-procedures: nothing is
// refused, and the reports of January 2011 show the CBC as it was sent, whatever the order.
class SampleReports : public ImportReportTest,
                      public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SampleReports, TheFiveSamplesInAnyOrderRefuseNothingAndReportAsSent) {
  const RunResult run = import_files(sample_paths(GetParam()), true);
  ASSERT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(refusals(run), std::vector<std::string>{});
  EXPECT_EQ(run.counts.imported, 5u);

  const std::string critical = report(true, "01/01/11", "01/31/11");
  EXPECT_EQ(titles(critical),
            std::vector<std::string>{"Critical Results Report for Radon, Nicholas: 01/01/11 to "
                                     "01/31/11"});
  EXPECT_EQ(patient_lines(critical), cbc_critical_patient_lines());
  EXPECT_EQ(result_lines(critical), cbc_critical_result_lines());

  const std::string abnormal = report(false, "01/01/11", "01/31/11");
  EXPECT_EQ(result_lines(abnormal),
            (std::vector<std::string>{
                "    Hemoglobin [Mass/volume] in     g/mL          12.5 L   (  13.0 -   18.0)",
                "    Leukocytes [#/volume] in Blood  {cells}/uL  105600 P   (  4300 -  10800)",
                "    Eosinophils [#/volume] in       10*3/uL       2.10 P   (  0.00 -   0.45)",
                "    Lymphocytes [#/volume] in       10*3/uL       41.2 P   (   1.0 -    4.8)",
                "    Neutrophils [#/volume] in       10*3/uL       58.0 P   (   1.5 -    7.0)",
                "    Anisocytosis [Presence] in      Present ++ out of ++++",
                "    Erythrocyte morphology finding  Many spherocytes present.",
                "    Leukocyte morphology finding    Reactive morphology in lymphoid cells.",
                "    Platelet morphology finding     Platelets show defective granulation."}));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SampleReports,
    ::testing::Values(kSamples, std::vector<std::string>(kSamples.rbegin(), kSamples.rend()),
                      std::vector<std::string>{"LAB-ORU-1.hl7", "LAB-ORU-2.hl7",
                                               "LRI_2.0-NG_CBC_Typ_Message.hl7", "ORU-R01-01.hl7",
                                               "ORU-R01-RMGEAD.hl7"},
                      std::vector<std::string>{"LAB-ORU-2.hl7", "ORU-R01-01.hl7",
                                               "LRI_2.0-NG_CBC_Typ_Message.hl7",
                                               "ORU-R01-RMGEAD.hl7", "LAB-ORU-1.hl7"},
                      std::vector<std::string>{"ORU-R01-01.hl7", "LAB-ORU-1.hl7",
                                               "ORU-R01-RMGEAD.hl7", "LAB-ORU-2.hl7",
                                               "LRI_2.0-NG_CBC_Typ_Message.hl7"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
      return "Order" + std::to_string(info.index);
    });

TEST_F(SampleImport, WhatEverySampleFileLeavesInTheRecords) {
  testing::TestInstallation lab;
  const RunResult run = import_files(sample_paths(kSamples), true);
  ASSERT_TRUE(run.read) << run.read.message();
  EXPECT_EQ(refusals(run), std::vector<std::string>{});
  EXPECT_EQ(run.counts.read, 5u);
  EXPECT_EQ(run.counts.imported, 5u);
  // The RP and ED observations of ORU-R01-01 carry nothing a report can show.
  EXPECT_EQ(run.counts.unstored_observations, 3u);
  // Its "27~25", one number twice, is kept as text.
  EXPECT_EQ(run.counts.noted_observations, 1u);

  LabView view;
  EXPECT_EQ(view.count("patients"), 4);
  EXPECT_EQ(view.count("requests"), 5);
  EXPECT_EQ(view.count("results"), 5);
  EXPECT_EQ(view.count("result_index"), 5);
  EXPECT_EQ(view.count("hl7_messages"), 5);
  EXPECT_EQ(view.count("hl7_problems"), 0);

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
    EXPECT_EQ(cbc.entries[i].reserved_10[1], 'F') << i;  // the status as sent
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
  // The CBC comes first: 11156-7 is a text procedure, and the LAB files' numbers under it go
  // to its numeric companion (below).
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
  ASSERT_TRUE(radon);
  EXPECT_EQ(radon->family, "Radon");
  EXPECT_EQ(radon->given, "Nicholas");
  EXPECT_EQ(radon->kind, DOCLOC_DOCTOR);
  EXPECT_EQ(radon->source_id, "57422");

  // The procedures added from the OBX: name, units, type, decimals and range, made by the feed.
  auto hgb = services::find_procedure_by_code("718-7");
  ASSERT_TRUE(hgb);
  EXPECT_EQ(hgb->def.name, "Hemoglobin [Mass/volume] in");
  EXPECT_EQ(hgb->def.type, PROC_TYPE_NUMERIC);
  EXPECT_EQ(hgb->def.units, "g/mL");
  EXPECT_EQ(hgb->def.decimals, 1);
  ASSERT_EQ(hgb->ranges.size(), 1u);
  EXPECT_EQ(hgb->ranges[0].low, 13);
  EXPECT_EQ(hgb->ranges[0].high, 18);
  EXPECT_EQ(view.count("procedures WHERE from_feed = 1"), view.count("procedures"));
  auto eos = services::find_procedure_by_code("26449-9");
  ASSERT_TRUE(eos);
  EXPECT_EQ(eos->def.decimals, 2);  // 0.45
  auto aniso = services::find_procedure_by_code("38892-6");
  ASSERT_TRUE(aniso);
  EXPECT_EQ(aniso->def.type, PROC_TYPE_TEXT);
  // The LAB files' leukocyte count keeps its numbers, under the numeric procedure of the code.
  auto leukocytes = services::find_procedure_by_code("11156-7 (number)");
  ASSERT_TRUE(leukocytes);
  EXPECT_EQ(leukocytes->def.type, PROC_TYPE_NUMERIC);
  EXPECT_EQ(leukocytes->def.name, "LEUKOCYTES");
  EXPECT_EQ(leukocytes->def.decimals, 1);

  // The glucose: an SN value, a provider whose identifier is too long to be a code.
  auto eve = view.patient("555-44-4444");
  ASSERT_TRUE(eve);
  EXPECT_EQ(text_of(eve->last_name), "EVERYWOMAN");
  EXPECT_EQ(eve->range_class, hl7::RANGE_CLASS_FEMALE);
  requests = view.requests(eve->patient_number);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_of(requests[0].lab_number), "1045813");
  const std::string primary_code = text_of(requests[0].doctor_code);
  auto primary = services::find_docloc(primary_code);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->family, "PRIMARY");
  EXPECT_EQ(primary->given, "PATRICIA P");
  EXPECT_EQ(primary->source_id, "555-55-5555");
  const ResultRecord glucose = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{glucose.entry_count}, 1);
  EXPECT_EQ(procedure_code(uint16_t{glucose.entries[0].proc_number}), "1554-5");
  EXPECT_FLOAT_EQ(float{glucose.entries[0].value}, 182);
  EXPECT_EQ(uint16_t{glucose.entries[0].flag_word}, hl7::FLAG_HIGH);
  EXPECT_EQ(glucose.entries[0].entry_status, ENTRY_STATUS_REPORTABLE);
  EXPECT_EQ(uint32_t{view.index_entry(requests[0].result_number)->index_date},
            core::clock_from_civil(2002, 2, 15, 1, 30, 0));
  auto glu = services::find_procedure_by_code("1554-5");
  ASSERT_TRUE(glu);
  ASSERT_EQ(glu->ranges.size(), 1u);
  EXPECT_EQ(glu->ranges[0].low, 70);
  EXPECT_EQ(glu->ranges[0].high, 105);

  // ORU-R01-01: the culture, preliminary, and its observations with nothing to show left out.
  auto finn = view.patient("14");
  ASSERT_TRUE(finn);
  requests = view.requests(finn->patient_number);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_of(requests[0].lab_number), "986");
  const ResultRecord culture = view.result(requests[0].result_number);
  ASSERT_EQ(uint16_t{culture.entry_count}, 2);
  EXPECT_EQ(answer_text(culture.entries[0]), "Salmonella");
  EXPECT_EQ(culture.entries[0].entry_status, 0);
  EXPECT_EQ(culture.entries[0].reserved_10[1], 'P');
  EXPECT_EQ(answer_text(culture.entries[1]), "27, 25");
}

TEST_F(SampleImport, PreliminaryResultsBecomeFinalWhenTheirOrderComesAgain) {
  testing::TestInstallation lab;
  RunResult run = import_files({sample_path("LAB-ORU-1.hl7")}, true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  ASSERT_EQ(run.outcomes[0].outcome, Outcome::kImported) << run.outcomes[0].error();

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
  ASSERT_TRUE(uro);
  EXPECT_EQ(uro->family, "URO");
  EXPECT_EQ(uro->prefix, "DR");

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
  ASSERT_EQ(run.outcomes[0].outcome, Outcome::kImported) << run.outcomes[0].error();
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

TEST_F(SampleImport, ATruncatedFrameIsRefusedAndKeptAsItCame) {
  testing::TestInstallation lab;
  std::ifstream in(sample_path("LRI_2.0-NG_CBC_Typ_Message.hl7"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An MLLP frame that stops inside the tenth OBX: the end block never came.
  size_t at = 0;
  for (int i = 0; i < 10; ++i) at = whole.find("\nOBX|", at + 1);
  ASSERT_NE(at, std::string::npos);
  const std::string cut = whole.substr(0, whole.find("||", at + 6) + 3);
  const RunResult run = import_text("\x0b" + cut, true);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[0].error(),
            "the MLLP frame has no end block (0x1C): the message is truncated");
  LabView view;
  EXPECT_EQ(view.count("patients"), 0);
  EXPECT_EQ(view.count("procedures"), 0);
  auto db = services::service_db();
  ASSERT_TRUE(db);
  auto kept = hl7::find_problem(**db, run.outcomes[0].problem_id);
  ASSERT_TRUE(kept);
  std::string as_read = cut.substr(3);  // without the byte order mark, segments ending in CR
  std::replace(as_read.begin(), as_read.end(), '\n', '\r');
  EXPECT_EQ(kept->message, as_read + "\r");
  EXPECT_EQ(kept->source.name, "feed.hl7");
}

TEST_F(SampleImport, UnknownCodesRefuseTheMessageWithoutAddProcedures) {
  testing::TestInstallation lab;
  const RunResult run = import_files({sample_path("ORU-R01-RMGEAD.hl7")}, false);
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].outcome, Outcome::kRefused);
  EXPECT_EQ(run.outcomes[0].error(),
            "segment 4 OBX-3: unknown procedure code \"1554-5\"; add it to the catalogue, or "
            "import with --add-procedures");
  EXPECT_NE(run.outcomes[0].problem_id, 0);
  LabView view;
  EXPECT_EQ(view.count("patients"), 0);
  EXPECT_EQ(view.count("doclocs"), 0);
  EXPECT_EQ(view.count("hl7_messages"), 0);
  EXPECT_EQ(view.count("hl7_problems"), 1);
}

}  // namespace
}  // namespace zelko::hl7_testing
