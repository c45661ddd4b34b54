/*
 * Describes the lab's record files as constant tables that tie each fixed record struct to a
 * database table. A FileDef gathers the fields with their offsets and sizes, the keys built from
 * those fields, an optional blob and the references to other files. Keys and references name
 * fields by position in the field array, so the order of entries there matters as much as their
 * content. The static_asserts stop the build when certain key lengths change.
 */
#include "host/records/lab_files.h"

#include <cstddef>

#include "platform/lab_records.h"

namespace zelko::records {
namespace {

using T = FieldType;

// Name, offset and size all come from the struct member, so a moved or resized member is followed
// here, while a renamed one also changes the name text.
#define FIELD(record, name, type) \
  FieldDef { #name, offsetof(record, name), sizeof(record::name), type }

// Keys and references count these entries from 0. Inserting or reordering one shifts the numbers
// they use, here and in the other field arrays.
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
// Key number, field positions, how many positions are used, and a flag. The flag is true just for
// this key and the results key, whose single field is also the table's rowid.
constexpr KeyDef kPatientKeys[] = {{4, {0}, 1, true}};

constexpr FieldDef kRequestFields[] = {
    FIELD(RequestRecord, request_kind, T::kUnsigned),
    FIELD(RequestRecord, patient_number, T::kUnsigned),
    FIELD(RequestRecord, result_number, T::kUnsigned),
    FIELD(RequestRecord, request_flags, T::kUnsigned),
    FIELD(RequestRecord, lab_number, T::kText),
    FIELD(RequestRecord, doctor_code, T::kText),
};
// The key number is not the place in the array: the second entry is key 4, on result_number, and
// kIndexReferences asks for it by that 4.
constexpr KeyDef kRequestKeys[] = {{0, {0, 1}, 2, false}, {4, {2}, 1, false}};

constexpr FieldDef kResultFields[] = {
    FIELD(ResultRecord, result_number, T::kUnsigned),
    FIELD(ResultRecord, entry_count, T::kUnsigned),
};
constexpr KeyDef kResultKeys[] = {{0, {0}, 1, true}};
// The 1 is the position of entry_count in kResultFields. The entries lie inside the record as an
// array with room for RESULT_MAX_ENTRIES.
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

// The password bytes have no name and are marked kBlank, but their entry must stay: key 0 uses it
// as its second segment, and tech_code is position 2 in key 1 only because it comes before.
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

// The index's result number names a result and its request; the request's patient number its
// patient.
constexpr Reference kIndexReferences[] = {{1, &kResultsFile, 0}, {1, &kRequestsFile, 4}};
// Each entry gives a field position here, the file it points to and the key number there: field 1,
// patient_number, leads to key 4 of patients, and field 2, result_number, to key 0 of results.
constexpr Reference kRequestReferences[] = {{1, &kPatientsFile, 4}, {2, &kResultsFile, 0}};

// Key lengths the module's key buffers are built for.
constexpr size_t segments_length(std::span<const FieldDef> fields, const KeyDef& key) {
  // key_length takes a whole FileDef, so a bare one is built with just the fields; being
  // constexpr, it lets the lengths be checked while compiling.
  return key_length(FileDef{.fields = fields, .keys = {}}, key);
}
static_assert(segments_length(kRequestFields, kRequestKeys[0]) == 5);
// The subscript is the array place: kIndexKeys[1] below is key number 2, made of fields 0, 4 and
// 5.
static_assert(segments_length(kIndexFields, kIndexKeys[0]) == 10);
static_assert(segments_length(kIndexFields, kIndexKeys[1]) == 6);
static_assert(segments_length(kPasswordFields, kPasswordKeys[0]) == 38);

}  // namespace

const FileDef kPatientsFile = {.name = "patients",
                               .table = "patients",
                               .rowid = "patient_number",
                               .record_length = sizeof(PatientRecord),
                               .fields = kPatientFields,
                               .keys = kPatientKeys,
                               .blob = nullptr};
// Unlike the patient and result numbers, request_id is not among the record's fields, so the row's
// id has no place in the record.
const FileDef kRequestsFile = {.name = "requests",
                               .table = "requests",
                               .rowid = "request_id",
                               .record_length = sizeof(RequestRecord),
                               .fields = kRequestFields,
                               .keys = kRequestKeys,
                               .blob = nullptr,
                               .references = kRequestReferences};
const FileDef kResultsFile = {.name = "results",
                              .table = "results",
                              .rowid = "result_number",
                              .record_length = sizeof(ResultRecord),
                              .fields = kResultFields,
                              .keys = kResultKeys,
                              .blob = &kResultEntries};
const FileDef kResultIndexFile = {.name = "result index",
                                  .table = "result_index",
                                  .rowid = "index_id",
                                  .record_length = sizeof(ResultIndexRecord),
                                  .fields = kIndexFields,
                                  .keys = kIndexKeys,
                                  .blob = nullptr,
                                  .references = kIndexReferences};
const FileDef kPasswordsFile = {.name = "passwords",
                                .table = "technologists",
                                .rowid = "rowid",
                                .record_length = sizeof(TechPasswordRecord),
                                .fields = kPasswordFields,
                                .keys = kPasswordKeys,
                                .blob = nullptr};

}  // namespace zelko::records
