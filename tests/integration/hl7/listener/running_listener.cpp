#include "tests/integration/hl7/listener/running_listener.h"

#include <signal.h>

#include <regex>
#include <sstream>

namespace zelko::hl7_testing {

RunningListener::RunningListener(const std::filesystem::path& install,
                                 const std::vector<std::string>& args, const std::string& listen) {
  std::vector<std::string> argv = {"import",         "hl7",      "--install",
                                   install.string(), "--listen", listen};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::ProgramOptions options;
  options.env["TZ"] = "UTC0";
  options.unset_env.push_back("ZELKO_INSTALL");
  program_ = std::make_unique<testing::StartedProgram>(testing::zelko_program(), argv, options);
  const std::regex listening("listening on ([0-9.]+:[0-9]+|\\[[0-9a-f:]+\\]:[0-9]+)");
  eventually([&] {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, listening)) {
      address_ = m[1];
      return true;
    }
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
  EXPECT_TRUE(client) << address_ << ": " << client.message();
  return client ? std::move(*client) : nullptr;
}

testing::ProgramRun RunningListener::stop(int number) {
  program_->signal(number);
  return program_->wait();
}

std::string ack_segment(const std::string& ack, const std::string& id) {
  std::istringstream in(ack);
  std::string line;
  while (std::getline(in, line, '\r')) {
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
  for (int i = 0; i < skip; ++i) {
    start = segment.find('|', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return segment.substr(start, segment.find('|', start) - start);
}

std::string glucose_message(const std::string& control_id, const std::string& value,
                            const std::string& more) {
  return "MSH|^~\\&|ANALYSER|NORTH|ZELKO|LAB|20240301120000||ORU^R01|" + control_id +
         "|P|2.5\rPID|1||MRN-" + control_id + "||Doe^Ann||19700101|F\rOBR|1||LN-" + control_id +
         "|GLU|||20240301080000\rOBX|1|NM|GLU^Glucose||" + value + "|mmol/L|3.9-6.1|H|||F\r" + more;
}

}  // namespace zelko::hl7_testing
