// What each fuzz target does with one input, shared by the libFuzzer targets and by the test
// that replays every committed input (fuzz/corpus/) in the ordinary and sanitizer builds, so
// that a crash once found stays a regression test. Each function aborts on a broken promise.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/screen/screen_library.h"
#include "platform/dates.h"
#include "platform/screen.h"
#include "tools/hl7/message.h"
#include "tools/hl7/oru_mapping.h"
#include "tools/hl7/reader.h"

namespace zelko::fuzz {

// The HL7 path the importer takes before it touches a database: the stream reader (framing,
// line ends, limits), the message parser (encoding characters, escapes) and the ORU^R01 mapping
// (values, dates, flags, identifiers).
inline void hl7_input(const uint8_t* data, size_t size) {
  // The reader works on a descriptor, as on a file or standard input.
  const int fd = memfd_create("fuzz_hl7", 0);
  if (fd < 0) std::abort();
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) std::abort();
    written += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  hl7::MessageReader reader(fd);
  hl7::RawMessage raw;
  while (reader.next(raw)) {
    if (!raw.error.empty()) continue;
    auto message = hl7::parse_message(raw.text);
    if (!message) continue;
    (void)hl7::message_type(*message);
    if (hl7::is_result_message(*message)) (void)hl7::map_oru(*message);
  }
  close(fd);
}

// The symbol lists the module gives: the main form's and the popups'.
inline const SymbolEntry kMainSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),  ZELKO_SYMBOL_OBJECT("my_string_funcs", &string_funcs),
    ZELKO_SYMBOL_SECTION("$9"),  ZELKO_SYMBOL_OBJECT("NULL", nullptr),
    ZELKO_SYMBOL_SECTION("$10"), ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),  ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),  ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),  ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),  ZELKO_SYMBOL_END,
};
inline const SymbolEntry kPopupSymbols[] = {
    ZELKO_SYMBOL_SECTION("$0"),
    ZELKO_SYMBOL_OBJECT("string_funcs", &string_funcs),
    ZELKO_SYMBOL_OBJECT("secure_funcs", &secure_funcs),
    ZELKO_SYMBOL_SECTION("$9"),
    ZELKO_SYMBOL_SECTION("$10"),
    ZELKO_SYMBOL_OBJECT("sedwin_Class", &sedwin_Class),
    ZELKO_SYMBOL_SECTION("$5"),
    ZELKO_SYMBOL_OBJECT("bd_1", &bd_1),
    ZELKO_SYMBOL_OBJECT("bd_prompt", &bd_prompt),
    ZELKO_SYMBOL_SECTION("$6"),
    ZELKO_SYMBOL_FUNCTION("sedmou_GreedyClick", sedmou_GreedyClick),
    ZELKO_SYMBOL_SECTION("$1"),
    ZELKO_SYMBOL_SECTION("$4"),
    ZELKO_SYMBOL_SECTION("$2"),
    ZELKO_SYMBOL_SECTION("$8"),
    ZELKO_SYMBOL_END,
};

// Any text as a screen library: the first byte chooses the list (even: main, odd: popups).
inline void screen_library_input(const uint8_t* data, size_t size) {
  if (size == 0 || size > screen::kMaxLibraryBytes) return;
  const SymbolEntry* symbols = (data[0] & 1) ? kPopupSymbols : kMainSymbols;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto library = screen::parse_screen_library(text, "fuzz.L01", symbols);
  if (library) (void)library->find("screen");
}

// Any bytes as a date text, with the formats run on what the parser accepts.
inline void dates_input(const uint8_t* data, size_t size) {
  if (size > 4096) return;
  // A copy of exactly size bytes, so that any read past the length is caught.
  std::vector<char> text(data, data + size);
  uint32_t clock = 0, second = 0;
  if (date_parse(text.data(), static_cast<int>(size), 0, 0, 2, &clock, &second) != 0) return;
  char buffer[16];
  if (date_format(clock, 1, 0, 0, buffer, 8) != 0) std::abort();
  // What the service writes it reads back as the same day, for the years a two-digit year
  // names unambiguously (1970 to 2069).
  constexpr uint32_t kYear2070 = 3155673600u;
  uint32_t again = 0;
  if (clock < kYear2070 &&
      (date_parse(buffer, static_cast<int>(std::strlen(buffer)), 0, 0, 2, &again, &second) != 0 ||
       again != clock - clock % 86400)) {
    std::abort();
  }
  (void)time_format(clock, 1, 0, buffer, 5);
}

}  // namespace zelko::fuzz
