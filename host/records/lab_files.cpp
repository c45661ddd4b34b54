#include "host/records/lab_files.h"

#include <cstddef>

#include "platform/lab_records.h"

namespace zelko::records {
namespace {

using T = FieldType;

#define FIELD(record, name, type) \
  FieldDef { #name, offsetof(record, name), sizeof(record::name), type }

constexpr FieldDef kPatientFields[] = {
    FIELD(PatientRecord, patient_number, T::kUnsigned),
    FIELD(PatientRecord, patient_id, T::kText),
    FIELD(PatientRecord, last_name, T::kText),
    FIELD(PatientRecord, first_name, T::kText),
    FIELD(PatientRecord, middle_initial, T::kText),
    FIELD(PatientRecord, range_class, T::kUnsigned),
    FIELD(PatientRecord, range_subclass, T::kUnsigned),
    FIELD(PatientRecord, doctor_code, T::kText),
    FIELD(PatientRecord, patient_flags, T::kUnsigned),
    FIELD(PatientRecord, birth_date, T::kUnsigned),
};
constexpr KeyDef kPatientKeys[] = {{4, {0}, 1, true}};

constexpr FieldDef kRequestFields[] = {
    FIELD(RequestRecord, request_kind, T::kUnsigned),
    FIELD(RequestRecord, patient_number, T::kUnsigned),
    FIELD(RequestRecord, result_number, T::kUnsigned),
    FIELD(RequestRecord, request_flags, T::kUnsigned),
    FIELD(RequestRecord, lab_number, T::kText),
    FIELD(RequestRecord, doctor_code, T::kText),
};
constexpr KeyDef kRequestKeys[] = {{0, {0, 1}, 2, false}, {4, {2}, 1, false}};

constexpr FieldDef kResultFields[] = {
    FIELD(ResultRecord, result_number, T::kUnsigned),
    FIELD(ResultRecord, entry_count, T::kUnsigned),
};
constexpr KeyDef kResultKeys[] = {{0, {0}, 1, true}};
constexpr BlobDef kResultEntries = {"entries", 1, offsetof(ResultRecord, entries),
                                    sizeof(ResultEntry), RESULT_MAX_ENTRIES};

constexpr FieldDef kIndexFields[] = {
    FIELD(ResultIndexRecord, index_kind, T::kUnsigned),
    FIELD(ResultIndexRecord, result_number, T::kUnsigned),
    FIELD(ResultIndexRecord, key_word_2, T::kUnsigned),
    FIELD(ResultIndexRecord, key_word_3, T::kUnsigned),
    FIELD(ResultIndexRecord, index_state, T::kUnsigned),
    FIELD(ResultIndexRecord, index_date, T::kUnsigned),
};
constexpr KeyDef kIndexKeys[] = {{0, {0, 1, 2, 3, 4}, 5, false}, {2, {0, 4, 5}, 3, false}};

constexpr FieldDef kPasswordFields[] = {
    FIELD(TechPasswordRecord, signon_name, T::kText),
    FieldDef{nullptr, offsetof(TechPasswordRecord, signon_password),
             sizeof(TechPasswordRecord::signon_password), T::kBlank},
    FIELD(TechPasswordRecord, tech_code, T::kText),
    FIELD(TechPasswordRecord, rights, T::kUnsigned),
    FIELD(TechPasswordRecord, library_number, T::kSigned),
};
constexpr KeyDef kPasswordKeys[] = {{0, {0, 1}, 2, false}, {1, {2}, 1, false}};

#undef FIELD

static_assert(key_length(FileDef{"", "", "", 0, kRequestFields, kRequestKeys, nullptr},
                         kRequestKeys[0]) == 5);
static_assert(key_length(FileDef{"", "", "", 0, kIndexFields, kIndexKeys, nullptr},
                         kIndexKeys[0]) == 10);
static_assert(key_length(FileDef{"", "", "", 0, kIndexFields, kIndexKeys, nullptr},
                         kIndexKeys[1]) == 6);
static_assert(key_length(FileDef{"", "", "", 0, kPasswordFields, kPasswordKeys, nullptr},
                         kPasswordKeys[0]) == 38);

}  // namespace

const FileDef kPatientsFile = {
    "patients",     "patients",   "patient_number", sizeof(PatientRecord),
    kPatientFields, kPatientKeys, nullptr};
const FileDef kRequestsFile = {"requests",     "requests",   "request_id", sizeof(RequestRecord),
                               kRequestFields, kRequestKeys, nullptr};
const FileDef kResultsFile = {"results",     "results",   "result_number", sizeof(ResultRecord),
                              kResultFields, kResultKeys, &kResultEntries};
const FileDef kResultIndexFile = {
    "result index", "result_index", "index_id", sizeof(ResultIndexRecord),
    kIndexFields,   kIndexKeys,     nullptr};
const FileDef kPasswordsFile = {
    "passwords",     "technologists", "rowid", sizeof(TechPasswordRecord),
    kPasswordFields, kPasswordKeys,   nullptr};

}  // namespace zelko::records
