/*
 * Checks how map_oru turns a parsed result message into patients, their orders and the
 * observations under each. Messages come from sample files through sample(), or are put together
 * from segments by seg() and obx() and sent through map_text(), which parses before it maps. Three
 * outcomes are told apart: a clean mapping, one with notes about what was kept differently from
 * how it was sent, and a refusal of the whole message. Notes and refusals are compared word for
 * word, so their wording and the segment and field they name are held as well. The fixture fixes
 * the time zone, because expected dates are computed as UTC.
 */
#include "tools/hl7/oru_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "platform/doctors.h"
#include "platform/lab_records.h"
#include "tools/hl7/abnormal_flags.h"
#include "tools/hl7/observation_mapping.h"
#include "tools/hl7/reader.h"

namespace zelko::hl7 {
namespace {

// Observation dates in these tests carry no offset, or the zone is UTC.
class UtcZone : public ::testing::Test {
 protected:
  // Puts the process into UTC, so that a date sent without an offset gives the same clock value on
  // every machine.
  void SetUp() override {
    // The value is copied into old_ before setenv runs, since the pointer from getenv may not
    // survive a change of the variable.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    setenv("TZ", "UTC0", 1);
    // Makes the C library take up the new TZ; without it, local time functions could go on using
    // the old zone.
    tzset();
  }
  void TearDown() override {
    // old_ is empty when no TZ was set; the variable is then removed again instead of staying at
    // UTC0 for later tests.
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }
  // TZ as SetUp found it, kept for TearDown.
  std::string old_;
};

// Paths start at the source directory given by the build, so the tests do not depend on the
// directory they run in.
std::string sample_path(const char* name) {
  return std::string(ZELKO_SOURCE_DIR) + "/tests/integration/hl7/samples/" + name;
}

// The first message of a sample file, parsed.
Message sample(const char* name) {
  const int fd = open(sample_path(name).c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << name;
  MessageReader reader(fd);
  // The reader fills raw from the descriptor, which can be closed before parsing because only
  // raw.text is used from there on.
  RawMessage raw;
  EXPECT_TRUE(reader.next(raw));
  close(fd);
  auto m = parse_message(raw.text);
  EXPECT_TRUE(m) << m.refusal().text();
  return m ? std::move(*m) : Message{};
}

// Ends each segment with a carriage return, then parses and maps. A refusal from the parser is
// returned as if the mapping had made it, so a test can expect either kind from one call.
Refusable<OruMessage> map_text(const std::vector<std::string>& segments) {
  std::string text;
  for (const auto& s : segments) text += s + "\r";
  auto m = parse_message(text);
  if (!m) return m.refusal();
  return map_oru(*m);
}

// A segment from its fields by number, so that no test miscounts separators.
std::string seg(const std::string& id, const std::vector<std::pair<int, std::string>>& fields) {
  // Fields may come in any order and the gaps stay empty: 3 = LN and 7 = 20240301 on an OBR give
  // OBR|||LN||||20240301. Numbers start at 1. An MSH cannot be built this way, since its field 1
  // is the separator itself and all later fields would be off by one.
  std::vector<std::string> values;
  for (const auto& [n, text] : fields) {
    // Grows only for a field beyond the last one so far; resizing without the test would cut off
    // higher fields already set.
    if (values.size() < static_cast<size_t>(n)) values.resize(static_cast<size_t>(n));
    values[static_cast<size_t>(n - 1)] = text;
  }
  std::string out = id;
  for (const auto& v : values) out += "|" + v;
  return out;
}

// An OBX with a value, flags and status.
std::string obx(const std::string& type, const std::string& value, const std::string& flags,
                const std::string& status) {
  // OBX-3 is filled with X because an observation without an identifier gets the whole message
  // refused.
  return seg("OBX", {{1, "1"}, {2, type}, {3, "X"}, {5, value}, {8, flags}, {11, status}});
}

// The header stops at MSH-12, so a test that needs MSH-18 appends six separators. Its MSH-7, 10:15
// on 1 March 2024, is also the date an order falls back to.
const std::string kMsh = "MSH|^~\\&|LAB|FAC|||20240301101500||ORU^R01|M1|P|2.5";
const std::string kPid = "PID|1||P100||Doe^Jane^Q||19800101|F";
// Has its own date in OBR-7 and names no doctor, so tests of the fallbacks use other OBR segments
// or add a PV1.
const std::string kObr =
    seg("OBR", {{1, "1"}, {2, "PL1"}, {3, "LN100"}, {4, "CBC"}, {7, "20240301080000"}});
// Final in OBX-11, and without an OBX-14, so it never supplies a date for its order.
const std::string kObx = "OBX|1|NM|GLU^Glucose||5.5|mmol/L|3.9-6.1|N|||F";

// The one observation of a message of kMsh, kPid, kObr and the OBX.
Observation only(const std::string& obx_segment, std::vector<std::string>* notes = nullptr) {
  // The kObr date and kPid identifier are good, so a note or refusal here comes from the OBX under
  // test.
  auto r = map_text({kMsh, kPid, kObr, obx_segment});
  EXPECT_TRUE(r) << obx_segment << ": " << r.refusal().text();
  // A failed mapping yields an empty Observation, so the caller's checks fail one by one instead
  // of reading past an empty list.
  if (!r || r->patients.empty() || r->patients[0].orders.empty()) return {};
  if (notes) *notes = r->notes;
  return r->patients[0].orders[0].observations.at(0);
}

using OruMapping = UtcZone;

// A complete message that must map without a single note: each of its 28 observations is final,
// has a value and goes in as reportable.
TEST_F(OruMapping, CbcSampleGivesPatientOrderAndEntries) {
  auto r = map_oru(sample("LRI_2.0-NG_CBC_Typ_Message.hl7"));
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->sending_application, "NIST Test Lab APP");
  EXPECT_EQ(r->sending_facility, "NIST Lab Facility");
  EXPECT_EQ(r->control_id, "NIST-LRI-NG-002.00");
  EXPECT_TRUE(r->notes.empty());
  ASSERT_EQ(r->patients.size(), 1u);
  const Patient& p = r->patients[0];
  EXPECT_EQ(p.patient_id, "PATID1234");
  EXPECT_EQ(p.last_name, "Jones");
  EXPECT_EQ(p.first_name, "William");
  EXPECT_EQ(p.middle_initial, 'A');
  EXPECT_EQ(p.range_class, RANGE_CLASS_MALE);
  // The clock begins in 1970, so an earlier birth needs this flag; the patient born in 1990
  // further down has no flags.
  EXPECT_EQ(p.patient_flags, PATIENT_BIRTH_OFFSET);  // born 1961
  EXPECT_FALSE(p.doctor);
  ASSERT_EQ(p.orders.size(), 1u);
  const Order& o = p.orders[0];
  EXPECT_EQ(o.lab_number, "R-991133");
  ASSERT_TRUE(o.doctor);
  EXPECT_EQ(o.doctor->source_id, "57422");
  EXPECT_EQ(o.doctor->family, "Radon");
  EXPECT_EQ(o.doctor->given, "Nicholas");
  EXPECT_EQ(o.doctor->segment_id, "ORC");
  EXPECT_EQ(o.doctor->field, 12);
  // 2011-01-03 14:34:28 at -0800 is 22:34:28 UTC.
  EXPECT_EQ(o.index_date, core::clock_from_civil(2011, 1, 3, 22, 34, 28));
  ASSERT_EQ(o.observations.size(), 28u);
  // The bits of 0x0840 all lie within 0xCFC0, so a critical entry is counted as abnormal too: one
  // L, four HH and four A make 9 abnormal, of which the four HH are critical.
  int abnormal = 0, critical = 0;
  for (const Observation& obs : o.observations) {
    EXPECT_EQ(obs.entry_status, ENTRY_STATUS_REPORTABLE) << obs.segment;
    EXPECT_EQ(obs.status, 'F') << obs.segment;
    EXPECT_TRUE(obs.has_value) << obs.segment;
    EXPECT_FALSE(obs.noted) << obs.segment;
    if (obs.flag_bits & 0xCFC0) ++abnormal;
    if (obs.flag_bits & 0x0840) ++critical;
  }
  EXPECT_EQ(abnormal, 9);  // L, 4 HH, 4 A
  EXPECT_EQ(critical, 4);
  const Observation& wbc = o.observations[3];
  EXPECT_EQ(wbc.code, "26464-8");
  EXPECT_EQ(wbc.kind, ValueKind::kNumeric);
  EXPECT_DOUBLE_EQ(wbc.number.number.value, 105600);
  EXPECT_EQ(wbc.units, "{cells}/uL");
  EXPECT_EQ(range_of(wbc).kind, RangeReading::Kind::kLimits);
  EXPECT_EQ(range_of(wbc).low, 4300);
  EXPECT_EQ(range_of(wbc).high, 10800);
  // HH sets two bits, one for panic and one for the direction, so high and low panic values stay
  // distinguishable.
  EXPECT_EQ(wbc.flag_bits, FLAG_PANIC | FLAG_HIGH);
  const Observation& eos = o.observations[13];
  // Value and range each keep their own decimals. For the range the limit with more of them
  // decides: 0.0 and 0.45 give 2.
  EXPECT_EQ(eos.number.number.decimals, 1);  // 2.1
  EXPECT_EQ(range_of(eos).decimals, 2);      // 0.0 to 0.45
  const Observation& hgb = o.observations[1];
  EXPECT_EQ(hgb.flag_bits, FLAG_LOW);
  EXPECT_EQ(hgb.number.number.decimals, 1);
  EXPECT_EQ(number_as_text(hgb), "12.5 g/mL");  // should it have to be kept as text
  const Observation& aniso = o.observations[19];
  EXPECT_EQ(aniso.value_type, "CWE");
  EXPECT_EQ(aniso.kind, ValueKind::kText);
  // A coded answer's code is joined to its coding system, while the text for people is kept apart
  // in answer_text.
  EXPECT_EQ(aniso.answer_code, "260348001^SCT");
  EXPECT_EQ(aniso.answer_text, "Present ++ out of ++++");
  EXPECT_EQ(aniso.flag_bits, FLAG_ABNORMAL);
  const Observation& morph = o.observations[25];
  EXPECT_EQ(morph.value_type, "TX");
  EXPECT_EQ(morph.answer_text, "Many spherocytes present.");
  // Plain text has no code, so the text itself serves as the answer code.
  EXPECT_EQ(morph.answer_code, "Many spherocytes present.");
}

TEST_F(OruMapping, GlucoseSampleHasAStructuredNumberAndAProviderWithALongId) {
  auto r = map_oru(sample("ORU-R01-RMGEAD.hl7"));
  ASSERT_TRUE(r) << r.refusal().text();
  const Patient& p = r->patients.at(0);
  EXPECT_EQ(p.patient_id, "555-44-4444");
  EXPECT_EQ(p.range_class, RANGE_CLASS_FEMALE);
  const Order& o = p.orders.at(0);
  EXPECT_EQ(o.lab_number, "1045813");
  ASSERT_TRUE(o.doctor);
  EXPECT_EQ(o.doctor->identifier, "555-55-5555");
  // Exactly ten characters, the most that is kept of a given name, so no note arises.
  EXPECT_EQ(o.doctor->given, "PATRICIA P");
  EXPECT_EQ(o.doctor->segment_id, "OBR");
  EXPECT_EQ(o.doctor->field, 16);
  const Observation& glu = o.observations.at(0);
  EXPECT_EQ(glu.value_type, "SN");
  // The number is taken out of the structured value, so an SN result is as numeric as an NM one.
  EXPECT_DOUBLE_EQ(glu.number.number.value, 182);
  EXPECT_EQ(range_of(glu).low, 70);
  EXPECT_EQ(range_of(glu).high, 105);
  EXPECT_EQ(glu.flag_bits, FLAG_HIGH);
  EXPECT_EQ(o.index_date, core::clock_from_civil(2002, 2, 15, 1, 30, 0));
}

TEST_F(OruMapping, PreliminaryAndPendingResultsAreNotReportable) {
  auto r = map_oru(sample("LAB-ORU-1.hl7"));
  ASSERT_TRUE(r) << r.refusal().text();
  const Patient& p = r->patients.at(0);
  EXPECT_EQ(p.patient_id, "10006579");
  ASSERT_EQ(p.orders.size(), 2u);
  const Order& first = p.orders[0];
  EXPECT_EQ(first.lab_number, "82503246");
  // OBR-7 is empty: the first OBX-14 dates the order.
  EXPECT_EQ(first.index_date, core::clock_from_civil(2014, 10, 5, 23, 27, 0));
  // A doctor with only a name is known by it.
  ASSERT_TRUE(first.doctor);
  EXPECT_EQ(first.doctor->identifier, "");
  // With no identifier to go by, the source id is made from the name field, with a prefix that
  // marks it as a name.
  EXPECT_EQ(first.doctor->source_id, "name:URO^^^^DR");
  EXPECT_EQ(first.doctor->prefix, "DR");
  // Only the final result is reportable; the preliminary and pending ones are still stored under
  // the order, with an entry status of 0.
  const std::vector<uint8_t> statuses = {0, 0, 0, 0, ENTRY_STATUS_REPORTABLE};  // I P I P F
  ASSERT_EQ(first.observations.size(), statuses.size());
  for (size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(first.observations[i].entry_status, statuses[i]) << i;
  }
  EXPECT_EQ(first.observations[0].status, 'I');
  // A result still to come has no value, but its type already decides the kind.
  EXPECT_FALSE(first.observations[0].has_value);
  EXPECT_EQ(first.observations[0].kind, ValueKind::kNumeric);  // NM, still to come
  EXPECT_EQ(p.orders[1].lab_number, "890775544");
}

TEST_F(OruMapping, ObservationsWithNothingToShowOutsideAnOrderAreLeftOut) {
  // ORU-R01-01 has a reference (RP) before any order and embedded data (ED) between its ORC
  // and its OBR: neither has a value a report can show, so they are not stored, and the
  // message goes in. Its repeated number is kept as text, with a note.
  auto r = map_oru(sample("ORU-R01-01.hl7"));
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->unstored_observations, 3u);  // RP, ED, and the RP after the specimen
  const Patient& p = r->patients.at(0);
  EXPECT_EQ(p.patient_id, "14");
  EXPECT_EQ(p.last_name, "Finn");
  ASSERT_TRUE(p.doctor);  // PV1-7
  EXPECT_EQ(p.doctor->identifier, "1122334");
  EXPECT_EQ(p.doctor->family, "Alaz");
  EXPECT_EQ(p.doctor->suffix, "JR");
  EXPECT_EQ(p.doctor->prefix, "Dr.");
  const Order& o = p.orders.at(0);
  EXPECT_EQ(o.lab_number, "986");
  ASSERT_EQ(o.observations.size(), 2u);
  const Observation& culture = o.observations[0];
  // The flag is kept although the result is preliminary: flags and status are mapped
  // independently.
  EXPECT_EQ(culture.flag_bits, FLAG_ABNORMAL);  // "A^A^HL70078^^^^2.5"
  EXPECT_EQ(culture.entry_status, 0);           // P: preliminary
  EXPECT_EQ(culture.status, 'P');
  EXPECT_EQ(culture.answer_code, "27268008^SCT");
  EXPECT_EQ(culture.answer_text, "Salmonella");
  const Observation& repeated = o.observations[1];
  EXPECT_EQ(repeated.kind, ValueKind::kText);
  EXPECT_EQ(repeated.answer_text, "27, 25");
  // The observation carries the mark itself, and the message's list of notes says where and why.
  EXPECT_TRUE(repeated.noted);
  EXPECT_EQ(r->notes, std::vector<std::string>{
                          "segment 28 OBX-5: the value repeats; one result entry holds one "
                          "number, so it is kept as text"});
}

// Two separate choices are tested: the patient's doctor from PV1 or PD1, and the doctor of each
// request from ORC, OBR or PV1. Every step removes the preferred source and expects the next one.
TEST_F(OruMapping, DoctorsAndLocationsInOrderOfPreference) {
  const std::string pd1 = seg("PD1", {{4, "D1^Pd^One"}});
  const std::string pv1 = seg("PV1", {{1, "1"}, {2, "O"}, {3, "WARD3^^^MAIN"}, {7, "D2^Pv^Two"}});
  // The attending doctor first: the one to call about a critical result.
  auto r = map_text({kMsh, kPid, pd1, pv1, kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  // PD1 comes earlier in the message, yet PV1-7 wins: the choice goes by the field's role and not
  // by its position.
  EXPECT_EQ(r->patients[0].doctor->identifier, "D2");
  EXPECT_EQ(r->patients[0].doctor->kind, DOCLOC_DOCTOR);

  r = map_text({kMsh, kPid, pd1, "PV1|1|O|WARD3^^^MAIN", kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].doctor->identifier, "D1");

  // With no doctor in either segment, the location of PV1-3 takes the place and is marked as a
  // location by its kind.
  r = map_text({kMsh, kPid, "PV1|1|O|WARD3^^^MAIN", kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  // Refers into r, so it must not be used after r is assigned again below.
  const Provider& ward = *r->patients[0].doctor;
  EXPECT_EQ(ward.kind, DOCLOC_LOCATION);
  EXPECT_EQ(ward.identifier, "WARD3");
  EXPECT_EQ(ward.family, "WARD3");
  // Empty components are left out of the source id: WARD3^^^MAIN becomes WARD3^MAIN behind the
  // prefix.
  EXPECT_EQ(ward.source_id, "location:WARD3^MAIN");

  // The request's doctor: ORC-12 first, then OBR-16, then the attending doctor; the lab
  // number from ORC-3 when OBR-3 has none.
  const std::string orc = seg("ORC", {{1, "RE"}, {3, "ORC-LN"}, {12, "O1^Orc^Doc"}});
  const std::string obr = seg("OBR", {{1, "1"}, {4, "CBC"}, {7, "20240301"}, {16, "B1^Obr"}});
  r = map_text({kMsh, kPid, pv1, orc, obr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].orders[0].doctor->identifier, "O1");
  EXPECT_EQ(r->patients[0].orders[0].lab_number, "ORC-LN");
  r = map_text({kMsh, kPid, pv1, seg("OBR", {{3, "LN1"}, {7, "20240301"}, {16, "B1^Obr"}}), kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].orders[0].doctor->identifier, "B1");
  r = map_text({kMsh, kPid, pv1, kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].orders[0].doctor->identifier, "D2");
  r = map_text({kMsh, kPid, kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  // Without ORC-12, OBR-16 or a PV1 the order simply has no doctor; that is neither refused nor
  // replaced by a made-up one.
  EXPECT_FALSE(r->patients[0].orders[0].doctor);
}

// The rows take away one source at a time and so fix the order OBR-3, ORC-3, OBR-2, ORC-2: the
// filler's number before the placer's, and within each the OBR before the ORC.
TEST_F(OruMapping, LabNumberFromTheFillerElseThePlacer) {
  const struct {
    std::vector<std::string> segments;
    std::string lab_number;
  } cases[] = {
      {{seg("ORC", {{2, "P-ORC"}, {3, "F-ORC"}}), seg("OBR", {{2, "P-OBR"}, {3, "F-OBR"}})},
       "F-OBR"},
      {{seg("ORC", {{2, "P-ORC"}, {3, "F-ORC"}}), seg("OBR", {{2, "P-OBR"}})}, "F-ORC"},
      {{seg("ORC", {{2, "P-ORC"}}), seg("OBR", {{2, "P-OBR"}})}, "P-OBR"},
      {{seg("ORC", {{2, "P-ORC"}}), seg("OBR", {{4, "CBC"}})}, "P-ORC"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> segments = {kMsh, kPid};
    segments.insert(segments.end(), c.segments.begin(), c.segments.end());
    // Neither these OBR segments nor kObx has a date, so the order is dated by MSH-7 and the
    // mapping still succeeds.
    segments.push_back(kObx);
    auto r = map_text(segments);
    ASSERT_TRUE(r) << c.lab_number << ": " << r.refusal().text();
    EXPECT_EQ(r->patients[0].orders[0].lab_number, c.lab_number);
  }
}

TEST_F(OruMapping, ValuesByType) {
  // With an empty OBX-2 the value itself decides: 28 and <0.5 are numbers, Yes is text. A
  // structured value becomes a number only when it holds one, so ^1^:^128 is the text 1:128. For a
  // coded answer the text comes from component 2, else from component 9, as with Seen. Two quote
  // marks are HL7's explicit null and give no value.
  const struct {
    std::string obx;
    ValueKind kind;
    bool has_value;
    double number;
    Comparator comparator;
    std::string answer_code, answer_text;
  } cases[] = {
      {obx("NM", "12.50", "", "F"), ValueKind::kNumeric, true, 12.5, COMPARE_NONE, "12.50",
       "12.50"},
      {obx("NM", "<15", "", "F"), ValueKind::kNumeric, true, 15, COMPARE_LESS, "<15", "<15"},
      {obx("NM", "> 1000", "", "F"), ValueKind::kNumeric, true, 1000, COMPARE_GREATER, ">1000",
       ">1000"},
      {obx("NM", "", "", "F"), ValueKind::kNumeric, false, 0, COMPARE_NONE, "", ""},
      {obx("SN", "<^0.05", "", "F"), ValueKind::kNumeric, true, 0.05, COMPARE_LESS, "<0.05",
       "<0.05"},
      {obx("SN", "^1^:^128", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE, "1:128", "1:128"},
      {obx("SN", "^2^-^5", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE, "2-5", "2-5"},
      {obx("CQ", "5^mg", "", "F"), ValueKind::kNumeric, true, 5, COMPARE_NONE, "5 mg", "5 mg"},
      {obx("", "28", "", "F"), ValueKind::kNumeric, true, 28, COMPARE_NONE, "28", "28"},
      {obx("", "<0.5", "", "F"), ValueKind::kNumeric, true, 0.5, COMPARE_LESS, "<0.5", "<0.5"},
      {obx("", "Yes", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE, "Yes", "Yes"},
      {obx("", "", "", "F"), ValueKind::kNone, false, 0, COMPARE_NONE, "", ""},
      {obx("CE", "POS^Positive^L", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE, "POS^L",
       "Positive"},
      {obx("CWE", "123^^SCT^^^^^^Seen", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE,
       "123^SCT", "Seen"},
      {obx("CWE", "^Free text only", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE,
       "Free text only", "Free text only"},
      {obx("ST", "Clear\\S\\yellow", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE,
       "Clear^yellow", "Clear^yellow"},
      {obx("TX", "Line one~Line two\\.br\\end", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE,
       "Line one Line two end", "Line one Line two end"},
      {obx("DT", "20240229", "", "F"), ValueKind::kText, true, 0, COMPARE_NONE, "20240229",
       "20240229"},
      {obx("TX", "\"\"", "", "F"), ValueKind::kText, false, 0, COMPARE_NONE, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    const Observation o = only(c.obx, &notes);
    EXPECT_EQ(o.kind, c.kind) << c.obx;
    EXPECT_EQ(o.has_value, c.has_value) << c.obx;
    EXPECT_DOUBLE_EQ(o.number.number.value, c.number) << c.obx;
    EXPECT_EQ(o.number.comparator, c.comparator) << c.obx;
    // A number with a value is checked through number_as_text, which keeps the decimals as sent:
    // 12.50 compares as the number 12.5 but is written 12.50.
    const bool number = o.kind == ValueKind::kNumeric && o.has_value;
    EXPECT_EQ(number ? number_as_text(o) : o.answer_code, c.answer_code) << c.obx;
    EXPECT_EQ(number ? number_as_text(o) : o.answer_text, c.answer_text) << c.obx;
    // None of these conversions may leave a note, not even a ratio or range kept as text.
    EXPECT_TRUE(notes.empty()) << c.obx << ": " << (notes.empty() ? "" : notes[0]);
  }
  // A number kept as text carries its units.
  EXPECT_EQ(number_as_text(only("OBX|1|NM|K||5.1|mmol/L|||||F")), "5.1 mmol/L");
}

TEST_F(OruMapping, UnitsFromEitherComponent) {
  // The identifier comes first. The second component is used when the identifier is empty, or when
  // it is too long and the text fits; only if neither helps is the identifier cut. An explicit
  // null leaves the units empty.
  const struct {
    std::string units;
    std::string kept;
  } cases[] = {
      {"mmol/L", "mmol/L"},
      {"g/mL^grams per milliliter^UCUM", "g/mL"},
      {"^mg/dL", "mg/dL"},
      {"MDC_DIM_X_L_PER_MIN", "MDC_DIM_X_"},  // cut to the catalogue's 10 characters
      {"MDC_DIM_PERCENT^%", "%"},             // the text fits where the identifier does not
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    const Observation o = only("OBX|1|NM|X||1|" + c.units + "||||||F");
    EXPECT_EQ(o.units, c.kept) << c.units;
  }
}

TEST_F(OruMapping, FlagsAndStatuses) {
  // 16 is the reportable entry status. F, C and U give it, in small letters too; P, I, R, D and X
  // do not. Repeated flags are combined, so LL~< sets the panic, low and below-range bits
  // together. The status never removes a flag: A with D is still abnormal.
  const struct {
    std::string flags, status;
    uint16_t bits;
    uint8_t entry_status;
    char letter;
  } cases[] = {
      {"H", "F", FLAG_HIGH, 16, 'F'},
      {"HH", "C", FLAG_PANIC | FLAG_HIGH, 16, 'C'},
      {"LL~<", "F", FLAG_PANIC | FLAG_LOW | FLAG_BELOW_RANGE, 16, 'F'},
      {"AA^Critical^HL70078", "F", FLAG_CRITICAL | FLAG_ABNORMAL, 16, 'F'},
      {"", "P", 0, 0, 'P'},
      {"N", "I", 0, 0, 'I'},
      {"W", "R", FLAG_WORSE, 0, 'R'},
      {"A", "D", FLAG_ABNORMAL, 0, 'D'},
      {"H", "f", FLAG_HIGH, 16, 'F'},
      {"H", "U", FLAG_HIGH, 16, 'U'},
      {"HU", "X", FLAG_HIGH, 0, 'X'},
      {"\"\"", "F", 0, 16, 'F'},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    const Observation o = only(obx("NM", "1", c.flags, c.status), &notes);
    EXPECT_EQ(o.flag_bits, c.bits) << c.flags;
    EXPECT_EQ(o.entry_status, c.entry_status) << c.status;
    EXPECT_EQ(o.status, c.letter) << c.status;
    EXPECT_TRUE(notes.empty()) << c.flags << c.status;
  }
  // OBX-11 empty: the order's status OBR-25 stands in.
  auto r = map_text(
      {kMsh, kPid, seg("OBR", {{3, "LN"}, {7, "20240301"}, {25, "F"}}), obx("NM", "1", "H", "")});
  ASSERT_TRUE(r) << r.refusal().text();
  // OBX-11 is empty here, so the F of OBR-25 makes the result reportable, and no note is left.
  EXPECT_EQ(r->patients[0].orders[0].observations[0].entry_status, 16);
  EXPECT_TRUE(r->notes.empty());
}

TEST_F(OruMapping, TextInTheMessagesCharacterSet) {
  // Each spelling must arrive as the same code page 437 byte, 0x81. With nothing declared, valid
  // UTF-8 is read as such; a lone 0xFC is not valid UTF-8 and is read as Latin-1.
  const struct {
    std::string charset, family;
  } cases[] = {
      {"8859/1", "M\xFCller"},  // Latin-1 u umlaut
      {"ISO IR100", "M\xFCller"}, {"UNICODE UTF-8", "M\xC3\xBCller"}, {"UNICODE", "M\xC3\xBCller"},
      {"", "M\xC3\xBCller"},      // undeclared: UTF-8 when it is UTF-8
      {"", "M\xFCller"},          // else Latin-1
      {"ASCII", "M\\XFC\\ller"},  // an escaped byte is read the same way
  };
  for (const auto& c : cases) {
    // The six separators carry the header from MSH-12 to MSH-18, where the character set is
    // declared.
    auto r = map_text({kMsh + "||||||" + c.charset, "PID|1||P1||" + c.family + "^Ann", kObr, kObx});
    ASSERT_TRUE(r) << c.charset << ": " << r.refusal().text();
    EXPECT_EQ(r->patients[0].last_name, "M\x81ller") << c.charset;  // code page 437
  }
  // An unsupported character set refuses the message even though its other segments are plain
  // ASCII.
  auto r = map_text({kMsh + "||||||ISO IR87", kPid, kObr, kObx});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.refusal().text(),
            "segment 1 MSH-18: character set \"ISO IR87\" is not supported (ASCII, 8859/1 or "
            "UNICODE UTF-8)");
}

TEST_F(OruMapping, PatientIdentifierIsTheFirstOneGiven) {
  // The first repetition is empty and the second has only an assigning authority, so the third,
  // M77, is the first that really gives an identifier. N88 after it is not used.
  auto r = map_text({kMsh, "PID|1||~^^^X~M77^^^HOSP^MR~N88||Doe", kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].patient_id, "M77");
  // HL7 2.3 and older may carry it in PID-2 alone.
  r = map_text({kMsh, "PID|1|E55^^^HOSP||||Doe", kObr, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  EXPECT_EQ(r->patients[0].patient_id, "E55");
}

// A second PID starts a new patient, and the orders after it go to that one. The two equal OBX
// segments at the end stay two observations; nothing is merged.
TEST_F(OruMapping, SeveralPatientsInOneMessage) {
  auto r = map_text({kMsh, kPid, kObr, kObx, "PID|2||P200||Roe^Rick||19900202|M",
                     seg("OBR", {{3, "LN200"}, {7, "20240302"}}), kObx, kObx});
  ASSERT_TRUE(r) << r.refusal().text();
  ASSERT_EQ(r->patients.size(), 2u);
  EXPECT_EQ(r->patients[1].patient_id, "P200");
  EXPECT_EQ(r->patients[1].patient_flags, 0);
  EXPECT_EQ(r->patients[1].birth_date, core::clock_from_civil(1990, 2, 2));
  EXPECT_EQ(r->patients[1].orders[0].observations.size(), 2u);
}

// The rows fix the order of the dates: OBR-7, then OBX-14, OBR-14, OBR-22 and finally MSH-7. In
// the second row OBX-14 at 9:00 wins over OBR-14 at 9:30 because of its rank, not because it is
// earlier.
TEST_F(OruMapping, OrdersAreDatedByTheBestDateTheyHave) {
  const uint32_t collected = core::clock_from_civil(2024, 3, 1, 8, 0, 0);
  const uint32_t observed = core::clock_from_civil(2024, 3, 1, 9, 0, 0);
  const uint32_t received = core::clock_from_civil(2024, 3, 1, 9, 30, 0);
  const uint32_t reported = core::clock_from_civil(2024, 3, 1, 11, 0, 0);
  // The MSH-7 time of kMsh; the two must be changed together.
  const uint32_t sent = core::clock_from_civil(2024, 3, 1, 10, 15, 0);
  const std::string dated_obx =
      seg("OBX", {{2, "NM"}, {3, "X"}, {5, "1"}, {11, "F"}, {14, "202403010900"}});
  const struct {
    std::vector<std::pair<int, std::string>> obr;
    std::string obx;
    uint32_t date;
    size_t notes;
  } cases[] = {
      {{{3, "LN"}, {7, "202403010800"}, {14, "202403010930"}}, dated_obx, collected, 0},
      {{{3, "LN"}, {14, "202403010930"}}, dated_obx, observed, 0},
      {{{3, "LN"}, {14, "202403010930"}, {22, "202403011100"}}, kObx, received, 0},
      {{{3, "LN"}, {22, "202403011100"}}, kObx, reported, 0},
      {{{3, "LN"}}, kObx, sent, 0},
      {{{3, "LN"}, {7, "2024-03-01"}}, kObx, sent, 1},  // no date: passed over, with a note
  };
  for (const auto& c : cases) {
    auto r = map_text({kMsh, kPid, seg("OBR", c.obr), c.obx});
    ASSERT_TRUE(r) << r.refusal().text();
    EXPECT_EQ(r->patients[0].orders[0].index_date, c.date) << c.obr.size();
    // Falling back to another date is silent; only the date that could not be read leaves a note.
    EXPECT_EQ(r->notes.size(), c.notes);
  }
}

// What cannot be read as sent is kept as well as it can be, and a note names the place.
TEST_F(OruMapping, KeepsWhatItCanWithANote) {
  // Each message has exactly one thing that cannot be kept as sent, and the note names its place.
  // Texts that are too long are cut at the field's limit, such as Christopher to 10 of its 11
  // characters. Unknown flags lean to abnormal and unknown statuses to not final.
  const struct {
    std::vector<std::string> segments;
    std::string note;
  } cases[] = {
      {{kMsh, "PID|1||P1||" + std::string(31, 'x'), kObr, kObx},
       "segment 2 PID-5.1: family name \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" has 31 characters; its "
       "first 30 are kept"},
      {{kMsh, "PID|1||P1||Doe||19801345", kObr, kObx},
       "segment 2 PID-7: \"19801345\" is not a real date; the birth date is kept as unknown"},
      {{kMsh, kPid, seg("ORC", {{3, "LN"}, {12, "1^Who^Christopher"}}),
        seg("OBR", {{7, "20240301"}}), kObx},
       "segment 3 ORC-12.3: given name \"Christopher\" has 11 characters; its first 10 are "
       "kept"},
      {{kMsh, kPid, kObr, obx("NM", "12 mg", "N", "F")},
       "segment 4 OBX-5: \"12 mg\" is not a number (NM); kept as text"},
      {{kMsh, kPid, kObr, obx("SN", "=<^1", "N", "F")},
       "segment 4 OBX-5: structured number: comparator \"=<\" is not one of < > <= >= = <>; "
       "kept as text"},
      {{kMsh, kPid, kObr, obx("NM", "1", "Q", "F")},
       "segment 4 OBX-8: abnormal flag \"Q\" is not one the importer knows; the result is kept "
       "as abnormal (A)"},
      {{kMsh, kPid, kObr, obx("NM", "1", "N", "")},
       "segment 4 OBX-11: no result status (OBX-11 nor OBR-25); the result is kept as not "
       "final"},
      {{kMsh, kPid, kObr, obx("NM", "1", "N", "Z")},
       "segment 4 OBX-11: result status \"Z\" is not one HL7 defines; the result is kept as "
       "not final"},
      {{kMsh, kPid, kObr, seg("OBX", {{2, "NM"}, {3, "X"}, {5, "1"}, {11, "F"}, {14, "2024022"}})},
       "segment 4 OBX-14: \"2024022\" is not a date and time (YYYYMMDDHHMMSS); the observation "
       "date is not used"},
      {{kMsh, kPid, kObr, obx("XAD", "1 Main St", "N", "F")},
       "segment 4 OBX-2: value type \"XAD\" is not one the importer reads; its value is kept as "
       "text"},
      {{kMsh, kPid, kObr, obx("ST", std::string(41, 'a'), "N", "F")},
       "segment 4 OBX-5: the text \"" + std::string(40, 'a') +
           "...\" has 41 characters; its first 40 are kept"},
      {{kMsh, kPid, kObr, obx("CWE", "A^B~C^D", "N", "F")},
       "segment 4 OBX-5: the value repeats; its 2 answers are kept as one text"},
      {{kMsh, kPid, kObr, obx("NM", "1~2", "N", "F")},
       "segment 4 OBX-5: the value repeats; one result entry holds one number, so it is kept "
       "as text"},
  };
  for (const auto& c : cases) {
    auto r = map_text(c.segments);
    ASSERT_TRUE(r) << c.note << ": " << r.refusal().text();
    // The whole list is compared, so a second note for the same fault would fail the test.
    EXPECT_EQ(r->notes, std::vector<std::string>{c.note});
  }
  const Observation o = only(obx("NM", "1", "Q~H", "F"));
  // The unknown Q counts as abnormal and the H beside it still applies, so one bad repetition does
  // not lose the others.
  EXPECT_EQ(o.flag_bits, FLAG_ABNORMAL | FLAG_HIGH);
  EXPECT_TRUE(o.noted);
  EXPECT_EQ(only(obx("ST", std::string(45, 'b'), "", "F")).answer_text, std::string(40, 'b'));
}

TEST_F(OruMapping, RefusesOnlyWhatCannotBePlacedNamingSegmentAndField) {
  // The refusal quotes only the first 40 of these 10,000 characters but gives the full length, so
  // its text stays short whatever is sent.
  const std::string big(10000, '7');
  // An identifier or lab number over 20 characters is refused, never cut as a name is. A real
  // OBR-7 or OBX-14 date outside the clock's years refuses the message too, while an unreadable
  // one is only noted. In MSH-7, 2024-03-01 is refused because the hyphen after the year starts a
  // time zone. An ORC ends the order before it, so an OBX directly after one belongs to no
  // request.
  const struct {
    std::vector<std::string> segments;
    std::string error;
  } cases[] = {
      {{kMsh, "PID|1||^^^MRN||Doe^Jane", kObr, kObx},
       "segment 2 PID-3: no patient identifier (PID-3, PID-2 and PID-4 are empty)"},
      {{kMsh, "PID|1||" + std::string(21, 'P') + "||Doe", kObr, kObx},
       "segment 2 PID-3.1: patient identifier \"PPPPPPPPPPPPPPPPPPPPP\" has 21 characters; the "
       "patients file holds 20"},
      {{kMsh, "PID|1||" + big, kObr, kObx},
       "segment 2 PID-3.1: patient identifier \"" + std::string(40, '7') +
           "...\" has 10000 characters; the patients file holds 20"},
      {{kMsh, kPid, seg("OBR", {{3, std::string(21, '9')}, {7, "20240301"}}), kObx},
       "segment 3 OBR-3.1: lab number \"999999999999999999999\" has 21 characters; the "
       "requests file holds 20"},
      {{kMsh, kPid, seg("OBR", {{4, "CBC"}, {7, "20240301"}}), kObx},
       "segment 3 OBR-3: no lab number (OBR-3, ORC-3, OBR-2 and ORC-2 are empty)"},
      {{kMsh, kPid, seg("OBR", {{3, "LN"}, {7, "19600101"}}), kObx},
       "segment 3 OBR-7: \"19600101\": the date lies outside the years 1970 to 2106 that the "
       "clock holds"},
      {{kMsh, kPid, seg("OBR", {{3, "LN"}}),
        seg("OBX", {{2, "NM"}, {3, "X"}, {5, "1"}, {11, "F"}, {14, "21070101"}})},
       "segment 4 OBX-14: \"21070101\": the date lies outside the years 1970 to 2106 that the "
       "clock holds"},
      {{kMsh, kPid, kObr, seg("OBX", {{2, "NM"}, {5, "1"}, {11, "F"}})},
       "segment 4 OBX-3: no observation identifier, so the result belongs to no test"},
      {{kMsh, seg("OBR", {{3, "LN"}, {7, "20240301"}}), kObx},
       "segment 2 OBR: comes before any patient (PID), so it belongs to nobody"},
      {{kMsh, kPid, kObx},
       "segment 3 OBX: an observation outside any order (no OBR since the last PID or ORC); the "
       "message is refused, since it cannot say which request the result belongs to"},
      {{kMsh, kPid, seg("ORC", {{3, "LN"}}), kObx},
       "segment 4 OBX: an observation outside any order (no OBR since the last PID or ORC); the "
       "message is refused, since it cannot say which request the result belongs to"},
      {{kMsh}, "the message has no patient (PID), so its results belong to nobody"},
      {{"MSH|^~\\&|LAB|FAC|||20240301||ORU^R01||P|2.5", kPid, kObr, kObx},
       "segment 1 MSH-10: no message control id"},
      {{"MSH|^~\\&|LAB|FAC|||||ORU^R01|M1|P|2.5", kPid, kObr, kObx},
       "segment 1 MSH-7: no message date and time: the header is damaged"},
      {{"MSH|^~\\&|LAB|FAC|||2024-03-01||ORU^R01|M1|P|2.5", kPid, kObr, kObx},
       "segment 1 MSH-7: \"2024-03-01\" has a time zone that is not +HHMM or -HHMM"},
  };
  for (const auto& c : cases) {
    auto r = map_text(c.segments);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.refusal().text(), c.error);
  }
  // A message with patients but nothing to store is no fault: an order status, say.
  auto r = map_text({kMsh, kPid, seg("OBR", {{3, "LN"}, {25, "I"}})});
  ASSERT_TRUE(r) << r.refusal().text();
  // The order is left out because it has no observations, but the patient stays in the result.
  EXPECT_TRUE(r->patients[0].orders.empty());
}

// Type and trigger event must both match: an ADT message and an ORU^R30 are each turned down.
// message_type gives only the first two parts, so the structure ADT_A01 is dropped.
TEST_F(OruMapping, MessageTypes) {
  auto m = parse_message("MSH|^~\\&|A|B|||2024||ADT^A01^ADT_A01|1|P|2.5\r");
  ASSERT_TRUE(m);
  EXPECT_FALSE(is_result_message(*m));
  EXPECT_EQ(message_type(*m), "ADT^A01");
  m = parse_message("MSH|^~\\&|A|B|||2024||ORU^R01^ORU_R01|1|P|2.5\r");
  EXPECT_TRUE(is_result_message(*m));
  m = parse_message("MSH|^~\\&|A|B|||2024||ORU^R30|1|P|2.5\r");
  EXPECT_FALSE(is_result_message(*m));
}

}  // namespace
}  // namespace zelko::hl7
