/*
 * Starts the listener as a child program and learns its address by polling its error output, since
 * the system chooses the port. Later calls read the same growing log, connect clients to that
 * address or end the program with a signal. The two functions at the end pick segments and fields
 * out of an acknowledgement's text.
 */
#include "tests/support/running_listener.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

#include "tests/support/paths.h"
#include "tests/support/waiting.h"

namespace zelko::testing {

namespace {

// The ADDRESS:PORT (or [ADDRESS]:PORT) of the listener's "listening on" line, once whole.
std::string listening_address(std::string_view log) {
  constexpr std::string_view kSays = "listening on ";
  const size_t at = log.find(kSays);
  if (at == std::string_view::npos) return {};
  std::string_view rest = log.substr(at + kSays.size());
  const size_t end = rest.find_first_of(" \t\r\n");
  if (end == std::string_view::npos) return {};  // the line is not written whole yet
  const std::string_view address = rest.substr(0, end);
  // The last colon, because an address in brackets such as [::1]:2575 has colons of its own.
  const size_t colon = address.rfind(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == address.size()) return {};
  if (address.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) return {};
  return std::string(address);
}

}  // namespace

RunningListener::RunningListener(const std::filesystem::path& install,
                                 const std::vector<std::string>& args, const std::string& listen) {
  std::vector<std::string> argv = {"import",         "hl7",      "--install",
                                   install.string(), "--listen", listen};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramOptions options;
  options.env["TZ"] = "UTC0";
  options.unset_env.push_back("ZELKO_INSTALL");
  program_ = std::make_unique<StartedProgram>(zelko_program(), argv, options);
  // The wait ends either with an address or with the program's end; address_ stays empty in the
  // second case, which ready() reports.
  eventually([&] {
    address_ = listening_address(log());
    if (!address_.empty()) return true;
    // Ended without listening: the test reads why from stop().
    return !program_->signal(0);
  });
}

bool RunningListener::log_shows(const std::string& text) const {
  return eventually([&] { return log().find(text) != std::string::npos; });
}

size_t RunningListener::log_count(const std::string& text) const {
  const std::string all = log();
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

std::unique_ptr<hl7::MllpClient> RunningListener::connect(SSL_CTX* tls) const {
  auto client = hl7::MllpClient::connect(address_, tls);
  // A failed expectation does not stop the test here, so the caller must be ready for a null
  // client.
  EXPECT_TRUE(client) << address_ << ": " << client.message();
  return client ? std::move(*client) : nullptr;
}

ProgramRun RunningListener::stop(int number) {
  // The result can be ignored: if the program has already ended, wait() returns the status kept
  // from then.
  program_->signal(number);
  return program_->wait();
}

std::string ack_segment(const std::string& ack, const std::string& id) {
  std::istringstream in(ack);
  std::string line;
  while (std::getline(in, line, '\r')) {
    // The separator is part of the match, so "MSA" does not find a segment whose name merely
    // begins with it.
    if (line.rfind(id + "|", 0) == 0) return line;
  }
  return "";
}

std::string ack_field(const std::string& ack, const std::string& id, int field) {
  const std::string segment = ack_segment(ack, id);
  if (segment.empty()) return "";
  size_t start = 0;
  // MSH-1 is the separator itself: its fields count one further.
  const int skip = id == "MSH" ? field - 1 : field;
  // In "MSA|AA|77" field 2 skips two separators and gives "77". In "MSH|^~\&|LAB" field 3 also
  // skips two and gives "LAB".
  for (int i = 0; i < skip; ++i) {
    start = segment.find('|', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  // For the last field find() returns npos, and substr cuts the huge length down to the end of the
  // segment.
  return segment.substr(start, segment.find('|', start) - start);
}

}  // namespace zelko::testing
