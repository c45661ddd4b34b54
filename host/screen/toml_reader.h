// Strict reading of the toolkit's TOML files (screen libraries, menu bars): every key checked,
// every fault reported once as "FILE:LINE: where: what is wrong", texts turned into code page 437.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::screen {

class TomlReader {
 public:
  explicit TomlReader(std::string source) : source_(std::move(source)) {}

  // Parses a whole document; null (and the error set) when it is not valid TOML.
  std::optional<toml::table> parse(std::string_view text);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Keeps the first fault only: later ones are often its consequences.
  void fail(const toml::source_region& region, std::string_view where, std::string_view what);
  void fail_at_line(uint32_t line, std::string_view where, std::string_view what);

  // Refuses keys other than the allowed ones.
  void only_keys(const toml::table& table, std::initializer_list<std::string_view> allowed,
                 std::string_view where);

  // Each reader returns nullopt when the key is absent (a fault too when required) or wrong.
  std::optional<int64_t> integer(const toml::table& table, std::string_view key, int64_t min,
                                 int64_t max, bool required, std::string_view where);
  std::optional<bool> boolean(const toml::table& table, std::string_view key,
                              std::string_view where);
  // UTF-8 text of the file, as code page 437; a character the code page lacks is a fault.
  std::optional<std::string> text(const toml::table& table, std::string_view key, size_t max_length,
                                  bool required, std::string_view where);
  // An array of tables ([[name]]); nullptr when absent (a fault too when required).
  const toml::array* tables(const toml::table& table, std::string_view key, bool required,
                            std::string_view where);
  const toml::table* table(const toml::table& parent, std::string_view key, std::string_view where);

 private:
  std::string source_;
  std::string error_;
};

// "screen \"popup\"", "field 2 of screen \"popup\"": how faults name a place in a file.
std::string quoted(std::string_view text);

// Reads a whole file of at most max_bytes. A path given with the module's backslashes is read
// with the host's separator. Not found when there is no such file; the message names the path.
Result<std::string> read_small_file(std::string path, size_t max_bytes);

}  // namespace zelko::screen
