#include "app/admin_text.h"

#include "host/core/cp437.h"
#include "host/core/text_table.h"

namespace zelko::app {

Result<std::string> stored_text(std::string_view what, std::string_view utf8) {
  std::string stored = core::utf8_to_cp437(utf8);
  // The conversion turns what it cannot store into '?': only a text that comes back as it went
  // in was stored whole.
  if (core::cp437_to_utf8(stored) != utf8) {
    return Status::invalid(
        std::string(what) + " \"" + std::string(utf8) +
        "\" holds a character the installation cannot store (it keeps code "
        "page 437: letters, digits, the usual signs and accented Latin letters)");
  }
  return stored;
}

std::string table_text(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const std::string& line : core::table_lines(rows)) out += line + "\n";
  return out;
}

}  // namespace zelko::app
