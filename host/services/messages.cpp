/*
 * Lays the texts of a TOML file over a built-in table and hands them out by number. Parsing works
 * on a fresh set and returns it only once all entries have passed, so one bad entry rejects the
 * whole file. Texts are converted to code page 437 on the way in, so later length checks and cuts
 * can count bytes as characters. File keys and text() count from 1, while copy() and the callback
 * count from 0.
 */
#include "host/services/messages.h"

#include <toml++/toml.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "host/core/cp437.h"
#include "host/services/host_session.h"

namespace zelko::services {
namespace {

// Entry i is message i + 1. The array needs an initializer for each message: a missing one would
// be a null pointer, from which the constructor cannot make a string. These texts skip the width
// check that parse applies, so keep them within kMessageWidth.
constexpr std::array<const char*, kMessageCount> kBuiltIn = {
    "Checking the report form...",              // 1 the run command checks the form
    "Report queued for the printer or FAX",     // 2 handed to a printer or FAX site
    "Please wait...",                           // 3
    "There is no previous page",                // 4 PgUp on the report form
    "There is no next page",                    // 5 PgDn on the report form
    "The report could not be created or sent",  // 6
    "That command is not available here",       // 7
    "Invalid entry; please correct the field",  // 8
    "The error log has the details",            // 9
    "Unknown technologist or wrong password",   // 10 sign-on refused
    "You lack the rights for this command",     // 11 sign-on without the right asked for
    "Enter name and password, F10 to sign on",  // 12 the sign-on prompt
    "Nothing was printed; report deleted",      // 13
    "Form accepted; scanning results...",       // 14 the scan begins
    "No results matched the report",            // 15
};

std::string where(const std::string& source, const toml::source_region& region) {
  return source + ":" + std::to_string(region.begin.line) + ":" +
         std::to_string(region.begin.column);
}

// The message number a key names, or 0.
int message_number(std::string_view key) {
  // At most two digits are read, so n stays below 100 and cannot overflow.
  if (key.empty() || key.size() > 2) return 0;
  int n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  // A leading zero is refused so that a message has one spelling; otherwise "7" and "07" would be
  // two distinct keys for the same slot. This also rules out "0", and "16" fails the upper bound.
  return key[0] == '0' || n > kMessageCount ? 0 : n;
}

}  // namespace

MessageTexts::MessageTexts() {
  for (int i = 0; i < kMessageCount; ++i) texts_[i] = kBuiltIn[i];
}

Result<MessageTexts> MessageTexts::parse(std::string_view text, const std::string& source_name) {
  toml::table root;
  try {
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    // Only syntax errors become a status here; other exceptions, such as a failed allocation, pass
    // to the caller.
    return Status::invalid(where(source_name, e.source()) + ": " + std::string(e.description()));
  }
  // Begins with the built-in texts, so a message the file does not name keeps its own.
  MessageTexts messages;
  for (const auto& [key, node] : root) {
    // A misspelled table name is reported instead of being silently ignored.
    if (key.str() != "messages") {
      return Status::invalid(where(source_name, key.source()) + ": unknown setting " +
                             std::string(key.str()) + " (the file holds only [messages])");
    }
    const toml::table* table = node.as_table();
    if (!table)
      return Status::invalid(where(source_name, node.source()) + ": messages must be a table");
    for (const auto& [number_key, value] : *table) {
      const int number = message_number(number_key.str());
      if (number == 0) {
        return Status::invalid(where(source_name, number_key.source()) + ": message numbers run " +
                               "from 1 to " + std::to_string(kMessageCount) + ", not " +
                               std::string(number_key.str()));
      }
      const std::string label = "message " + std::to_string(number);
      if (!value.is_string()) {
        return Status::invalid(where(source_name, value.source()) + ": " + label +
                               " must be a text in quotes");
      }
      // The string test above guarantees a value to dereference. Width is measured after
      // conversion: forty accented letters may be 80 bytes of UTF-8 yet fit as 40 characters.
      std::string cp437 = core::utf8_to_cp437(*value.value<std::string>());
      if (cp437.size() > kMessageWidth) {
        return Status::invalid(where(source_name, value.source()) + ": " + label + " is " +
                               std::to_string(cp437.size()) + " characters long, at most " +
                               std::to_string(kMessageWidth) + " fit");
      }
      // Read as unsigned, since codes from 0x80 up could be negative as plain char and be taken
      // for control characters. An escape such as \n in a quoted TOML text is one way a real one
      // gets in.
      for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) {
          return Status::invalid(where(source_name, value.source()) + ": " + label +
                                 " holds a control character");
        }
      }
      messages.texts_[number - 1] = std::move(cp437);
    }
  }
  return messages;
}

Result<MessageTexts> MessageTexts::load(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code form does not throw; if the check itself fails it returns false, and the
  // built-in texts are used as for an absent file.
  if (!std::filesystem::exists(file, ec)) return MessageTexts();
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::io_error(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string());
}

// The view points into this object's own string, so it must not outlive the object or a change to
// that text.
std::string_view MessageTexts::text(int number) const {
  if (number < 1 || number > kMessageCount) return {};
  return texts_[number - 1];
}

void MessageTexts::copy(int index, char* buffer, int size) const {
  if (!buffer || size < 1) return;
  // index + 1 is computed only for indexes that name a message, so INT_MAX cannot overflow.
  const std::string_view t =
      index >= 0 && index < kMessageCount ? text(index + 1) : std::string_view();
  // One byte is kept for the NUL. With index 2 and size 10, the 14 characters of "Please wait..."
  // are cut to 9, giving "Please wa" and a NUL in buffer[9].
  const size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  if (n) std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
}

void get_host_message(int index, char* buffer, int size) {
  try {
    if (HostSession* session = current_session()) {
      session->messages().copy(index, buffer, size);
    } else {
      // The temporary lives until the copy is done, so nothing in the buffer depends on it
      // afterwards.
      MessageTexts().copy(index, buffer, size);
    }
  } catch (...) {
    // Building the built-in set allocates and can throw; the caller then still gets a terminated,
    // empty text and no exception.
    if (buffer && size > 0) buffer[0] = '\0';
  }
}

}  // namespace zelko::services
