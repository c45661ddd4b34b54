/*
 * Four constant tables of strings stand here, and a function for each hands out the whole table as
 * a read-only span. Nothing is built or copied when they are called and no state is kept, so the
 * calls may come in any order and as often as wanted. The spans point at static storage and stay
 * valid for the whole run. Order and length matter as much as content: a seeded draw by index
 * gives another name once a row is added, removed or moved, and kFormatVersion must then change.
 */
#include "tools/bench_lab/bench_names.h"

namespace zelko::bench_lab {
namespace {

// Holds 105 names. With 45 male and 40 female given names that makes 105 * 85 = 8925 different
// pairs, while a lab of 1,000,000 entries has 50,000 patients, so pairs must repeat and a name
// cannot serve as a key.
const char* const kFamilyNames[] = {
    "Abbott",   "Acosta",    "Adler",    "Agarwal",    "Ahmed",     "Alvarez",   "Andersen",
    "Baker",    "Banerjee",  "Barnes",   "Bauer",      "Becker",    "Bergstrom", "Bianchi",
    "Brennan",  "Brooks",    "Castillo", "Chen",       "Cohen",     "Costa",     "Cruz",
    "Dalton",   "Delgado",   "Diaz",     "Dubois",     "Edwards",   "Eriksen",   "Evans",
    "Farouk",   "Fernandez", "Fischer",  "Fitzgerald", "Foster",    "Garcia",    "Gallagher",
    "Greene",   "Gupta",     "Haddad",   "Hansen",     "Harris",    "Hoffmann",  "Huang",
    "Ibrahim",  "Ivanova",   "Jackson",  "Jensen",     "Johansson", "Kaplan",    "Kelly",
    "Khan",     "Kim",       "Kowalski", "Kruger",     "Larsen",    "Lee",       "Lindqvist",
    "Lopez",    "Martin",    "Mbeki",    "Meyer",      "Moreau",    "Morales",   "Murphy",
    "Nakamura", "Nguyen",    "Novak",    "O'Brien",    "Okafor",    "Olsen",     "Ortiz",
    "Osei",     "Patel",     "Petrov",   "Quinn",      "Ramirez",   "Reyes",     "Richter",
    "Rossi",    "Russo",     "Sanchez",  "Santos",     "Schmidt",   "Schneider", "Shah",
    "Silva",    "Singh",     "Sorensen", "Tanaka",     "Taylor",    "Thompson",  "Torres",
    "Tran",     "Vargas",    "Vogel",    "Wagner",     "Walker",    "Wang",      "Weber",
    "Whitaker", "Williams",  "Wong",     "Yamamoto",   "Young",     "Zhang",     "Zimmermann",
};

// Kept apart from the female names so that a caller can match the given name to the sex. The two
// tables differ in length, 45 here and 40 there, so an index drawn for one must not be used on the
// other.
const char* const kMaleGivenNames[] = {
    "Aaron",  "Ahmad",   "Alexander", "Andre", "Benjamin", "Carlos", "Chidi",   "Daniel", "David",
    "Dmitri", "Edward",  "Erik",      "Farid", "Felix",    "George", "Hamid",   "Harold", "Hiro",
    "Ivan",   "Jacob",   "James",     "Jan",   "John",     "Jose",   "Kwame",   "Liam",   "Luc",
    "Marco",  "Michael", "Min-jun",   "Noah",  "Omar",     "Otto",   "Patrick", "Paul",   "Pedro",
    "Rajesh", "Robert",  "Samuel",    "Sean",  "Thabo",    "Thomas", "Victor",  "Wei",    "William",
};

const char* const kFemaleGivenNames[] = {
    "Abigail",  "Aisha",   "Ana",   "Astrid", "Beatriz",   "Chloe", "Claire", "Dana",
    "Elena",    "Emma",    "Farah", "Fatima", "Grace",     "Greta", "Hannah", "Ifeoma",
    "Ingrid",   "Isabel",  "Jane",  "Julia",  "Karin",     "Layla", "Lucia",  "Maria",
    "Margaret", "Mei",     "Mia",   "Nadia",  "Olivia",    "Petra", "Priya",  "Rosa",
    "Sarah",    "Siobhan", "Sofia", "Thi",    "Valentina", "Yumi",  "Zainab", "Zoe",
};

// Codes must be unique and keep to the 8 characters the header allows; the longest now has 7.
// There are 40 rows, fewer than the 300 locations a large lab can have.
const LocationName kLocations[] = {
    {"ICU", "Intensive Care Unit"},
    {"ER", "Emergency Department"},
    {"CCU", "Coronary Care Unit"},
    {"NICU", "Neonatal Intensive Care"},
    {"PICU", "Paediatric Intensive Care"},
    {"ONC", "Oncology Clinic"},
    {"DIAL", "Dialysis Unit"},
    {"OR", "Operating Rooms"},
    {"PACU", "Post-Anaesthesia Care"},
    {"LABDEL", "Labour and Delivery"},
    {"WARD1E", "Ward 1 East (Surgery)"},
    {"WARD1W", "Ward 1 West (Surgery)"},
    {"WARD2E", "Ward 2 East (Orthopaedics)"},
    {"WARD2W", "Ward 2 West (Neurology)"},
    {"WARD3E", "Ward 3 East (Medicine)"},
    {"WARD3W", "Ward 3 West (Medicine)"},
    {"WARD4E", "Ward 4 East (Cardiology)"},
    {"WARD4W", "Ward 4 West (Respiratory)"},
    {"WARD5E", "Ward 5 East (Geriatrics)"},
    {"WARD5W", "Ward 5 West (Renal)"},
    {"WARD6E", "Ward 6 East (Paediatrics)"},
    {"WARD6W", "Ward 6 West (Maternity)"},
    {"HEMONC", "Haematology-Oncology Day Unit"},
    {"CARDCL", "Cardiology Clinic"},
    {"DIABCL", "Diabetes Clinic"},
    {"ANTICO", "Anticoagulation Clinic"},
    {"HIVCL", "Infectious Diseases Clinic"},
    {"ANTENAT", "Antenatal Clinic"},
    {"GPNORTH", "Northside General Practice"},
    {"GPSOUTH", "Southside General Practice"},
    {"GPEAST", "Eastgate Family Practice"},
    {"GPWEST", "Westfield Medical Centre"},
    {"URGENT", "Urgent Care Centre"},
    {"REHAB", "Rehabilitation Unit"},
    {"PSYCH", "Psychiatry Unit"},
    {"NURSHM1", "Riverside Nursing Home"},
    {"NURSHM2", "Oakwood Care Home"},
    {"OCCHLTH", "Occupational Health"},
    {"PREOP", "Pre-operative Assessment"},
    {"TRANSPL", "Transplant Clinic"},
};

}  // namespace

// The span takes its length from the array type, so a new row needs no count changed here.
std::span<const char* const> family_names() { return kFamilyNames; }
std::span<const char* const> male_given_names() { return kMaleGivenNames; }
std::span<const char* const> female_given_names() { return kFemaleGivenNames; }
std::span<const LocationName> location_names() { return kLocations; }

}  // namespace zelko::bench_lab
