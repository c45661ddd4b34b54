// The doctor and location directory as the module calls it (platform/doctors.h): docloc_lookup
// and the picker.
#include <cstring>
#include <optional>
#include <string>

#include "host/programs/doctor_picker.h"
#include "host/services/doctors.h"
#include "host/services/host_session.h"
#include "host/services/padded_text.h"
#include "platform/doctors.h"

// The code is the first 8 characters, ending early at a NUL; trailing blanks do not count and
// case is ignored. Everything of the record but the code, the kind and the name parts is zero.
int docloc_lookup(const char* code, DocLocRecord* record) {
  if (!code || !record) return 1;
  using zelko::services::put_padded;
  const std::string_view wanted =
      zelko::services::trim_trailing(zelko::services::field_text(code, DOCLOC_CODE_LENGTH));
  if (wanted.empty()) return 1;
  auto found = zelko::services::find_docloc(wanted);
  if (!found) return 1;
  const zelko::services::DocLoc& d = *found;
  std::memset(record, 0, sizeof *record);
  put_padded(record->code, sizeof record->code, d.code);
  record->kind = d.kind;
  put_padded(record->name_part1, sizeof record->name_part1, d.family);
  put_padded(record->name_part2, sizeof record->name_part2, d.given);
  put_padded(record->name_part3, sizeof record->name_part3, d.middle);
  put_padded(record->name_part4, sizeof record->name_part4, d.suffix);
  put_padded(record->name_part5, sizeof record->name_part5, d.prefix);
  return 0;
}

// The code goes into the first 8 characters, blank-padded, with a NUL after them; the rest of
// the buffer is left alone.
unsigned char docloc_pick(HostContext* context, int reserved_a, int reserved_b, char* code) {
  (void)reserved_a;
  (void)reserved_b;
  if (!code) return 0;
  const StationProfile* station = context ? context->station : nullptr;
  if (!station) {
    if (zelko::services::HostSession* session = zelko::services::current_session()) {
      station = &session->station();
    }
  }
  const std::optional<std::string> chosen = zelko::programs::run_doctor_picker(station);
  if (!chosen) return 0;
  zelko::services::put_padded(code, DOCLOC_CODE_LENGTH, *chosen);
  code[DOCLOC_CODE_LENGTH] = '\0';
  return 1;
}
