// The host's message texts: numbered texts of at most 40 characters that the module shows in
// a form's prompt line through the HostContext's get_message. The built-in texts stand until
// the installation's DATA/messages.toml replaces them.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::services {

inline constexpr int kMessageCount = 15;
inline constexpr size_t kMessageWidth = 40;

class MessageTexts {
 public:
  // The built-in texts.
  MessageTexts();

  // Reads a messages file over the built-in texts; a file that does not exist leaves them all.
  // Errors read "FILE:LINE:COLUMN: what is wrong".
  static Result<MessageTexts> load(const std::filesystem::path& file);
  static Result<MessageTexts> parse(std::string_view text, const std::string& source_name);

  // The text of message number 1 to 15 in code page 437; empty for any other number.
  std::string_view text(int number) const;
  // What get_message does: the text of message index + 1, cut to size - 1 characters and
  // NUL-terminated; an unknown number gives an empty text. Nothing is written when size < 1.
  void copy(int index, char* buffer, int size) const;

 private:
  std::array<std::string, kMessageCount> texts_;
};

// The HostContext's get_message: the current session's texts, or the built-in ones.
void get_host_message(int index, char* buffer, int size);

}  // namespace zelko::services
