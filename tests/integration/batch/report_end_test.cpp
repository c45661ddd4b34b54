// How a run of the module ends is read from the host messages it showed: `zelko report` turns
// them into its exit status. Each end is brought about through the real module, and the test
// names the messages by the numbers of the host's message texts, so that a message renumbered
// on either side, or read another way, fails here. A report for the display site that stopped
// before its end (exit 1 too) needs a record that cannot be read: damaged_database_report_test.
#include <sstream>

#include "tests/integration/batch/batch_report_fixture.h"
#include "tests/support/test_names.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;

class ReportEnd;

struct EndCase {
  std::string what;
  void (*arrange)(ReportEnd&);    // on top of the fixture's lab
  std::vector<std::string> args;  // after --kind
  std::vector<int> messages;      // the host messages the run shows, in order
  int status;
};

class ReportEnd : public BatchReportTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  void SetUp() override { AddLab(); }

  // The numbers of the host messages said on standard error, in order.
  std::vector<int> MessagesSaid(const std::string& err) {
    std::vector<int> numbers;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      for (int number = 1; number <= 15; ++number) {
        if (line == "zelko report: " + MessageText(number)) numbers.push_back(number);
      }
    }
    return numbers;
  }

  std::string MessageText(int number) {
    char text[64] = {};
    lab_.context()->get_message(number - 1, text, 41);
    return text;
  }

 public:
  // A patient of CLARK whose only request is of another kind: the row is found, nothing prints.
  void AddRequestOfAnotherKind() {
    add_doctor("CLARK", "Clark", "Carl");
    add_patient({.number = 4, .patient_id = "P-4", .last_name = "Other", .doctor = "CLARK"});
    add_result(40, {{.proc = kPotassium, .value = 6.2f, .flags = kHigh}});
    add_request({.patient = 4, .result = 40, .doctor = "CLARK", .kind = 2});
    add_index_entry(40, fixed_day() + 60);
  }

  // Another station removes the printer once the run has begun its scan (when the run stores
  // its settings): the confidentiality rules cannot be set up for a site that is gone.
  void RemovePrinterOnceScanning() {
    if (lab_.db().backend() == db::Backend::kPostgres) {
      const Status made = lab_.db().exec(
          "CREATE FUNCTION printer_goes() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
          " IF NEW.key = 'abnormal:parms' THEN DELETE FROM sites WHERE name = 'Main Lab Printer';"
          " END IF; RETURN NEW; END $$;"
          " CREATE TRIGGER printer_goes AFTER INSERT OR UPDATE ON info FOR EACH ROW"
          " EXECUTE FUNCTION printer_goes()");
      ASSERT_TRUE(made.is_ok()) << made.message();
      return;
    }
    for (const std::string when : {"INSERT", "UPDATE"}) {
      const Status made =
          lab_.db().exec("CREATE TRIGGER printer_goes_on_" + when + " AFTER " + when +
                         " ON info WHEN NEW.key = 'abnormal:parms'"
                         " BEGIN DELETE FROM sites WHERE name = 'Main Lab Printer'; END");
      ASSERT_TRUE(made.is_ok()) << made.message();
    }
  }

  // TEMP is a file: no report file can be made in it.
  void BlockTemp() {
    const fs::path temp = lab_.installation().temp_dir();
    fs::remove_all(temp);
    std::FILE* in_the_way = std::fopen(temp.c_str(), "w");
    ASSERT_NE(in_the_way, nullptr);
    std::fclose(in_the_way);
  }
};

TEST_P(ReportEnd, TheMessagesShownGiveTheExitStatus) {
  const EndCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  std::vector<std::string> args = {"--kind", "abnormal"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramRun run = report(args);
  EXPECT_EQ(MessagesSaid(run.err), c.messages) << said(run);
  EXPECT_EQ(run.exit_status, c.status) << said(run);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ReportEnd,
    ::testing::Values(
        EndCase{"shown on the display site", nullptr, {"--site", "Screen"}, {1, 14}, kShown},
        EndCase{
            "queued for a printer", nullptr, {"--site", "Main Lab Printer"}, {1, 14, 2}, kQueued},
        EndCase{"nothing matched",
                nullptr,
                {"--site", "Screen", "--from", "01/01/2027"},
                {1, 14, 15},
                kNothingFound},
        EndCase{"nothing printed",
                [](ReportEnd& t) { t.AddRequestOfAnotherKind(); },
                {"--site", "Screen", "--doctor", "CLARK"},
                {1, 14, 13},
                kNothingFound},
        EndCase{"a field refused", nullptr, {"--site", "Nowhere"}, {1, 8}, kInvalid},
        EndCase{"the confidentiality rules not set up",
                [](ReportEnd& t) { t.RemovePrinterOnceScanning(); },
                {"--site", "Main Lab Printer"},
                {1, 14, 8},
                kFailure},
        EndCase{"the report file not made",
                [](ReportEnd& t) { t.BlockTemp(); },
                {"--site", "Screen"},
                {1, 14, 6},
                kFailure}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return test_name(info.param.what); });

}  // namespace
}  // namespace zelko::testing
