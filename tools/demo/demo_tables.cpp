/*
 * Holds the demo laboratory as constant tables and hands them out as read-only spans. Rows refer
 * to each other by short text codes: a request names a patient key, a doctor or location code and
 * its procedures, and the procedure codes lead on to units, ranges and panel members. Nothing here
 * checks these references, so a code renamed in one table has to be renamed wherever the others
 * use it. The small helpers turn lists of panel values into entry rows for the request table,
 * which is built on the first call of its accessor.
 */
#include "tools/demo/demo_tables.h"

#include "platform/catalogue.h"
#include "platform/lab_records.h"
#include "platform/sites.h"

namespace zelko::demo {
namespace {

// A value of one panel member: stored units and flags.
struct V {
  // The conversion is implicit so that a panel argument can be a bare number or a braced pair: 101
  // becomes value 101 without flags, {131, kLow} becomes 131 with flag bit 0x0100. Making it
  // explicit would stop the request table from compiling.
  V(double v, uint16_t f = 0) : value(v), flags(f) {}  // NOLINT: the tables read better
  double value;
  uint16_t flags;
};

// The fields after the flags keep their defaults, so a member made here has no coded answer,
// counts as reported (status 16) and has a value. An entry that waits for verification or has no
// value must be written out as a full row, as P03's glucose and P18's haemoglobin are.
EntryRow entry(const char* procedure, V v) { return {procedure, v.value, v.flags}; }

// Takes the first list by value so that it can be extended and returned without touching the
// caller's. Order is kept: join(bmp(...), cbc(...)) gives 8 + 4 = 12 rows, with the CBC row ninth,
// directly after the last BMP member.
std::vector<EntryRow> join(std::vector<EntryRow> a, const std::vector<EntryRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Basic metabolic panel: sodium, potassium, chloride, CO2, glucose, creatinine, anion gap.
std::vector<EntryRow> bmp(V na, V k, V cl, V co2, V glu, V crea, V agap) {
  // The panel's own row comes first, with value 0 and no flags, and its members follow in the
  // order kPanels lists them. The parameters share one type, so two swapped arguments compile
  // without a warning: bmp(139, 4.1, 101, 25, 88, 0.95, 13) means sodium 139, potassium 4.1 and
  // chloride 101. The anion gap is passed in like the measured values; it is not worked out from
  // them here.
  return {{"BMP"},           entry("NA", na),   entry("K", k),       entry("CL", cl),
          entry("CO2", co2), entry("GLU", glu), entry("CREA", crea), entry("AGAP", agap)};
}

// Complete blood count: haemoglobin (g/L), white cells, platelets.
std::vector<EntryRow> cbc(V hgb, V wbc, V plt) {
  // Haemoglobin goes in as stored, in g/L, while the catalogue gives it a factor of 0.1 and the
  // unit g/dL: 128 here is a printed 12.8. Passing 12.8 would print as 1.3.
  return {{"CBC"}, entry("HGB", hgb), entry("WBC", wbc), entry("PLT", plt)};
}

// Infectious disease screen: hepatitis B, hepatitis C and HIV (the confidential member).
std::vector<EntryRow> screen(const char* hbsag, uint16_t hbsag_flags, const char* hcv,
                             uint16_t hcv_flags, const char* hiv, uint16_t hiv_flags) {
  // The numeric value stays 0 because these members are answered by a code from kAnswers, such as
  // "NR" or "REACT". Each answer needs its flags given beside it, since nothing derives them: a
  // reactive result passed with 0 would be stored as unflagged. What makes the HIV member
  // confidential is its row in kProcedures, not anything set here.
  return {{"IDSCR"},
          {"HBSAG", 0, hbsag_flags, hbsag},
          {"HCV", 0, hcv_flags, hcv},
          {"HIV", 0, hiv_flags, hiv}};
}

// For a single text result outside the screen. The answer is the code of a kAnswers row, not the
// wording itself: "ECOLI", not "E. coli ...".
EntryRow text(const char* procedure, const char* answer, uint16_t flags = 0) {
  return {procedure, 0, flags, answer};
}

// A printer row fills the print queue and leaves the phone empty; the FAX row does the opposite.
// Just one site may receive confidential results and just one is out of service, so changing
// either row removes the only example of that case.
const SiteRow kSites[] = {
    {"Main Lab Printer", 1, SITE_CONFIDENTIAL_OK, "mainlab", ""},
    {"Ward 3 East Printer", 1, 0, "ward3e", ""},
    {"Emergency Printer", 1, 0, "emergency", ""},
    {"Old Histology Printer", 1, SITE_OUT_OF_SERVICE, "histology", ""},
    {"Dr Adams Office FAX", 2, 0, "", "+1 (555) 014-2200"},
};

// The codes are what the doctor fields of patients and requests refer to, for persons and
// locations alike. XLOCUM, used by patient P26, must stay out of this table: its absence is what
// gives the reports a code they cannot look up. A location keeps its whole name in the family
// field and leaves the other name parts empty.
const DocLocRow kDocLocs[] = {
    {"ADAMS", 1, "Adams", "Margaret", "Ellen", "", "MD"},
    {"CHEN", 1, "Chen", "Wei", "", "", "MD PhD"},
    {"OKAFOR", 1, "Okafor", "Chidi", "N", "", "DO"},
    {"RAMIREZ", 1, "Ramirez-Castillo", "Carlos", "Alberto", "Jr", "MD"},
    {"LINDQVST", 1, "Lindqvist", "Astrid", "", "", "MD"},
    {"NGUYEN", 1, "Nguyen", "Thi", "Hoa", "", "NP"},
    {"ICU", 2, "Intensive Care Unit", "", "", "", ""},
    {"ER", 2, "Emergency Department", "", "", "", ""},
    {"WARD3E", 2, "Ward 3 East (Medicine)", "", "", "", ""},
    {"ONC", 2, "Oncology Clinic", "", "", "", ""},
};

// The three rows step down through the rights: both bits, the DOS shell alone, and none. Only SUPV
// has the right to confidential results, so it is the account that shows the difference for HIV
// and CD4.
const TechnologistRow kTechnologists[] = {
    {"SUPV", "SUPERVISOR", "Dana Whitfield", RIGHT_CONFIDENTIAL | RIGHT_DOS_SHELL, 1},
    {"NGHT", "NIGHT", "Lee Morgan", RIGHT_DOS_SHELL, 1},
    {"TECH", "TECH", "Sam Patel", 0, 1},
};

// Ranges, panels and request entries refer to these rows by code, not by number. Decimals apply to
// the printed value, after the factor: creatinine 1.92 keeps two places, and haemoglobin 128 times
// 0.1 gives 12.8 with one. Text procedures and panels have no number of their own, so their units
// are empty, their decimals 0 and their factor a neutral 1.0. Each panel of type 6 needs a row in
// kPanels to name its members.
const ProcedureRow kProcedures[] = {
    {1, "GLU", "Glucose", 1, 0, "mg/dL", 0, 1.0},
    {2, "NA", "Sodium", 1, 0, "mmol/L", 0, 1.0},
    {3, "K", "Potassium", 1, 0, "mmol/L", 1, 1.0},
    {4, "CL", "Chloride", 1, 0, "mmol/L", 0, 1.0},
    {5, "CO2", "Carbon dioxide", 1, 0, "mmol/L", 0, 1.0},
    {6, "CREA", "Creatinine", 1, 0, "mg/dL", 2, 1.0},
    {7, "AGAP", "Anion gap", 5, 0, "mmol/L", 0, 1.0},
    {10, "HGB", "Hemoglobin", 1, 0, "g/dL", 1, 0.1},  // stored in g/L
    {11, "WBC", "White blood cells", 1, 0, "10^3/uL", 1, 1.0},
    {12, "PLT", "Platelets", 1, 0, "10^3/uL", 0, 1.0},
    {20, "TROP", "Troponin I", 1, 0, "ng/mL", 3, 1.0},
    {21, "HDL", "HDL cholesterol", 1, 0, "mg/dL", 0, 1.0},
    {22, "CRP", "C-reactive protein", 1, 0, "mg/L", 1, 1.0},
    {23, "ETOH", "Ethanol", 1, 0, "mg/dL", 0, 1.0},
    {24, "INR", "Prothrombin time INR", 1, 0, "", 1, 1.0},
    {25, "LACT", "Lactate", 1, 0, "mmol/L", 1, 1.0},
    {30, "CD4", "CD4 lymphocytes", 1, PROC_CONFIDENTIAL, "cells/uL", 0, 1.0},
    {40, "UCUL", "Urine culture", 2, 0, "", 0, 1.0},
    {41, "BCUL", "Blood culture", 2, 0, "", 0, 1.0},
    {42, "APPEAR", "Urine appearance", 2, 0, "", 0, 1.0},
    {43, "HBSAG", "Hepatitis B surface antigen", 2, 0, "", 0, 1.0},
    {44, "HCV", "Hepatitis C antibody", 2, 0, "", 0, 1.0},
    {45, "HIV", "HIV-1/2 antibody", 2, PROC_CONFIDENTIAL, "", 0, 1.0},
    {60, "BMP", "Basic metabolic panel", 6, 0, "", 0, 1.0},
    {61, "CBC", "Complete blood count", 6, 0, "", 0, 1.0},
    {62, "IDSCR", "Infectious disease screen", 6, 0, "", 0, 1.0},
};

// Every shape of range: low and high, low only, high only, none at all (ethanol), and no range
// rows (anion gap); haemoglobin and creatinine by sex, haemoglobin for children and adults apart.
const RangeRow kRanges[] = {
    {"GLU", -1, 0, kNone, 70, 99, ""},
    {"NA", -1, 0, kNone, 136, 145, ""},
    {"K", -1, 0, kNone, 3.5, 5.1, ""},
    {"CL", -1, 0, kNone, 98, 107, ""},
    {"CO2", -1, 0, kNone, 22, 29, ""},
    {"CREA", 1, 0, kNone, 0.74, 1.35, ""},
    {"CREA", 2, 0, kNone, 0.59, 1.04, ""},
    {"HGB", 1, 0, 12, 110, 145, ""},
    {"HGB", 2, 0, 12, 110, 145, ""},
    {"HGB", 1, 12, kNone, 135, 175, ""},
    {"HGB", 2, 12, kNone, 120, 155, ""},
    {"WBC", -1, 0, kNone, 4.0, 11.0, ""},
    {"PLT", -1, 0, kNone, 150, 400, ""},
    {"TROP", -1, 0, kNone, kNone, 0.040, ""},
    {"HDL", -1, 0, kNone, 40, kNone, ""},
    {"CRP", -1, 0, kNone, kNone, 10.0, ""},
    {"ETOH", -1, 0, kNone, kNone, kNone, ""},
    {"INR", -1, 0, kNone, 0.8, 1.2, ""},
    {"LACT", -1, 0, kNone, 0.5, 2.2, ""},
    {"CD4", -1, 0, kNone, 500, 1500, ""},
    {"UCUL", -1, 0, kNone, kNone, kNone, "No growth"},
    {"BCUL", -1, 0, kNone, kNone, kNone, "No growth"},
    {"HBSAG", -1, 0, kNone, kNone, kNone, "Non-reactive"},
    {"HCV", -1, 0, kNone, kNone, kNone, "Non-reactive"},
    {"HIV", -1, 0, kNone, kNone, kNone, "Non-reactive"},
};

// The members stand in the same order as the rows that bmp, cbc and screen produce; a member added
// here has to be added to the matching helper as well. The member lists are vectors, so this table
// is filled at program start, and another file's static initialiser must not rely on it.
const PanelRow kPanels[] = {
    {"BMP", {"NA", "K", "CL", "CO2", "GLU", "CREA", "AGAP"}},
    {"CBC", {"HGB", "WBC", "PLT"}},
    {"IDSCR", {"HBSAG", "HCV", "HIV"}},
};

// Request entries hold the code on the left. The normal texts in kRanges hold the wording on the
// right, so "No growth" and "Non-reactive" have to be spelled alike in both tables.
const AnswerRow kAnswers[] = {
    {"NOGROW", "No growth"},
    {"ECOLI", "E. coli >100,000 CFU/mL, see sensitivity"},
    {"MIXED", "Mixed flora, probable contamination"},
    {"NOGROW5", "No growth at 5 days"},
    {"GPC", "Gram-positive cocci in clusters"},
    {"CLEAR", "Clear, pale yellow"},
    {"CLOUDY", "Cloudy, dark amber, heavy sediment"},
    {"NR", "Non-reactive"},
    {"REACT", "Reactive, sent for confirmation"},
};

// The key exists only to link request rows to a patient; the identifier is the separate MRN field.
// P19 is the unidentified patient: empty identifier, birth date of zeros and no_id set, which
// belong together. P22 names her doctor in lower case, unlike the directory's OKAFOR. Birth dates
// are fixed while requests move with the current day, so ages grow: P17 passes from the child to
// the adult haemoglobin range on turning 12. A blank middle initial means none.
const PatientRow kPatients[] = {
    {"P01", "MRN-100231", "Whitaker", "Harold", 'J', 1, 1948, 4, 12, "ADAMS", false},
    {"P02", "MRN-100487", "Delgado", "Rosa", 'M', 2, 1961, 9, 30, "ADAMS", false},
    {"P03", "MRN-100502", "Kowalski", "Jan", ' ', 1, 1955, 1, 2, "CHEN", false},
    {"P04", "MRN-100644", "Brennan", "Siobhan", ' ', 2, 1979, 7, 19, "", false},
    {"P05", "MRN-100718", "Osei", "Kwame", 'A', 1, 1990, 11, 5, "ICU", false},
    {"P06", "MRN-100722", "Haddad", "Layla", ' ', 2, 1984, 3, 22, "ICU", false},
    {"P07", "MRN-100790", "Fischer", "Otto", 'W', 1, 1939, 12, 1, "ICU", false},
    {"P08", "MRN-100813", "Tanaka", "Yumi", ' ', 2, 1972, 6, 14, "ICU", false},
    {"P09", "MRN-100856", "Moreau", "Luc", 'P', 1, 1966, 2, 28, "ICU", false},
    {"P10", "MRN-100901", "Santos", "Ana", 'L', 2, 1958, 8, 8, "ICU", false},
    {"P11", "MRN-100934", "Ivanova", "Elena", ' ', 2, 1945, 5, 9, "ICU", false},
    {"P12", "MRN-100977", "Walker", "Dwayne", 'T', 1, 1987, 10, 17, "ICU", false},
    {"P13", "MRN-101025", "O'Neill", "Patrick", 'S', 1, 1950, 3, 17, "OKAFOR", false},
    {"P14", "MRN-101066", "Schmidt", "Greta", ' ', 2, 2001, 12, 24, "OKAFOR", false},
    {"P15", "MRN-101102", "Ahmed", "Farah", 'Z', 2, 1995, 4, 1, "LINDQVST", false},
    {"P16", "MRN-101147", "Johansson", "Erik", ' ', 1, 1969, 9, 9, "RAMIREZ", false},
    {"P17", "MRN-101190", "Baker", "Chloe", 'R', 2, 2019, 2, 11, "NGUYEN", false},
    {"P18", "MRN-101233", "Mbeki", "Thabo", ' ', 1, 1976, 7, 7, "", false},
    {"P19", "", "Doe", "Jane", ' ', 2, 0, 0, 0, "", true},
    {"P20", "MRN-101301", "Rossi", "Marco", ' ', 1, 1983, 1, 30, "CHEN", false},
    {"P21", "MRN-101345", "Kim", "Min-jun", ' ', 1, 1963, 6, 25, "ADAMS", false},
    {"P22", "MRN-101388", "Novak", "Petra", 'K', 2, 1991, 11, 11, "okafor", false},
    {"P23", "MRN-101420", "Alvarez", "Sofia", ' ', 2, 1974, 2, 2, "WARD3E", false},
    {"P24", "MRN-101467", "Murphy", "Sean", 'D', 1, 1957, 10, 10, "WARD3E", false},
    {"P25", "MRN-101512", "Greene", "Abigail", ' ', 2, 1988, 12, 12, "ONC", false},
    {"P26", "MRN-101555", "Okonkwo", "Ifeoma", ' ', 2, 1980, 5, 5, "XLOCUM", false},
};

}  // namespace

const LabIdentity& lab_identity() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The empty third heading line is a deliberate blank line and counts towards the limit of 8; the
  // heading name has 13 of its 20 characters.
  static const LabIdentity identity = {
      "Riverside General Hospital Laboratory",
      "Riverside Lab",
      {
          "Riverside General Hospital - Department of Laboratory Medicine",
          "1200 River Road, Riverside",
          "",
          "Laboratory 555-0100    Fax 555-0199",
      },
  };
  return identity;
}

// This and the accessors below return views of the static tables without copying. The length comes
// from the array itself, so a new row needs no count changed.
std::span<const SiteRow> sites() { return kSites; }
std::span<const DocLocRow> doctors_and_locations() { return kDocLocs; }
std::span<const TechnologistRow> technologists() { return kTechnologists; }
std::span<const ProcedureRow> procedures() { return kProcedures; }
std::span<const RangeRow> ranges() { return kRanges; }
std::span<const PanelRow> panels() { return kPanels; }
std::span<const AnswerRow> answers() { return kAnswers; }
std::span<const PatientRow> patients() { return kPatients; }

// Today: the intensive care unit's two rounds fill more than one page for one location; a
// patient of Dr Ramirez seen in the emergency department appears under both; results without
// any doctor, and one for a doctor code the directory does not know, make their own sections.
std::span<const RequestRow> requests() {
  // Each row gives patient, days ago, hour, minute, requester and entries, then optionally whether
  // the laboratory number is hidden and the index state. P09's last row today ends in false, 1:
  // number shown, still in the lab. Flags are written by hand, so a changed value needs its flags
  // checked against kRanges and the patient's sex: creatinine 1.22 is high for P11, whose limit is
  // 1.04, but would be normal for a man, whose limit is 1.35. Days run from 0 to 27; times within
  // a day are not sorted.
  static const std::vector<RequestRow> rows = {
      // Intensive care, 02:00 round.
      {"P05", 0, 2, 0, "ICU",
       join(bmp({131, kLow}, {6.4, kPanic | kHigh}, 101, {19, kLow}, {212, kHigh}, {1.92, kHigh},
                18),
            cbc(128, 9.1, 244))},
      {"P06", 0, 2, 5, "ICU",
       join(bmp(138, {3.1, kLow}, 102, 24, {148, kHigh}, 0.8, 12),
            cbc({98, kLow}, {14.2, kHigh}, 180))},
      {"P07", 0, 2, 10, "ICU",
       join(bmp({126, kLow | kDelta}, 4.4, {95, kLow}, 23, 96, {2.41, kHigh}, 8),
            cbc({102, kLow}, 7.7, {88, kLow}))},
      {"P08", 0, 2, 15, "ICU",
       join(bmp(141, 4.0, 104, {17, kLow}, {38, kLow | kPanic}, 0.7, {20}),
            cbc(131, {3.1, kLow}, 210))},
      {"P09", 0, 2, 20, "ICU",
       join(bmp(144, {5.6, kHigh}, 106, 26, 92, {1.61, kHigh}, 12),
            cbc({118, kLow}, {21.5, kHigh}, 305))},
      {"P10", 0, 2, 25, "ICU",
       join(bmp(139, 4.2, 101, 25, {187, kHigh}, 0.9, 13), cbc(126, 8.0, {40, kLow | kCritical}))},
      {"P11", 0, 2, 30, "ICU",
       join(bmp({151, kHigh}, 4.8, {112, kHigh}, 22, 99, {1.22, kHigh}, 17),
            cbc(121, {11.9, kHigh}, 160))},
      {"P12", 0, 2, 35, "ICU",
       join(bmp(137, {2.7, kLow | kCritical}, 99, 27, 110, 1.1, 11), cbc(140, 9.8, 251))},
      // Intensive care, 06:00 round.
      {"P05", 0, 6, 0, "ICU",
       join(bmp({133, kLow}, {5.9, kHigh}, 102, {21, kLow}, {188, kHigh}, {1.85, kHigh}, 16),
            cbc(130, 9.4, 240))},
      {"P06", 0, 6, 5, "ICU",
       join(bmp(139, {3.3, kLow}, 103, 24, {131, kHigh}, 0.8, 12),
            cbc({97, kLow}, {15.0, kHigh}, 176))},
      {"P07", 0, 6, 10, "ICU",
       join(bmp({128, kLow}, 4.3, {96, kLow}, 24, 94, {2.35, kHigh}, 8),
            cbc({101, kLow}, 7.5, {84, kLow}))},
      {"P08", 0, 6, 15, "ICU",
       join(bmp(140, 4.1, 103, {20, kLow}, {64, kLow}, 0.7, 17), cbc(129, {3.4, kLow}, 205))},
      {"P09", 0, 6, 20, "ICU",
       join(bmp(143, {5.4, kHigh}, 105, 26, 95, {1.58, kHigh}, 12),
            cbc({116, kLow}, {19.8, kHigh}, 298))},
      {"P10", 0, 6, 25, "ICU",
       join(bmp(138, 4.0, 102, 25, {162, kHigh}, 0.9, 11), cbc(124, 7.9, {52, kLow | kCritical}))},
      {"P11", 0, 6, 30, "ICU",
       join(bmp({149, kHigh}, 4.6, {110, kHigh}, 23, 97, {1.19, kHigh}, 16),
            cbc(120, {12.4, kHigh}, 158))},
      {"P12", 0, 6, 35, "ICU",
       join(bmp(138, {3.0, kLow}, 100, 27, 104, 1.0, 11), cbc(139, 9.5, 248))},
      {"P05", 0, 6, 40, "ICU", {{"LACT", 4.8, kHigh | kCritical}, {"TROP", 0.012}}},
      {"P07", 0, 6, 45, "ICU", {{"BCUL", 0, kCritical, "GPC"}}, true},
      // Dr Adams's clinic.
      {"P01", 0, 7, 40, "ADAMS",
       bmp(140, {5.7, kHigh}, 101, 25, {164, kHigh | kComment}, {1.44, kHigh}, 14)},
      {"P02", 0, 7, 55, "ADAMS", join(cbc({104, kLow}, 6.1, 233), {{"HDL", 35, kLow}})},
      {"P21", 0, 8, 5, "ADAMS", {{"TROP", 2.315, kHigh | kCritical}, {"CRP", 48.2, kHigh}}},
      // Dr Chen: one flagged result and one entry still waiting for verification.
      {"P03", 0, 8, 20, "CHEN", {{"CREA", 1.62, kHigh}, {"GLU", 250, kHigh, nullptr, 8}}},
      {"P20", 0, 8, 30, "CHEN", bmp(139, 4.1, 101, 25, 88, 0.95, 13)},
      // Dr Ramirez's patient, requested by the emergency department.
      {"P16", 0, 3, 15, "ER", {{"K", 2.9, kLow}, {"ETOH", 162, kHigh}}},
      {"P19", 0, 3, 40, "ER", {{"LACT", 5.6, kHigh | kPanic}, {"ETOH", 412, kAboveRange}}},
      // No doctor at all, and a doctor code the directory does not know.
      {"P04", 0, 9, 0, "", {text("UCUL", "ECOLI", kAbnormal)}},
      {"P18", 0, 9, 10, "", {{"INR", 0.4, kBelowRange}, {"HGB", 0, kAbnormal, nullptr, 16, true}}},
      {"P26", 0, 9, 20, "XLOCUM", {{"INR", 3.6, kHigh}}},
      // Dr Okafor: the infectious disease screen holds a confidential member.
      {"P13", 0, 9, 30, "OKAFOR", screen("REACT", kAbnormal, "NR", 0, "NR", 0)},
      {"P14", 0, 9, 35, "OKAFOR", {{"K", 5.3, kHigh | kComment}}},
      {"P22", 0, 9, 40, "OKAFOR", {{"HDL", 31, kLow}}},
      {"P15", 0, 9, 50, "LINDQVST", {{"GLU", 41, kLow | kPanic}}},
      {"P17", 0, 10, 0, "NGUYEN", cbc({96, kLow}, 8.8, 312)},
      {"P23", 0, 10, 5, "WARD3E", {text("UCUL", "MIXED"), text("APPEAR", "CLOUDY", kAbnormal)}},
      {"P24", 0, 10, 10, "WARD3E", {text("BCUL", "GPC", kCritical)}, true},
      {"P25", 0, 10, 15, "ONC", {{"CD4", 180, kLow}, {"WBC", 2.2, kLow}}},
      {"P09", 0, 10, 20, "ICU", {{"CRP", 212.0, kHigh}}, false, 1},

      // Yesterday and the weeks before.
      {"P01", 1, 8, 0, "ADAMS", bmp(141, {5.5, kHigh}, 102, 25, {151, kHigh}, {1.40, kHigh}, 14)},
      {"P05", 1, 14, 0, "ER",
       join(
           bmp({129, kLow}, {6.9, kPanic | kHigh}, 98, {18, kLow}, {240, kHigh}, {2.05, kHigh}, 13),
           {{"LACT", 6.1, kHigh | kCritical}})},
      {"P06", 1, 22, 30, "ER", cbc({92, kLow}, {16.8, kHigh}, 171)},
      {"P16", 1, 11, 0, "RAMIREZ", {{"INR", 2.8, kHigh}}},
      {"P21", 1, 16, 45, "ADAMS", {{"TROP", 0.061, kHigh | kDelta}}},
      {"P25", 2, 9, 15, "ONC",
       join(cbc({105, kLow}, {2.9, kLow}, {95, kLow}), {{"CD4", 210, kLow}})},
      {"P13", 2, 10, 0, "OKAFOR", {{"CRP", 18.4, kHigh}}},
      {"P02", 3, 8, 10, "ADAMS", {{"GLU", 54, kLow}}},
      {"P03", 3, 8, 40, "CHEN", {{"CREA", 1.55, kHigh}, {"K", 5.2, kHigh}}},
      {"P20", 4, 9, 0, "CHEN", {{"HDL", 38, kLow}, {"CRP", 3.1}}},
      {"P23", 4, 13, 30, "WARD3E", {text("UCUL", "ECOLI", kAbnormal)}},
      {"P24", 5, 7, 0, "WARD3E", {{"NA", 129, kLow}, {"K", 3.3, kLow}}},
      {"P14", 5, 11, 20, "OKAFOR", screen("NR", 0, "NR", 0, "NR", 0)},
      {"P11", 6, 15, 0, "ER",
       join(bmp({153, kHigh}, 5.0, {114, kHigh}, 21, 99, {1.30, kHigh}, 18),
            cbc(118, {13.1, kHigh}, 149))},
      {"P17", 7, 10, 30, "NGUYEN", {{"CRP", 22.7, kHigh}, text("UCUL", "NOGROW")}},
      {"P04", 8, 9, 0, "", {{"GLU", 126, kHigh}}},
      {"P18", 9, 16, 0, "", {{"ETOH", 95}, {"LACT", 2.9, kHigh}}},
      {"P22", 10, 10, 45, "OKAFOR", {{"TROP", 0.004}, {"HDL", 36, kLow}}},
      {"P01", 11, 8, 15, "ADAMS", {{"K", 5.4, kHigh}}},
      {"P15", 12, 14, 5, "LINDQVST", {{"GLU", 58, kLow}, {"HGB", 108, kLow}}},
      {"P26", 13, 9, 30, "XLOCUM", {{"INR", 2.1, kHigh}}},
      {"P09", 14, 3, 20, "ER", {{"TROP", 0.930, kHigh | kCritical}, {"K", 5.8, kHigh}}},
      {"P12", 15, 12, 0, "ER", {{"ETOH", 288, kHigh}, {"GLU", 61, kLow}}},
      {"P10", 17, 8, 30, "ONC", cbc({99, kLow}, {2.4, kLow}, {61, kLow})},
      {"P13", 19, 11, 10, "OKAFOR", screen("REACT", kAbnormal, "NR", 0, "REACT", kAbnormal)},
      {"P02", 21, 8, 5, "ADAMS", {{"HDL", 37, kLow}}},
      {"P08", 23, 19, 40, "ER", {{"GLU", 32, kLow | kPanic}}},
      {"P03", 25, 9, 50, "CHEN", {{"CREA", 1.49, kHigh}}},
      {"P07", 27, 6, 30, "WARD3E", join(cbc({110, kLow}, 9.9, 140), {{"INR", 1.6, kHigh}})},
  };
  // The span points into the static vector, which is never changed after it is built, so it stays
  // valid between calls.
  return rows;
}

}  // namespace zelko::demo
