/*
 * Turns a server URL and an optional password file into a Location, and separately tests the file
 * a password would come from. server_location only parses: it opens no connection and does not
 * look for the password file on disk. check_password_file does, for a Location made earlier, and
 * goes by the file's type and mode without reading its contents.
 */
#include "host/db/server_location.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace zelko::db {
namespace {

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

Status check_private_file(const std::string& file, const char* named_by) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return Status::io_error("the password file " + file + " (" + named_by +
                            ") cannot be read: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return Status::invalid("the password file " + file + " (" + named_by + ") is not a plain file");
  }
  // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 and
  // 0400 leave 0.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Status::invalid("the password file " + file + " (" + named_by + ") has mode " + mode +
                           ": others could read the password; make it private with chmod 600 " +
                           file);
  }
  return Status::ok();
}

}  // namespace

bool is_server_url(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

Result<Location> server_location(std::string_view url, std::string_view password_file) {
  const std::string text(url);
  // Tested before libpq sees the text, because PQconninfoParse accepts keyword=value strings as
  // well.
  if (!is_server_url(text)) {
    return Status::invalid("the database URL \"" + text +
                           "\" does not begin with postgresql:// (postgresql://HOST/DATABASE)");
  }
  char* message = nullptr;
  std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(text.c_str(), &message));
  if (!options) {
    // The text is copied before libpq's own buffer is freed; libpq may leave the pointer null when
    // it runs out of memory.
    std::string why = message ? message : "it cannot be read";
    PQfreemem(message);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Status::invalid("the database URL \"" + text + "\" is not valid: " + why);
  }
  // The array ends at an entry with a null keyword. libpq puts a password under this one option
  // whether it stood before the host or among the URL's query parameters; an empty one passes.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) {
      // Not repeated in the message: the URL itself holds the secret.
      return Status::invalid(
          "the database URL holds a password; give the URL without it, and the password in a "
          "password file (PGPASSFILE, or [database] password_file in zelko.toml) of mode 0600");
    }
  }
  if (!password_file.empty() && !password_file.starts_with("/")) {
    return Status::invalid("the password file " + std::string(password_file) +
                           " must be given with its absolute path");
  }
  Location location;
  location.backend = Backend::kPostgres;
  location.url = text;
  location.password_file = std::string(password_file);
  return location;
}

// Only the first source that is set gets tested, and an empty variable counts as unset. A missing
// file is an error when it was named, but not at the default place.
Status check_password_file(const Location& location) {
  if (!location.password_file.empty()) {
    return check_private_file(location.password_file, "[database] password_file");
  }
  if (const char* env = std::getenv("PGPASSFILE"); env && *env) {
    return check_private_file(env, "PGPASSFILE");
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    const std::string file = std::string(home) + "/.pgpass";
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return check_private_file(file, "the default");
  }
  return Status::ok();
}

}  // namespace zelko::db
