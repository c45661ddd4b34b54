/*
 * Builds the listener's OpenSSL server context in one pass: the PEM files are read, the
 * certificate and its chain installed, the key matched to it, and client verification set up when
 * CAs are configured. The TlsServer owns the context from the moment it exists, so an early return
 * frees it. OpenSSL reports failures through a per-thread queue, which tls_errors() drains into
 * text and the code clears where leftovers would mislead a later report.
 */
#include "tools/hl7/listener/tls_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "host/core/file_modes.h"

namespace zelko::hl7 {
namespace {

namespace fs = std::filesystem;

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// A key protected by a passphrase is refused instead of asked for on a terminal.
int no_passphrase(char*, int, int, void*) { return 0; }

// The BIO reads straight from the string without copying it, so the text must outlive the BIO.
Bio memory_bio(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Every certificate of a PEM text, in order.
std::vector<Certificate> certificates(const std::string& pem) {
  std::vector<Certificate> out;
  Bio bio = memory_bio(pem);
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, no_passphrase, nullptr)) {
    out.emplace_back(x);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return out;
}

}  // namespace

std::string tls_errors() {
  std::string out;
  while (const unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    out += (out.empty() ? "" : "; ") + std::string(text);
  }
  return out.empty() ? "unknown" : out;
}

Result<std::unique_ptr<TlsServer>> TlsServer::open(const core::ListenerSettings& settings,
                                                   const fs::path& root) {
  // A null pointer in a successful result means plain TCP; the other TLS settings are then not
  // read.
  if (settings.tls_certificate.empty()) return std::unique_ptr<TlsServer>();
  auto path = [&](const std::string& p) {
    return fs::path(p).is_absolute() ? fs::path(p) : root / p;
  };
  auto read = [&](const char* key, const std::string& p) -> Result<std::string> {
    auto text = core::read_private_file(path(p));
    if (!text) return text.status().prefixed(std::string("listener.") + key + ": ");
    return text;
  };
  auto cert_text = read("tls_certificate", settings.tls_certificate);
  if (!cert_text) return cert_text.status();
  auto key_text = read("tls_key", settings.tls_key);
  if (!key_text) return key_text.status();

  ERR_clear_error();
  SSL_CTX* raw = SSL_CTX_new(TLS_server_method());
  if (!raw) return Status::io_error("TLS cannot be set up: " + tls_errors());
  std::unique_ptr<TlsServer> server(new TlsServer(raw));
  SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
  // A write may finish after part of the data, and a retry may pass a buffer that has moved, as a
  // growing output buffer does.
  SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  const std::string cert_file = path(settings.tls_certificate).string();
  std::vector<Certificate> chain = certificates(*cert_text);
  if (chain.empty()) {
    return Status::invalid("listener.tls_certificate: " + cert_file +
                           " holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")");
  }
  // The first certificate must be the listener's own, since the chain calls below attach to the
  // one set here. OpenSSL takes its own references, so chain may free its copies.
  if (SSL_CTX_use_certificate(raw, chain.front().get()) != 1) {
    return Status::invalid("listener.tls_certificate: " + cert_file + ": " + tls_errors());
  }
  for (size_t i = 1; i < chain.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(raw, chain[i].get()) != 1) {
      return Status::invalid("listener.tls_certificate: " + cert_file + ": " + tls_errors());
    }
  }
  const std::string key_file = path(settings.tls_key).string();
  {
    Bio bio = memory_bio(*key_text);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr);
    if (!key) {
      ERR_clear_error();
      return Status::invalid("listener.tls_key: " + key_file +
                             " holds no private key the listener can use (PEM, without a "
                             "passphrase)");
    }
    // The context takes its own reference to the key, so this one is released whether or not the
    // call succeeds.
    const int used = SSL_CTX_use_PrivateKey(raw, key);
    EVP_PKEY_free(key);
    if (used != 1 || SSL_CTX_check_private_key(raw) != 1) {
      ERR_clear_error();
      return Status::invalid("listener.tls_key: " + key_file +
                             " is not the key of the certificate " + cert_file);
    }
  }

  if (!settings.tls_client_ca.empty()) {
    auto ca_text = read("tls_client_ca", settings.tls_client_ca);
    if (!ca_text) return ca_text.status();
    std::vector<Certificate> cas = certificates(*ca_text);
    if (cas.empty()) {
      return Status::invalid("listener.tls_client_ca: " + path(settings.tls_client_ca).string() +
                             " holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")");
    }
    X509_STORE* store = SSL_CTX_get_cert_store(raw);
    for (const Certificate& ca : cas) {
      // The store is what client certificates are checked against; the client CA list only gives
      // the names sent to the client when asking for one.
      if (X509_STORE_add_cert(store, ca.get()) != 1 || SSL_CTX_add_client_CA(raw, ca.get()) != 1) {
        return Status::invalid("listener.tls_client_ca: " + tls_errors());
      }
    }
    // Without the second flag a client that shows no certificate would still be let in.
    SSL_CTX_set_verify(raw, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    static const unsigned char kSessionContext[] = "zelko-hl7-listener";
    // With client verification on, OpenSSL needs this context to let a session be resumed; the
    // size leaves out the closing NUL.
    SSL_CTX_set_session_id_context(raw, kSessionContext, sizeof kSessionContext - 1);
    server->client_ca_ = true;
  }
  return server;
}

TlsServer::~TlsServer() { SSL_CTX_free(context_); }

}  // namespace zelko::hl7
