#include "tools/hl7/message_identity.h"

#include <sodium.h>

#include "host/core/clock.h"
#include "host/services/service_db.h"

namespace zelko::hl7 {
namespace {

constexpr size_t kDigestBytes = 16;

class Digest {
 public:
  Digest() { crypto_generichash_init(&state_, nullptr, 0, kDigestBytes); }
  void add(std::string_view text) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
  }
  std::string bytes() {
    std::string out(kDigestBytes, '\0');
    crypto_generichash_final(&state_, reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
  }

 private:
  crypto_generichash_state state_;
};

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    out.push_back(kDigits[u >> 4]);
    out.push_back(kDigits[u & 15]);
  }
  return out;
}

}  // namespace

std::string content_digest(std::string_view message) {
  // The content as compared, hashed in one go.
  std::string content;
  content.reserve(message.size());
  const char fs = message.size() > 3 ? message[3] : '|';
  size_t start = 0;
  bool first = true;
  while (start < message.size()) {
    size_t end = message.find('\r', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view segment = message.substr(start, end - start);
    start = end + 1;
    while (!segment.empty() && segment.back() == fs) segment.remove_suffix(1);
    if (segment.empty()) continue;
    size_t at = std::string_view::npos;
    if (first && segment.substr(0, 3) == "MSH") {
      // MSH-7 starts after the fifth separator that follows MSH-1's own.
      at = 3;
      for (int i = 0; i < 5 && at != std::string_view::npos; ++i) at = segment.find(fs, at + 1);
    }
    if (at != std::string_view::npos) {
      const size_t after = segment.find(fs, at + 1);
      content.append(segment.substr(0, at + 1));
      if (after != std::string_view::npos) content.append(segment.substr(after));
    } else {
      content.append(segment);
    }
    content.push_back('\r');
    first = false;
  }
  // SipHash with 128 bits, under a fixed key: fast, and wide enough that two contents under
  // one sender's message id never meet by chance. Nobody keys it against us: the key is no
  // secret, and the digest is no seal.
  static const unsigned char kKey[crypto_shorthash_siphashx24_KEYBYTES] = {};
  std::string out(crypto_shorthash_siphashx24_BYTES, '\0');
  crypto_shorthash_siphashx24(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(content.data()),
                              content.size(), kKey);
  return out;
}

std::string fitting_key(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  Digest digest;
  digest.add(text);
  const std::string tail = "#" + hex(digest.bytes());
  return std::string(text.substr(0, max > tail.size() ? max - tail.size() : 0)) + tail;
}

Result<Seen> seen_before(db::Database& db, const MessageKey& key, std::string_view digest) {
  services::CachedStatement s(
      db,
      "SELECT content_digest FROM hl7_messages WHERE sending_application = ?1 AND "
      "sending_facility = ?2 AND control_id = ?3");
  if (!s.ok()) return s.status();
  s->bind(1, key.sending_application).bind(2, key.sending_facility).bind(3, key.control_id);
  Seen seen = Seen::kNew;
  if (s->step()) {
    // A message stored before digests were kept is known by its id alone, as it was then.
    const std::string_view stored = s->column_blob(0);
    seen = stored.empty() || stored == digest ? Seen::kSame : Seen::kOtherContent;
  }
  if (!s->error()) return s->error();
  return seen;
}

Status remember(db::Database& db, const MessageKey& key, std::string_view digest) {
  auto s = db.cached(
      "INSERT INTO hl7_messages (sending_application, sending_facility, control_id, "
      "imported_at, content_digest) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!s) return s.status();
  (*s)->bind(1, key.sending_application).bind(2, key.sending_facility).bind(3, key.control_id);
  (*s)->bind(4, core::clock_now()).bind_blob(5, digest.data(), digest.size());
  return (*s)->run();
}

}  // namespace zelko::hl7
