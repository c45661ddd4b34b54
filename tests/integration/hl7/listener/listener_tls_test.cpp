// MLLP over TLS, with certificates made for the test by the openssl command (none is kept in the
// repository): the listener's certificate checked by its senders, client certificates asked for
// when listener.tls_client_ca is set, and key files others can read refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;

// A CA, the listener's certificate from it (for 127.0.0.1), a sender's certificate from it, and
// a sender's certificate from a CA nobody trusts; in DIR/tls, each file 0600.
class Certificates {
 public:
  // The CAs come first because make_signed reads the CA's .pem and .key files. The installation
  // directory in root must already exist when this runs.
  explicit Certificates(const fs::path& root) : dir_(root / "tls") {
    fs::create_directories(dir_);
    make_ca("ca", "Zelko Test CA");
    make_ca("stranger-ca", "Stranger CA");
    make_signed("listener", "ca", "localhost", "subjectAltName=IP:127.0.0.1");
    make_signed("engine", "ca", "engine1", "");
    make_signed("stranger", "stranger-ca", "stranger", "");
    // Runs last so that it covers every file the commands left, requests and extension files
    // included; the listener refuses a key that other users can read, whatever modes openssl and
    // the umask gave.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ::chmod(entry.path().c_str(), 0600);
    }
  }
  fs::path file(const std::string& name) const { return dir_ / name; }

 private:
  // ASSERT_EQ returns from this helper only: after a failed command the constructor goes on, and
  // later commands that need its files fail too. The first failure reported is the one to look at.
  void openssl(const std::vector<std::string>& args) {
    const testing::ProgramRun run = testing::run_program("/usr/bin/openssl", args);
    ASSERT_EQ(run.exit_status, 0) << "openssl (tools/ensure_deps.sh installs it): " << run.err;
  }
  // A self-signed certificate and its key as NAME.pem and NAME.key. With -nodes the key has no
  // passphrase, so nothing stops to ask for one.
  void make_ca(const std::string& name, const std::string& cn) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", file(name + ".key").string(), "-out", file(name + ".pem").string(), "-days",
             "2", "-subj", "/CN=" + cn});
  }
  // Works in two steps: a new key with a signing request (NAME.csr), then the CA's signature over
  // that request, giving NAME.pem. An empty extension adds none.
  void make_signed(const std::string& name, const std::string& ca, const std::string& cn,
                   const std::string& extension) {
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", file(name + ".key").string(), "-out", file(name + ".csr").string(), "-subj",
             "/CN=" + cn});
    std::vector<std::string> sign = {"x509",
                                     "-req",
                                     "-in",
                                     file(name + ".csr").string(),
                                     "-CA",
                                     file(ca + ".pem").string(),
                                     "-CAkey",
                                     file(ca + ".key").string(),
                                     "-CAcreateserial",
                                     "-out",
                                     file(name + ".pem").string(),
                                     "-days",
                                     "2"};
    // The extension is given at signing, since "x509 -req" does not by default take extensions
    // over from the request.
    if (!extension.empty()) {
      // The stream is a temporary, closed at the end of this statement, so the text is on disk
      // before openssl reads it.
      std::ofstream(file(name + ".ext")) << extension << "\n";
      sign.push_back("-extfile");
      sign.push_back(file(name + ".ext").string());
    }
    openssl(sign);
  }

  fs::path dir_;
};

// A sender's side: trusts the test CA and checks that the listener is 127.0.0.1; shows the
// certificate of that name when asked for one.
struct ClientContext {
  // An empty own leaves the context without a certificate, which is how a sender with none to show
  // is made.
  explicit ClientContext(const Certificates& certs, const std::string& own = "") {
    context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, certs.file("ca.pem").c_str(), nullptr);
    // An OpenSSL client does not verify its peer by default; with this the handshake fails on a
    // certificate the test CA did not sign.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), "127.0.0.1");
    if (!own.empty()) {
      SSL_CTX_use_certificate_chain_file(context, certs.file(own + ".pem").c_str());
      SSL_CTX_use_PrivateKey_file(context, certs.file(own + ".key").c_str(), SSL_FILETYPE_PEM);
    }
  }
  ~ClientContext() { SSL_CTX_free(context); }
  SSL_CTX* context;
};

class ListenerTls : public UtcTest {
 protected:
  ListenerTls() : certs_(lab_.root()) {}

  // Call it before the listener is started. The certificate and key are given relative to the
  // installation directory, the client CA as a full path.
  void use_tls(bool client_certificates) {
    lab_.edit_settings([&](core::Settings& s) {
      s.listener.tls_certificate = "tls/listener.pem";
      s.listener.tls_key = "tls/listener.key";
      if (client_certificates) s.listener.tls_client_ca = certs_.file("ca.pem").string();
    });
  }
  // Sends a message over the connection; its MSA-1 and MSA-2, or why there was none.
  static std::string answer(hl7::MllpClient& client, const std::string& id) {
    // A failure comes back as its text, so one comparison serves both ways: EXPECT_EQ with "AA T1"
    // shows the reason when it fails, and EXPECT_NE accepts any refusal.
    if (Status s = client.send(glucose_message(id)); !s) return s.message();
    auto ack = client.receive(seconds(30));
    if (!ack) return ack.message();
    return ack_field(*ack, "MSA", 1) + " " + ack_field(*ack, "MSA", 2);
  }

  // Declared before certs_, which is built from its root: members are constructed in this order
  // and destroyed in reverse.
  testing::TestInstallation lab_;
  Certificates certs_;
};

TEST_F(ListenerTls, SpeaksMllpOverTlsAndNothingElse) {
  use_tls(false);
  RunningListener listener(lab_.root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  EXPECT_THAT(listener.log(), HasSubstr("(TLS) for"));
  ClientContext tls(certs_);
  auto client = listener.connect(tls.context);
  ASSERT_TRUE(client);
  EXPECT_EQ(answer(*client, "T1"), "AA T1");
  EXPECT_TRUE(listener.log_shows(": connection opened (TLS)\n"));

  // A plain sender is no TLS sender: nothing of its message is taken.
  auto plain = listener.connect();
  // Without a context only the TCP connection is made, which succeeds; the refusal shows once the
  // message is sent.
  ASSERT_TRUE(plain);
  EXPECT_NE(answer(*plain, "T2"), "AA T2");
  EXPECT_TRUE(listener.log_shows("connection refused: the TLS handshake failed")) << listener.log();
  client.reset();
  EXPECT_EQ(listener.stop().exit_status, 0);
  LabView view;
  // The one message is T1, so T2 was not stored either.
  EXPECT_EQ(view.count("hl7_messages"), 1);
}

TEST_F(ListenerTls, AsksForClientCertificatesFromTheCasItIsGiven) {
  use_tls(true);
  RunningListener listener(lab_.root(), {"--add-procedures"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  EXPECT_THAT(listener.log(), HasSubstr("(TLS, client certificates required)"));

  ClientContext engine(certs_, "engine");
  // Connected directly rather than through the fixture, so that the reason for a failure can be
  // printed here and a failed connection accepted below.
  auto known = hl7::MllpClient::connect(listener.address(), engine.context);
  ASSERT_TRUE(known) << known.message() << listener.log();
  EXPECT_EQ(answer(**known, "K1"), "AA K1");
  EXPECT_TRUE(listener.log_shows("connection opened (TLS, certificate CN=engine1)"))
      << listener.log();

  // Without a certificate, or with one the CA did not sign: no message goes in. (With TLS 1.3
  // the sender may learn it only at its first read.)
  for (const std::string own : {"", "stranger"}) {
    // Both contexts trust the test CA, so these senders accept the listener's certificate and the
    // refusal is the listener's own.
    ClientContext other(certs_, own);
    auto client = hl7::MllpClient::connect(listener.address(), other.context);
    // A connection refused outright is as good as a message not acknowledged, so client itself is
    // not asserted.
    if (client) {
      EXPECT_NE(answer(**client, "X-" + own), "AA X-" + own) << own;
    }
  }
  // This line comes from the sender without a certificate, the next from "stranger", whose issuer
  // is not in listener.tls_client_ca.
  EXPECT_TRUE(listener.log_shows("peer did not return a certificate")) << listener.log();
  EXPECT_TRUE(listener.log_shows(
      "connection refused: the sender's certificate is refused: unable to get local issuer "
      "certificate"))
      << listener.log();
  known->reset();
  EXPECT_EQ(listener.stop().exit_status, 0);
  EXPECT_EQ(LabView().count("hl7_messages"), 1);
}

TEST_F(ListenerTls, KeysOthersCanReadAndKeysOfAnotherCertificateAreRefused) {
  use_tls(false);
  const fs::path key = certs_.file("listener.key");
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  testing::ProgramOptions options;
  // Leaves --install as the one thing that names the installation, whatever the environment of the
  // test run holds.
  options.unset_env.push_back("ZELKO_INSTALL");
  testing::ProgramRun run = testing::run_program(
      testing::zelko_program(),
      {"import", "hl7", "--install", lab_.root().string(), "--listen", "0"}, options);
  EXPECT_EQ(run.exit_status, 1);
  // The whole of the error output is compared, so the program may print nothing besides this line.
  EXPECT_EQ(run.err, "zelko import hl7: listener.tls_key: " + key.string() +
                         " can be read by other users (mode 0644): 'chmod o-rwx " + key.string() +
                         "' mends it\n");

  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  // The engine's key is sound, is 0600 and belongs to a certificate of the same CA; that it does
  // not match listener.pem is all that is left to refuse.
  lab_.edit_settings([](core::Settings& s) { s.listener.tls_key = "tls/engine.key"; });
  run = testing::run_program(testing::zelko_program(),
                             {"import", "hl7", "--install", lab_.root().string(), "--listen", "0"},
                             options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zelko import hl7: listener.tls_key: " + certs_.file("engine.key").string() +
                         " is not the key of the certificate " +
                         certs_.file("listener.pem").string() + "\n");
}

}  // namespace
}  // namespace zelko::hl7_testing
