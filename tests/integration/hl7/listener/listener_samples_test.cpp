// The listener with a real client no one here wrote: Debian's mllp_send (python3-hl7) sends the
// sample files of the repository's test data, and what it is answered and what the critical
// report then lists are what the file import gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/paths.h"

namespace zelko::hl7_testing {
namespace {

using ::testing::HasSubstr;

const char* const kSamples[] = {"LRI_2.0-NG_CBC_Typ_Message.hl7", "ORU-R01-RMGEAD.hl7",
                                "ORU-R01-01.hl7", "LAB-ORU-1.hl7", "LAB-ORU-2.hl7"};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// MSH-n of a sample, as sent (the first line; a byte order mark before it is not part of it).
std::string sample_field(const std::string& name, int n) {
  std::string first = file_text(sample_path(name));
  first = first.substr(0, first.find_first_of("\r\n"));
  if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = first.find('|', start) + 1;
  return first.substr(start, first.find('|', start) - start);
}

class ListenerSamples : public ImportReportTest {
 protected:
  // Runs mllp_send on the file (its own framing, or --loose for plain HL7 files) and returns
  // each acknowledgement it printed.
  std::vector<std::string> mllp_send(const RunningListener& listener, const std::string& file,
                                     bool loose = false) {
    const std::string port = listener.address().substr(listener.address().rfind(':') + 1);
    std::vector<std::string> args = {"-p", port, "-f", file};
    if (loose) args.insert(args.begin(), "--loose");
    args.push_back("127.0.0.1");
    const testing::ProgramRun run = testing::run_program("/usr/bin/mllp_send", args);
    EXPECT_EQ(run.exit_status, 0) << "mllp_send (tools/ensure_deps.sh installs python3-hl7): "
                                  << run.err;
    // It prints each answer as received, frame and all, on a line of its own.
    std::vector<std::string> acks;
    std::istringstream in(run.out);
    std::string part;
    while (std::getline(in, part, '\x1c')) {
      const size_t start = part.find('\x0b');
      if (start != std::string::npos) acks.push_back(part.substr(start + 1));
    }
    return acks;
  }

  // The samples framed as MLLP senders frame them, their bytes as they are, in one file.
  std::string framed_samples() {
    const std::string path = (lab().root().parent_path() / "samples.mllp").string();
    std::ofstream out(path, std::ios::binary);
    for (const char* name : kSamples) out << '\x0b' << file_text(sample_path(name)) << "\x1c\r";
    return path;
  }
};

TEST_F(ListenerSamples, EverySampleIsAcknowledgedAndTheCriticalReportListsTheCbc) {
  RunningListener listener(lab().root(), {"--add-procedures", "--quiet"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  const std::vector<std::string> acks = mllp_send(listener, framed_samples());
  ASSERT_EQ(acks.size(), std::size(kSamples)) << listener.log();
  for (size_t i = 0; i < acks.size(); ++i) {
    // Two samples ask for the enhanced mode with a commit acknowledgement only (MSH-15 AL,
    // MSH-16 NE): theirs is CA; the others are answered in the original mode, AA.
    const bool enhanced = sample_field(kSamples[i], 15) == "AL";
    EXPECT_EQ(ack_field(acks[i], "MSA", 1), enhanced ? "CA" : "AA") << kSamples[i];
    EXPECT_EQ(ack_field(acks[i], "MSA", 2), sample_field(kSamples[i], 10)) << kSamples[i];
    // The sender and receiver turned round, in the message's own version.
    EXPECT_EQ(ack_field(acks[i], "MSH", 3), sample_field(kSamples[i], 5)) << kSamples[i];
    EXPECT_EQ(ack_field(acks[i], "MSH", 5), sample_field(kSamples[i], 3)) << kSamples[i];
    EXPECT_EQ(ack_field(acks[i], "MSH", 12), sample_field(kSamples[i], 12)) << kSamples[i];
    EXPECT_EQ(ack_segment(acks[i], "ERR"), "") << kSamples[i];
  }
  // A plain file sent again with mllp_send's --loose: acknowledged again, stored once.
  const std::vector<std::string> again =
      mllp_send(listener, sample_path("ORU-R01-RMGEAD.hl7"), true);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(ack_field(again[0], "MSA", 1), "AA");
  EXPECT_EQ(ack_field(again[0], "MSA", 2), "CNTRL-3456");

  const testing::ProgramRun stopped = listener.stop();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
  EXPECT_THAT(stopped.err, HasSubstr("6 messages: 5 stored, 1 stored already, 0 not results, "
                                     "0 refused; answered 6 AA, 0 AE, 0 AR"));
  LabView view;
  EXPECT_EQ(view.count("hl7_messages"), 5);
  EXPECT_EQ(view.count("hl7_problems"), 0);

  const std::string critical = report(true, "01/01/11", "01/31/11");
  EXPECT_EQ(patient_lines(critical), cbc_critical_patient_lines());
  EXPECT_EQ(result_lines(critical), cbc_critical_result_lines());
}

TEST_F(ListenerSamples, AMessageThatMustBeRefusedIsAnsweredAeWithItsErrAndKept) {
  // Without --add-procedures the glucose sample's code is unknown to the catalogue.
  RunningListener listener(lab().root());
  ASSERT_TRUE(listener.ready()) << listener.log();
  const std::vector<std::string> acks =
      mllp_send(listener, sample_path("ORU-R01-RMGEAD.hl7"), true);
  ASSERT_EQ(acks.size(), 1u) << listener.log();
  const std::string& ack = acks[0];
  EXPECT_EQ(ack_field(ack, "MSA", 1), "AE");
  EXPECT_EQ(ack_field(ack, "MSA", 2), "CNTRL-3456");
  EXPECT_THAT(ack_field(ack, "MSA", 3), HasSubstr("unknown procedure code"));
  // The sample is version 2.4: the place and the code are in ERR-1.
  EXPECT_EQ(ack_field(ack, "ERR", 1), "OBX^1^3^103&Table value not found&HL70357");
  ASSERT_TRUE(listener.log_shows("refused (kept as problem 1)")) << listener.log();
  EXPECT_THAT(listener.log(), HasSubstr("MLLP from 127.0.0.1:"));

  const testing::ProgramRun stopped = listener.stop();
  EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
  LabView view;
  EXPECT_EQ(view.count("hl7_problems"), 1);
  EXPECT_EQ(view.count("hl7_messages"), 0);
  const testing::ProgramRun problems = testing::run_program(
      testing::zelko_program(), {"import", "problems", "--install", lab().root().string()});
  EXPECT_THAT(problems.out, HasSubstr("CNTRL-3456"));
  EXPECT_THAT(problems.out, HasSubstr("unknown procedure code"));
  bool logged = false;
  for (const auto& e : lab().error_log()) logged = logged || e.code == 0x8000753C;
  EXPECT_TRUE(logged) << "the refusal is in the error log";
}

}  // namespace
}  // namespace zelko::hl7_testing
