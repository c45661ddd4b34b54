/*
 * Keeps the report's parameters in the information store as text. A site id is saved in
 * hexadecimal under a key that ends in the station number and again under the plain key. Loading
 * tries the station's key before the plain one, so a station's own choice wins and the plain key
 * serves stations without one.
 */
#include "module/form/site_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host_core.h"
#include "platform/info_store.h"

enum { SETTING_KEY_SIZE = 80 };

static void QualifiedKey(char* key, const char* plain) {
  // On station 12 the key "default_site:" becomes "default_site: 12".
  std::snprintf(key, SETTING_KEY_SIZE, "%s %ld", plain, host_station_number());
}

// Reads a stored site id written with "%lX"; false when the text holds no hexadecimal number
// or one that is no 32-bit id.
static bool ReadSiteId(const char* value, uint32_t* unique) {
  char* end = nullptr;
  // strtoul sets errno only on failure, so it must be cleared first for the test below to mean
  // anything. The text "1A" gives 26; the upper limit matters where unsigned long has 64 bits.
  errno = 0;
  const unsigned long id = std::strtoul(value, &end, 16);
  if (end == value || errno != 0 || id > 0xFFFFFFFFul) return false;
  *unique = static_cast<uint32_t>(id);
  return true;
}

int LoadSiteSetting(const char* specific, uint32_t* unique, const char* generic) {
  const bool has_specific = specific != nullptr && specific[0] != '\0';
  char keys[4][SETTING_KEY_SIZE];
  if (has_specific) {
    QualifiedKey(keys[0], specific);
    std::snprintf(keys[1], SETTING_KEY_SIZE, "%s", specific);
  }
  QualifiedKey(keys[2], generic);
  std::snprintf(keys[3], SETTING_KEY_SIZE, "%s", generic);

  *unique = 0;
  // Without a specific name the first two keys are never filled in, so the search starts at index
  // 2 and can only return 3, 4 or 0.
  for (int step = has_specific ? 0 : 2; step < 4; ++step) {
    char value[INFO_VALUE_SIZE] = {};
    if (info_get(keys[step], value) != 0) continue;
    // The first key found decides, even when its value cannot be read.
    value[INFO_VALUE_SIZE - 1] = '\0';
    if (!ReadSiteId(value, unique)) {
      *unique = 0;
      return 0;
    }
    return step + 1;
  }
  return 0;
}

int StoreSiteSetting(const char* specific, uint32_t unique, const char* generic) {
  // The generic name is used only when no specific one is given; otherwise its keys stay
  // unchanged.
  const char* plain = (specific != nullptr && specific[0] != '\0') ? specific : generic;
  char key[SETTING_KEY_SIZE];
  char value[16];
  std::snprintf(value, sizeof value, "%lX", static_cast<unsigned long>(unique));
  QualifiedKey(key, plain);
  info_put(key, value);
  info_put(plain, value);
  return 1;
}

int StoredReportKind() {
  char value[INFO_VALUE_SIZE] = {};
  if (info_get(REPORT_KIND_KEY, value) != 0) return REPORT_ABNORMAL;
  value[INFO_VALUE_SIZE - 1] = '\0';
  char* end = nullptr;
  const long kind = std::strtol(value, &end, 10);
  if (end == value || kind == 0) return REPORT_ABNORMAL;
  return REPORT_CRITICAL;
}
