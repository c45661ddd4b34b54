// The record manager's C entry points (platform/record_manager.h), over host/records; the
// passwords file's sign-on key is checked by the sign-on rules (signon_guard.h). Nothing thrown
// inside the host crosses them: a failure of any kind is a nonzero status.
#include "host/records/record_files.h"
#include "host/services/signon_guard.h"
#include "platform/record_manager.h"

namespace {

using zelko::records::LabFile;

int32_t guarded_call(LabFile file, int operation, void* key, int key_number) {
  try {
    return zelko::records::lab_call(file, operation, key, key_number);
  } catch (...) {
    return RM_IO_ERROR;
  }
}

void guarded_bind(LabFile file, void* buffer) {
  try {
    zelko::records::lab_bind(file, buffer);
  } catch (...) {
  }
}

}  // namespace

int32_t patient_call(int operation, void* key, int key_number) {
  return guarded_call(LabFile::kPatients, operation, key, key_number);
}
void patient_bind(void* buffer) { guarded_bind(LabFile::kPatients, buffer); }

int32_t request_call(int operation, void* key, int key_number) {
  return guarded_call(LabFile::kRequests, operation, key, key_number);
}
void request_bind(void* buffer) { guarded_bind(LabFile::kRequests, buffer); }

int32_t result_call(int operation, void* key, int key_number) {
  return guarded_call(LabFile::kResults, operation, key, key_number);
}
void result_bind(void* buffer) { guarded_bind(LabFile::kResults, buffer); }

int32_t result_index_call(int operation, void* key, int key_number) {
  return guarded_call(LabFile::kResultIndex, operation, key, key_number);
}
void result_index_bind(void* buffer) { guarded_bind(LabFile::kResultIndex, buffer); }

int32_t passwds_call(int operation, void* key, int key_number) {
  try {
    return zelko::records::passwords_call(operation, key, key_number, &zelko::services::try_signon);
  } catch (...) {
    return RM_IO_ERROR;
  }
}

void passwds_bind(void* buffer) {
  try {
    zelko::records::passwords_bind(buffer);
  } catch (...) {
  }
}

void passwds_bound(void** buffer) {
  if (!buffer) return;
  try {
    *buffer = zelko::records::passwords_bound();
  } catch (...) {
    *buffer = nullptr;
  }
}
