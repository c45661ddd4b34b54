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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/screen_library.h"
#include "platform/dates.h"
#include "platform/screen.h"
#include "tests/support/symbol_lists.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/listener/acknowledgement.h"
#include "tools/hl7/listener/mllp_framer.h"
#include "tools/hl7/message.h"
#include "tools/hl7/message_identity.h"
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
    (void)hl7::damaged_header(*message);
    (void)hl7::content_digest(raw.text);
    if (hl7::is_result_message(*message)) (void)hl7::map_oru(*message);
  }
  close(fd);
}

// Any bytes as what a listener's connection receives: the first byte chooses the size of the
// pieces they arrive in; a frame limit of 4 KiB brings frames too large within reach. Each frame
// is read and prepared as a connection does, and answered as AA, AE and AR: an acknowledgement
// never holds a framing byte, nor a line end but the one that ends each of its segments.
inline void mllp_input(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  hl7::MllpFramer framer(4096);
  const hl7::Importer importer({});
  const hl7::AckSender sender{"20260316103000+0000", [] { return std::string("Z1"); }};
  auto answer = [&](const std::string& text, const std::optional<hl7::Refusal>& refusal) {
    for (hl7::AckCode code :
         {hl7::AckCode::kAccepted, hl7::AckCode::kError, hl7::AckCode::kRejected}) {
      for (const std::string& ack :
           hl7::acknowledgements(text, {code, code, refusal}, sender)) {
        if (ack.size() < 4 || ack.compare(0, 3, "MSH") != 0 || ack.back() != '\r' ||
            ack.find_first_of(std::string_view("\x0B\x1C\n", 3)) != std::string::npos) {
          std::abort();
        }
      }
    }
  };
  for (size_t at = 0; at < bytes.size(); at += piece) {
    framer.feed(bytes.substr(at, piece));
    hl7::FrameEvent event;
    while (framer.next(event)) {
      if (event.kind == hl7::FrameEvent::Kind::kTooLarge) {
        answer(hl7::as_segments(event.text), hl7::refusal_of_message(hl7::message_too_large()));
      }
      if (event.kind != hl7::FrameEvent::Kind::kFrame) continue;
      hl7::RawMessage raw;
      raw.text = hl7::as_segments(event.text);
      if (raw.text.empty()) continue;
      hl7::PreparedMessage m = importer.prepare(std::move(raw), {"fuzz", 1, 0, 0});
      answer(m.text, m.refusal);
    }
  }
}

// Any text as a screen library: the first byte's two low bits choose the list (0: main,
// 1: sign-on, 2: FAX number look-up, 3: confirmations).
inline void screen_library_input(const uint8_t* data, size_t size) {
  if (size == 0 || size > screen::kMaxLibraryBytes) return;
  const SymbolEntry* const lists[] = {zelko::testing::kMainSymbols, zelko::testing::kSignOnSymbols,
                                      zelko::testing::kLookupSymbols,
                                      zelko::testing::kPopupSymbols};
  const SymbolEntry* symbols = lists[data[0] & 3];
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
