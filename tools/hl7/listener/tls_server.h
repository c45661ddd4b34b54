// The listener's side of TLS (OpenSSL): its certificate and key, and the CAs whose client
// certificates it asks for, read from the files listener.tls_certificate, listener.tls_key and
// listener.tls_client_ca name. The files must be private like the rest of the installation
// (core::read_private_file); a key protected by a passphrase is refused, since a service has
// nobody to type it. TLS 1.2 and newer. Used by the listener.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/settings.h"
#include "host/core/status.h"

struct ssl_ctx_st;
typedef struct ssl_ctx_st SSL_CTX;

namespace zelko::hl7 {

class TlsServer {
 public:
  // Null when the settings ask for plain TCP. Relative paths are taken from root.
  static Result<std::unique_ptr<TlsServer>> open(const core::ListenerSettings& settings,
                                                 const std::filesystem::path& root);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  SSL_CTX* context() const { return context_; }
  bool asks_client_certificate() const { return client_ca_; }

 private:
  explicit TlsServer(SSL_CTX* context) : context_(context) {}
  SSL_CTX* context_;
  bool client_ca_ = false;
};

// What OpenSSL's error queue of this thread says, emptied; "unknown" when it says nothing.
std::string tls_errors();

}  // namespace zelko::hl7
