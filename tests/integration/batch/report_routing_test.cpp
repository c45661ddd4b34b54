// `zelko report` takes the form's roads: a display site's report comes out as UTF-8 text on
// standard output or in --out FILE, a printer's is queued, nothing found is said; the exit
// status tells them apart, and the run stores the form's parameters as a run at the form does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/integration/batch/batch_report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Each test runs the program against the fixture's lab and follows the report to where it should
// have gone: standard output, the file given by --out, or a spool job with its file in TEMP. The
// exit status is checked alongside, and so is what must be absent, such as leftover files, jobs or
// output. Several tests damage TEMP or plant old files before the run, so the order of
// preparation, run and check matters within a test. The helpers below read files whole, split
// pages and mask clock times so that texts can be compared.
class ReportRouting : public BatchReportTest {
 protected:
  void SetUp() override { AddLab(); }
};

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// rather than throws.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at form feeds and always returns at least one page: "A\fB" gives "A" and "B", an empty
// text gives one empty page, and a form feed at the very end adds an empty last page. A count of
// two therefore means exactly one form feed.
std::vector<std::string> pages_of(const std::string& text) {
  std::vector<std::string> pages;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\f', start);
    pages.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pages;
    // Steps over the form feed. The new start may equal the text's length, which find and substr
    // both accept; the last page is then empty.
    start = end + 1;
  }
}

TEST_F(ReportRouting, DisplaySiteReportIsPlainUtf8TextWithAPagePerDoctor) {
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  ASSERT_EQ(run.exit_status, kShown) << said(run);

  // Lines end in line feeds, pages are separated by form feeds, and no control byte of the
  // report file is left.
  for (unsigned char c : run.out) {
    // The loop variable has to be unsigned: where char is signed, the bytes of a UTF-8 letter
    // would be negative and fail the comparison with 0x20.
    EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\f') << "control byte " << int{c};
  }
  EXPECT_THAT(run.out, Not(HasSubstr("\r")));
  // back() is undefined on an empty string, so this has to stop the test first.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');

  const std::vector<std::string> pages = pages_of(run.out);
  // Stops the test unless both pages exist, because they are indexed below.
  ASSERT_EQ(pages.size(), 2u) << run.out;
  EXPECT_THAT(pages[0], HasSubstr("Critical Results Report for Adams, Anne"));
  // Code page 437 comes out as UTF-8.
  EXPECT_THAT(pages[0], HasSubstr("M\xC3\xB6ller, Hans"));
  EXPECT_THAT(pages[0], HasSubstr("Hemoglobin"));
  EXPECT_THAT(pages[0], Not(HasSubstr("Potassium")));  // only high, not critical
  EXPECT_THAT(pages[1], HasSubstr("Critical Results Report for Baker, Bob"));
  EXPECT_THAT(pages[1], HasSubstr("Smith, Jane"));
  EXPECT_THAT(pages[1], HasSubstr("Potassium"));

  // The host's messages went to standard error, and the report file is gone from TEMP.
  EXPECT_THAT(run.err, HasSubstr("Checking the report form..."));
  EXPECT_THAT(run.err, HasSubstr("Form accepted; scanning results..."));
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(spool_jobs().empty());
}

// The abnormal kind includes the critical results: hemoglobin, which the critical report lists
// too, must still be there beside the potassium that report leaves out for Adams.
TEST_F(ReportRouting, AbnormalReportAddsTheResultsThatAreOnlyAbnormal) {
  const ProgramRun run = report({"--kind", "abnormal", "--site", "Screen"});
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Abnormal Results Report for Adams, Anne"));
  EXPECT_THAT(run.out, HasSubstr("Potassium"));
  EXPECT_THAT(run.out, HasSubstr("6.2"));
  EXPECT_THAT(run.out, HasSubstr("Hemoglobin"));
  EXPECT_THAT(run.out, HasSubstr("7.5"));
}

TEST_F(ReportRouting, TheRunLeavesTheFormsParametersAsARunAtTheFormDoes) {
  // Goes to a printer first, so that the stored destination can be compared with a known site
  // number.
  ASSERT_EQ(report({"--kind", "critical", "--site", "Main Lab Printer"}).exit_status, kQueued);
  // The kind is stored as a digit: "1" after a critical report, and "0" after the abnormal one
  // further down.
  EXPECT_EQ(lab_.info("abnormal:parms"), "1");
  char id[16];
  // The site number is stored in upper-case hexadecimal without a prefix; a site 26 would be
  // stored as "1A". Sixteen characters leave ample room for an int and its terminator.
  std::snprintf(id, sizeof id, "%X", printer_);
  // The destination is kept under the station's number, 1 here, and also under the plain name.
  EXPECT_EQ(lab_.info("abnormal_report 1"), id);
  EXPECT_EQ(lab_.info("abnormal_report"), id);

  ASSERT_EQ(report({"--kind", "abnormal", "--site", "Screen"}).exit_status, kShown);
  EXPECT_EQ(lab_.info("abnormal:parms"), "0");

  // Run as another station, it is that station's choice that is stored.
  ProgramOptions options;
  options.unset_env = {"ZELKO_INSTALL"};
  // The program is started directly because --station stands before the word report, among the
  // options that are not the report's own.
  const ProgramRun station =
      run_program(zelko_program(),
                  {"--install", lab_.root().string(), "--station", "7", "report", "--kind",
                   "critical", "--site", "Main Lab Printer"},
                  options);
  ASSERT_EQ(station.exit_status, kQueued) << said(station);
  // The suffix follows the station, so the choice made at station 7 has an entry apart from that
  // of station 1.
  EXPECT_EQ(lab_.info("abnormal_report 7"), id);
  // The job just queued is expected last; the first run of this test has already queued one.
  EXPECT_EQ(spool_jobs().back().station, 7);
}

TEST_F(ReportRouting, DatesLimitTheScanAndWithoutThemEveryEntryCounts) {
  // The form opens on today's date: the run clears it, so results of any day are found.
  const ProgramRun all = report({"--kind", "critical", "--site", "Screen"});
  ASSERT_EQ(all.exit_status, kShown) << said(all);
  EXPECT_THAT(all.out, HasSubstr("Smith, Jane"));
  EXPECT_THAT(all.out, HasSubstr("M\xC3\xB6ller, Hans"));

  // One day, both ends: the whole of that day, nothing of the month before.
  const ProgramRun day =
      report({"--kind", "critical", "--site", "Screen", "--from", kTestDay, "--to", kTestDay});
  ASSERT_EQ(day.exit_status, kShown) << said(day);
  // The day's result must survive although the upper limit is that same day, so the limit has to
  // include the day and not stop at its beginning.
  EXPECT_THAT(day.out, HasSubstr("M\xC3\xB6ller, Hans"));
  EXPECT_THAT(day.out, Not(HasSubstr("Smith, Jane")));
  EXPECT_THAT(day.out, HasSubstr("03/16/2026 to 03/16/2026"));

  // Only an upper limit.
  const ProgramRun until = report({"--kind", "critical", "--site", "Screen", "--to", kMonthBefore});
  ASSERT_EQ(until.exit_status, kShown) << said(until);
  EXPECT_THAT(until.out, HasSubstr("Smith, Jane"));
  EXPECT_THAT(until.out, Not(HasSubstr("M\xC3\xB6ller")));
}

TEST_F(ReportRouting, DoctorKeepsOnlyThatDoctorsSection) {
  // The code is typed in lower case and must still find the doctor. A single page shows that no
  // other doctor's section was begun.
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen", "--doctor", "baker"});
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_EQ(pages_of(run.out).size(), 1u) << run.out;
  EXPECT_THAT(run.out, HasSubstr("Critical Results Report for Baker, Bob"));
  EXPECT_THAT(run.out, Not(HasSubstr("Adams")));
}

TEST_F(ReportRouting, OutWritesTheSameTextToAFileOnlyItsOwnerMayRead) {
  // Serves as the reference text for the file written by the second run.
  const ProgramRun to_stdout = report({"--kind", "critical", "--site", "Screen"});
  ASSERT_EQ(to_stdout.exit_status, kShown) << said(to_stdout);

  const fs::path out = lab_.root() / "critical.txt";
  {
    // An old file stands in the way, so the run must replace its contents. The inner scope closes
    // the stream before the program starts. Under a usual umask this file is readable by others,
    // so the mode checked below cannot simply be inherited.
    std::ofstream old(out);
    old << "yesterday's report\n";
  }
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen", "--out", out.string()});
  ASSERT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_EQ(run.out, "");
  // The heading's time may differ by a minute between the two runs; the rest may not.
  auto without_time = [](std::string text) {
    for (size_t at = text.find("Time : "); at != std::string::npos;
         at = text.find("Time : ", at + 1)) {
      // "Time : " is 7 characters long and the clock after it 5, so "Time : 09:41" becomes "Time :
      // HH:MM". The length stays the same and the search goes on one character further.
      text.replace(at + 7, 5, "HH:MM");
    }
    return text;
  };
  EXPECT_EQ(without_time(read_text(out)), without_time(to_stdout.out));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing is left beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(lab_.root())) {
    // rfind with position 0 tests for a prefix, so a temporary file named after the target, such
    // as critical.txt.tmp, would be counted too.
    if (e.path().filename().string().rfind("critical.txt", 0) == 0) ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(temp_files().empty());
}

// The page's line with the program's clock, which the test cannot know to the minute.
std::string without_made_time(const std::string& text) {
  // Expects a two-digit year: "Made:    03/16/26 09:41 " is masked. A line in another shape stays
  // as it is, and the comparison with the expected page then fails.
  return std::regex_replace(text, std::regex("Made:    \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d "),
                            "Made:    MM/DD/YY HH:MM ");
}

TEST_F(ReportRouting, NothingMatchedReplacesOutWithAPageThatSaysSo) {
  const fs::path out = lab_.root() / "adams-week.txt";
  // Last week's text must not survive, or a reader would take it for the current report.
  std::ofstream(out) << "last week's report\n";
  // The lower limit lies after the lab's results, so nothing can match.
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen", "--doctor", "adams",
                                 "--from", "01/01/2027", "--out", out.string()});
  EXPECT_EQ(run.exit_status, kNothingFound) << said(run);
  // The page is compared whole, which fixes its wording, its blank lines and the form of the Dates
  // line when only a lower limit is given.
  EXPECT_EQ(without_made_time(read_text(out)),
            "Critical Results Report\n"
            "Test Laboratory\n"
            "\n"
            "Doctor:  Adams, Anne (ADAMS)\n"
            "Dates:   from 01/01/2027 on\n"
            "Made:    MM/DD/YY HH:MM by zelko report\n"
            "\n"
            "No result matched this report: there is nothing to report for this doctor and these "
            "dates.\n");
  EXPECT_THAT(run.err, HasSubstr("zelko report: no report was made: nothing matched; " +
                                 out.string() + " now says so\n"));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(temp_files().empty());

  // Quiet, from cron: the same page, nothing said.
  const ProgramRun quiet = report({"--quiet", "--kind", "abnormal", "--site", "Screen", "--from",
                                   "01/01/2027", "--to", "01/07/2027", "--out", out.string()});
  EXPECT_EQ(quiet.exit_status, kNothingFound) << said(quiet);
  EXPECT_EQ(quiet.err, "");
  const std::string page = read_text(out);
  EXPECT_THAT(page, StartsWith("Abnormal Results Report\n"));
  EXPECT_THAT(page, HasSubstr("\nDoctor:  every doctor and location\n"
                              "Dates:   01/01/2027 to 01/07/2027\n"));
  // With an upper limit alone, the Dates line takes its third form.
  const ProgramRun until = report(
      {"--kind", "abnormal", "--site", "Screen", "--to", "01/01/2020", "--out", out.string()});
  EXPECT_EQ(until.exit_status, kNothingFound) << said(until);
  EXPECT_THAT(read_text(out), HasSubstr("\nDates:   up to 01/01/2020\n"));
}

TEST_F(ReportRouting, AReportNotMadeLeavesOutAsItWasAndSaysSo) {
  const fs::path out = lab_.root() / "critical.txt";
  const std::string before = "yesterday's report\n";
  const fs::path temp = lab_.installation().temp_dir();
  // The fault is carried out just before the run of its case and is not undone afterwards, so a
  // case that breaks TEMP has to come last.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::function<void()> fault;
  };
  const std::vector<Case> cases = {
      {"an option refused", {"--doctor", "NOBODY"}, kInvalid, [] {}},
      {"no report file can be made",
       {},
       kFailure,
       [&] {
         // Puts a regular file where the directory was. Creating a file beneath it then fails
         // whatever rights the user has, which removing write permission would not ensure for
         // root.
         fs::remove_all(temp);
         std::ofstream(temp) << "in the way\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so each starts from the same old report.
    std::ofstream(out) << before;
    c.fault();
    std::vector<std::string> args = {"--quiet", "--kind", "critical",  "--site",
                                     "Screen",  "--out",  out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = report(args);
    EXPECT_EQ(run.exit_status, c.status) << said(run);
    EXPECT_EQ(read_text(out), before);
    // The line must appear in spite of --quiet, because the file still holds an older report and
    // its reader has to know.
    EXPECT_THAT(run.err, HasSubstr("zelko report: --out " + out.string() +
                                   " was not replaced; it holds what it held before\n"));
  }
}

TEST_F(ReportRouting, OutWritesIntoPipesAndDevicesAsTheyAre) {
  // A FIFO with a reader: the report goes through it, and it stays a FIFO.
  const fs::path fifo = lab_.root() / "report.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened as well, so the reader has to run in a
  // thread of its own while the program writes.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    // read returns 0 once the writers have closed the FIFO, and a negative value on error; both
    // end the loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  });
  const ProgramRun piped =
      report({"--kind", "critical", "--site", "Screen", "--out", fifo.string()});
  // Should the run not have opened it, the reader is let go.
  ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  // The thread fills `received`, so it must have ended before the text is read. No assertion that
  // returns may stand between the thread's start and this line: destroying a thread that is still
  // joinable ends the whole test program.
  reader.join();
  EXPECT_EQ(piped.exit_status, kShown) << said(piped);
  EXPECT_THAT(received, HasSubstr("Critical Results Report for Baker, Bob"));
  // Renaming a finished file over the name would have left a regular file here.
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A device is written to, not replaced.
  const ProgramRun null = report({"--kind", "critical", "--site", "Screen", "--out", "/dev/null"});
  EXPECT_EQ(null.exit_status, kShown) << said(null);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // /dev/stdout is standard output, as without --out.
  const ProgramRun out = report({"--kind", "critical", "--site", "Screen", "--out", "/dev/stdout"});
  EXPECT_EQ(out.exit_status, kShown) << said(out);
  EXPECT_THAT(out.out, HasSubstr("Critical Results Report for Baker, Bob"));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(ReportRouting, OutThroughALinkReplacesTheFileItLeadsTo) {
  const fs::path file = lab_.root() / "reports" / "critical.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "old\n";
  const fs::path link = lab_.root() / "latest.txt";
  // The link leads into another directory, so the program has to work on the file the link names,
  // not on the link's own name.
  fs::create_symlink(file, link);
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen", "--out", link.string()});
  EXPECT_EQ(run.exit_status, kShown) << said(run);
  // Replacing the link itself would leave an ordinary file here and the old text in the file it
  // led to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_THAT(read_text(file), HasSubstr("Critical Results Report for Baker, Bob"));
}

TEST_F(ReportRouting, OutRefusesDirectoriesAndLinksThatLeadNowhere) {
  const fs::path dir = lab_.root() / "reports";
  fs::create_directories(dir);
  fs::create_symlink(dir, lab_.root() / "to-reports");
  // gone.txt is not created, so this link leads nowhere.
  fs::create_symlink(lab_.root() / "gone.txt", lab_.root() / "dangling");
  struct Case {
    fs::path out;
    std::string says;
  };
  // Each message must say what the name turned out to be; for a link it must also give the place
  // it leads to.
  for (const Case& c : {
           Case{dir, "--out: " + dir.string() + " is a directory; name a file in it"},
           Case{lab_.root() / "to-reports", "--out: " + (lab_.root() / "to-reports").string() +
                                                " is a link to the directory " + dir.string() +
                                                "; name a file in it"},
           Case{lab_.root() / "dangling",
                "--out: " + (lab_.root() / "dangling").string() + " is a link to " +
                    (lab_.root() / "gone.txt").string() + ", which does not exist"},
       }) {
    const ProgramRun run =
        report({"--kind", "critical", "--site", "Screen", "--out", c.out.string()});
    EXPECT_EQ(run.exit_status, kInvalid) << said(run);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_TRUE(temp_files().empty());
  }
  // The directory must still be there, and empty: no report and no temporary file may have been
  // put in it.
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ReportRouting, PrinterSiteQueuesAJobAndLeavesTheFileForTheSpooler) {
  const ProgramRun run = report({"--kind", "critical", "--site", "Main Lab Printer"});
  ASSERT_EQ(run.exit_status, kQueued) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Report queued for the printer or FAX"));

  const std::vector<spool::SpoolJob> jobs = spool_jobs();
  // The first job is read below, so exactly one must exist.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].site, printer_);
  EXPECT_EQ(jobs[0].title, "Critical Results Report");
  EXPECT_EQ(jobs[0].state, spool::JobState::kQueued);
  EXPECT_THAT(run.err, HasSubstr("as spool job " + std::to_string(jobs[0].id)));
  // Unlike a display report, the file has to stay in TEMP, because the spooler reads it later from
  // the path stored in the job.
  ASSERT_EQ(temp_files().size(), 1u);
  EXPECT_EQ(temp_files()[0], fs::path(jobs[0].path));
  EXPECT_THAT(read_text(jobs[0].path), HasSubstr("Smith, Jane"));
}

TEST_F(ReportRouting, NothingFoundIsSaidAndLeavesNothingBehind) {
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen", "--from", "01/01/2027"});
  EXPECT_EQ(run.exit_status, kNothingFound) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("No results matched the report"));
  EXPECT_TRUE(temp_files().empty());

  // Baker's critical result is Smith's, from the month before, so the lower limit leaves nothing
  // to print. For a printer this must mean no job at all, not a job with an empty report.
  const ProgramRun printer = report({"--kind", "critical", "--site", "Main Lab Printer", "--doctor",
                                     "BAKER", "--from", kTestDay});
  EXPECT_EQ(printer.exit_status, kNothingFound) << said(printer);
  EXPECT_TRUE(spool_jobs().empty());
}

TEST_F(ReportRouting, QuietSaysNothingUnlessSomethingWentWrong) {
  // `says` tells whether standard error must hold a message or be empty.
  struct Case {
    std::vector<std::string> args;
    int status;
    bool says;
  };
  for (const Case& c : {
           Case{{"--site", "Screen"}, kShown, false},
           Case{{"--site", "Main Lab Printer"}, kQueued, false},
           Case{{"--site", "Screen", "--from", "01/01/2027"}, kNothingFound, false},
           Case{{"--site", "Nowhere"}, kInvalid, true},
       }) {
    // --quiet comes first and the row's own options follow, so the rows differ only in the site
    // and the dates.
    std::vector<std::string> args = {"--quiet", "--kind", "critical"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = report(args);
    EXPECT_EQ(run.exit_status, c.status) << said(run);
    if (c.says) {
      EXPECT_THAT(run.err, HasSubstr("Invalid entry; please correct the field"));
      EXPECT_THAT(run.err, HasSubstr("--site: no site is named \"Nowhere\""));
    } else {
      // The second argument is the site's name, which tells the rows apart when this fails.
      EXPECT_EQ(run.err, "") << c.args[1];
    }
  }
  // The error log's entries are always said.
  const fs::path temp = lab_.installation().temp_dir();
  // Done after the loop, since the rows above need a working TEMP.
  fs::remove_all(temp);
  { std::ofstream(temp) << "in the way\n"; }
  const ProgramRun failed = report({"--quiet", "--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(failed.exit_status, kFailure);
  EXPECT_THAT(failed.err, HasSubstr("The report could not be created or sent"));
  EXPECT_THAT(failed.err, HasSubstr("unique filename"));
}

TEST_F(ReportRouting, AResultThatCannotBeFilteredIsSkippedAndTheRestIsShown) {
  // Procedure 99 is in no catalogue: the confidentiality filter cannot judge that result.
  add_reported_result(2, fixed_day(), {{.proc = 99, .value = 1.0f, .flags = kPanicHigh}});
  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  // One result that cannot be judged does not fail the run: the status stays kShown and the others
  // are printed, while the complaint goes to standard error.
  EXPECT_EQ(run.exit_status, kShown) << said(run);
  EXPECT_THAT(run.out, HasSubstr("Smith, Jane"));
  EXPECT_THAT(run.err, HasSubstr("Invalid entry; please correct the field"));
  EXPECT_THAT(run.err, HasSubstr("the error log says: error 85F5E100"));
  EXPECT_THAT(run.err, Not(HasSubstr("--")));  // no option is blamed
}

TEST_F(ReportRouting, AReportFileThatCannotBeMadeIsAFailureWithTheErrorLogsWord) {
  // TEMP is a file: no report file can be created in it.
  const fs::path temp = lab_.installation().temp_dir();
  fs::remove_all(temp);
  { std::ofstream(temp) << "in the way\n"; }

  const ProgramRun run = report({"--kind", "critical", "--site", "Screen"});
  EXPECT_EQ(run.exit_status, kFailure) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("The report could not be created or sent"));
  // Gives only the first six digits of the code, so the last two may vary.
  EXPECT_THAT(run.err, HasSubstr("the error log says: error 85F5E1"));
  EXPECT_THAT(run.err, HasSubstr("unique filename"));
}

}  // namespace
}  // namespace zelko::testing
