// The site directory's rows in the database: reading sites, walking them by class, and storing
// new ones after checking every field. The platform operations and the admin API share it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::services {

// One site as stored: text in code page 437 without trailing blanks.
struct SiteRow {
  uint32_t unique = 0;
  std::string name, short_name;
  uint8_t type = 0;
  uint32_t flags = 0;
  std::string text1, text2;
  std::string transfer_driver, transfer_args;
  int32_t option_a = 0, option_b = 0;
  std::string print_queue;
  uint32_t created_at = 0;
};

// A site to store: its row (the unique id is given on storing) and its parameter texts.
struct NewSite {
  SiteRow row;
  std::map<int, std::string> params;
};

inline constexpr int kSiteParamPhone = 3;    // a FAX site's number: phone "NUMBER"
inline constexpr size_t kSiteTextMax = 199;  // each text fits 200 bytes with its NUL
inline constexpr size_t kSiteParamMax = 200;
inline constexpr size_t kSiteDriverMax = 255;
inline constexpr size_t kPrintQueueMax = 100;
inline constexpr size_t kPhoneMax = 40;
inline constexpr int kSiteParamNumberMax = 99;

// The site type a class walks, or -1 for every type; nullopt for a class that does not exist.
std::optional<int> class_site_type(int site_class);

enum class SiteWalk { kFirst, kNext, kPrev, kLast };

// Not found: "no site has unique id N".
Result<SiteRow> load_site(db::Database& db, uint32_t unique);
// Site names are not told apart by case (core::fold_case). The site of a name is the one spelt
// so, else the one whose name differs from it only in case; not found ("no site is named "X"")
// when there is none, or when several differ only in case (made before names were compared so)
// and none is spelt so.
Result<SiteRow> load_site_by_name(db::Database& db, std::string_view name);
// Every site whose name differs from this one at most in case, the one spelt so first.
Result<std::vector<SiteRow>> sites_named(db::Database& db, std::string_view name);
// Sites walk in order of name, then unique id. kNext and kPrev step from the site given. Not
// found at the end of the walk.
Result<SiteRow> walk_sites(db::Database& db, int site_type, SiteWalk walk, const SiteRow* from);
Result<std::map<int, std::string>> load_site_params(db::Database& db, uint32_t unique);

// The number of a parameter text of the form phone "NUMBER", or nullopt.
std::optional<std::string> phone_of_param(std::string_view text);
// The number a site's parameters give it (parameter 3, phone "NUMBER"), or nullopt.
std::optional<std::string> site_phone(const std::map<int, std::string>& params);
// Checks a phone number: dialling characters only. The message names what is wrong.
Status check_phone(std::string_view number);
// Checks a number a FAX gateway is to dial: check_phone, and beyond it a number must dial
// something (a digit) and must not read as an option to the gateway (a leading dash).
Status check_fax_number(std::string_view number);

// Decides the type of a site built without one (a phone parameter makes it a FAX site) and
// checks every field; the message says what is wrong and with which value.
Status check_new_site(NewSite& site);
// Checks and stores the site with a new unique id, never one used before. A name another site
// has is refused.
Result<uint32_t> insert_site(db::Database& db, NewSite site);

}  // namespace zelko::services
