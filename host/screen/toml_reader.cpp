/*
 * Reads a size-limited file into memory and takes typed, range-checked values out of its parsed
 * TOML. A TomlReader holds the source name and one error text, which its checks fill through fail
 * and fail_at_line. An absent optional key and a wrong value both come back as nullopt or null, so
 * a caller tells them apart by failed(). Reading can go on after a fault, as the first message is
 * kept.
 */
#include "host/screen/toml_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/core/cp437.h"

namespace zelko::screen {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

Result<std::string> read_small_file(std::string path, size_t max_bytes) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Copied at once, because building the message may itself change errno.
    const int e = errno;
    std::string message = path + ": " + std::strerror(e);
    // ENOTDIR means that a part of the path before the last is not a directory, so the file cannot
    // exist either.
    if (e == ENOENT || e == ENOTDIR) return Status::not_found(std::move(message));
    return Status::io_error(std::move(message));
  }
  // Refuses directories, and also pipes and devices, whose reported size says nothing about how
  // much they would deliver.
  if (!S_ISREG(info.st_mode)) return Status::invalid(path + ": not a regular file");
  if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    return Status::invalid(path + ": larger than " + std::to_string(max_bytes) + " bytes");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  if (!in || !(buffer << in.rdbuf())) {
    // Inserting a stream buffer that yields no characters sets failbit on the output stream, so an
    // empty file lands in this branch although nothing went wrong. It is told from a real failure
    // by its size of 0 and an input stream that is still good.
    if (info.st_size == 0 && in) return std::string();
    return Status::io_error(path + ": cannot be read");
  }
  return buffer.str();
}

std::optional<toml::table> TomlReader::parse(std::string_view text) {
  try {
    return toml::parse(text, source_);
  } catch (const toml::parse_error& e) {
    fail(e.source(), "", "not valid TOML: " + std::string(e.description()));
    return std::nullopt;
  }
}

void TomlReader::fail(const toml::source_region& region, std::string_view where,
                      std::string_view what) {
  fail_at_line(region.begin.line, where, what);
}

void TomlReader::fail_at_line(uint32_t line, std::string_view where, std::string_view what) {
  // An error that is not empty is also what failed() tests, so the text serves as the flag.
  if (!error_.empty()) return;
  // A line of 0 means that no position is known; it is shown as 1, so that the message keeps its
  // FILE:LINE form.
  error_ = source_ + ":" + std::to_string(line == 0 ? 1 : line) + ": ";
  if (!where.empty()) error_ += std::string(where) + ": ";
  error_ += what;
}

void TomlReader::only_keys(const toml::table& table,
                           std::initializer_list<std::string_view> allowed,
                           std::string_view where) {
  for (auto&& [key, node] : table) {
    bool known = false;
    for (std::string_view a : allowed) known = known || key.str() == a;
    if (!known) {
      std::string list;
      for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
      fail(key.source(), where, "unknown key " + quoted(key.str()) + " (known keys: " + list + ")");
      // One unknown key is enough, since fail would drop the messages for further ones.
      return;
    }
  }
}

std::optional<int64_t> TomlReader::integer(const toml::table& table, std::string_view key,
                                           int64_t min, int64_t max, bool required,
                                           std::string_view where) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) fail(table.source(), where, "the key " + quoted(key) + " is missing");
    return std::nullopt;
  }
  // value_exact does not convert between types, so 3.0 is refused where a whole number is wanted.
  // Both bounds are allowed values: with 1 to 9, 1 and 9 pass while 0 and 10 fail.
  const auto value = node->value_exact<int64_t>();
  if (!value || *value < min || *value > max) {
    fail(node->source(), where,
         quoted(key) + " must be a whole number from " + std::to_string(min) + " to " +
             std::to_string(max));
    return std::nullopt;
  }
  return value;
}

std::optional<bool> TomlReader::boolean(const toml::table& table, std::string_view key,
                                        std::string_view where) {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  const auto value = node->value_exact<bool>();
  if (!value) {
    fail(node->source(), where, quoted(key) + " must be true or false");
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> TomlReader::text(const toml::table& table, std::string_view key,
                                            size_t max_length, bool required,
                                            std::string_view where) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) fail(table.source(), where, "the key " + quoted(key) + " is missing");
    return std::nullopt;
  }
  const auto value = node->value_exact<std::string>();
  if (!value) {
    fail(node->source(), where, quoted(key) + " must be a text in quotes");
    return std::nullopt;
  }
  std::string out;
  size_t at = 0;
  while (at < value->size()) {
    char32_t c = 0;
    // Moves at past the character it decodes, which is what brings the loop to its end.
    if (!core::next_utf8_code_point(*value, &at, &c)) {
      fail(node->source(), where, quoted(key) + " is not valid UTF-8");
      return std::nullopt;
    }
    const auto byte = core::unicode_to_cp437(c);
    // U+0000 is refused whatever the code page conversion gives for it, so the returned text never
    // comes from an escaped null in the file.
    if (!byte || c == 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      fail(node->source(), where,
           quoted(key) + " holds the character " + code + ", which code page 437 cannot show");
      return std::nullopt;
    }
    out.push_back(static_cast<char>(*byte));
  }
  // Measured after conversion, where each character is one byte: "é" takes two bytes in UTF-8 but
  // counts as one here.
  if (out.size() > max_length) {
    fail(node->source(), where,
         quoted(key) + " is longer than " + std::to_string(max_length) + " characters");
    return std::nullopt;
  }
  return out;
}

const toml::array* TomlReader::tables(const toml::table& table, std::string_view key, bool required,
                                      std::string_view where) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) fail(table.source(), where, "no " + quoted(key) + " table is given");
    return nullptr;
  }
  const toml::array* array = node->as_array();
  // is_array_of_tables is false for an empty array too, so writing the key as [] is a fault,
  // unlike leaving it out.
  if (!array || !array->is_array_of_tables()) {
    fail(node->source(), where,
         quoted(key) + " must be written as a list of tables, [[" + std::string(key) + "]]");
    return nullptr;
  }
  return array;
}

const toml::table* TomlReader::table(const toml::table& parent, std::string_view key,
                                     std::string_view where) {
  const toml::node* node = parent.get(key);
  if (!node) return nullptr;
  const toml::table* t = node->as_table();
  // Null is returned for an absent key as well, but only a value of the wrong kind records a
  // fault.
  if (!t) fail(node->source(), where, quoted(key) + " must be a table, { ... }");
  return t;
}

}  // namespace zelko::screen
