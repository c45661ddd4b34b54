// What the listener acknowledges is seen at once by a station that is running: its next report
// lists every message acknowledged before it started, the procedures a live message added
// among them, without the station starting again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/integration/hl7/import_report.h"
#include "tests/integration/hl7/listener/listener_fixture.h"
#include "tests/support/paths.h"

namespace zelko::hl7_testing {
namespace {

using ListenerStation = ImportReportTest;

std::string sample(const std::string& name) {
  std::ifstream in(sample_path(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ListenerStation, TheNextReportListsWhatWasAcknowledgedWithTheProceduresItAdded) {
  // The station has reported once already, and keeps its catalogue in memory.
  EXPECT_EQ(result_lines(report(true, "01/01/11", "01/31/11")), std::vector<std::string>{});

  RunningListener listener(lab().root(), {"--add-procedures", "--quiet"});
  ASSERT_TRUE(listener.ready()) << listener.log();
  auto client = listener.connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send(sample("LRI_2.0-NG_CBC_Typ_Message.hl7")));
  auto ack = client->receive();
  ASSERT_TRUE(ack) << ack.message();
  ASSERT_EQ(ack_field(*ack, "MSA", 1), "CA");  // the sample asks for a commit acknowledgement
  EXPECT_EQ(result_lines(report(true, "01/01/11", "01/31/11")).size(), 4u);

  // A critical potassium under a code the catalogue has never had, for the same patient.
  ASSERT_TRUE(client->send(
      "MSH|^~\\&|NIST Test Lab APP|NIST Lab Facility||NIST EHR Facility|20110103180000||"
      "ORU^R01|LIVE-2|P|2.5.1\r"
      "PID|1||PATID1234^^^NIST MPI^MR||Jones^William^A||19610615|M\r"
      "OBR|1||R-991134|CHEM|||20110103150000|||||||||57422^Radon^Nicholas^^^^^^NIST-AA-1^L^^^NPI"
      "\r"
      "OBX|1|NM|2823-3^Potassium [Moles/volume] in Serum^LN||6.9|mmol/L|3.5-5.1|HH|||F\r"));
  ack = client->receive();
  ASSERT_TRUE(ack) << ack.message();
  ASSERT_EQ(ack_field(*ack, "MSA", 1), "AA");
  const std::vector<std::string> lines = result_lines(report(true, "01/01/11", "01/31/11"));
  ASSERT_EQ(lines.size(), 5u) << testing::Visible(report(true, "01/01/11", "01/31/11"));
  EXPECT_EQ(lines.back(),
            "    Potassium [Moles/volume] in     mmol/L         6.9 P   (   3.5 -    5.1)");
  client.reset();
  EXPECT_EQ(listener.stop().exit_status, 0);
}

}  // namespace
}  // namespace zelko::hl7_testing
