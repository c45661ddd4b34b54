// The information store: setting texts, their length limit, and file name stems that stay
// unique across the stations of an installation and across restarts.
#include "platform/info_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/core/idle.h"
#include "platform/host_core.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::testing::ScratchInstallation;

std::string get(const char* key) {
  char buffer[INFO_VALUE_SIZE + 8];
  std::memset(buffer, 'X', sizeof buffer);
  if (info_get(key, buffer) != 0) return "<missing>";
  return buffer;
}

TEST(InfoStore, PutGetReplace) {
  ScratchInstallation install;
  EXPECT_EQ(get("abnormal:parms"), "<missing>");
  ASSERT_EQ(info_put("abnormal:parms", "1"), 0);
  EXPECT_EQ(get("abnormal:parms"), "1");
  ASSERT_EQ(info_put("abnormal:parms", "0"), 0);
  EXPECT_EQ(get("abnormal:parms"), "0");
  ASSERT_EQ(info_put("abnormal_report 7", "1A2"), 0);
  ASSERT_EQ(info_put("abnormal_report", "FF"), 0);
  EXPECT_EQ(get("abnormal_report 7"), "1A2");
  EXPECT_EQ(get("abnormal_report"), "FF");
  EXPECT_EQ(get("abnormal_report 8"), "<missing>");
  ASSERT_EQ(info_put("empty", ""), 0);
  EXPECT_EQ(get("empty"), "");

  char buffer[INFO_VALUE_SIZE];
  std::strcpy(buffer, "kept");
  EXPECT_NE(info_get("nothing here", buffer), 0);
  EXPECT_STREQ(buffer, "kept") << "a missing key leaves the buffer alone";
}

TEST(InfoStore, ValuesAreAtMost79Characters) {
  ScratchInstallation install;
  const std::string longest(79, 'v');
  ASSERT_EQ(info_put("AbFlagText", longest.c_str()), 0);
  char buffer[INFO_VALUE_SIZE + 8];
  std::memset(buffer, 'X', sizeof buffer);
  ASSERT_EQ(info_get("AbFlagText", buffer), 0);
  EXPECT_EQ(std::string(buffer), longest);
  EXPECT_EQ(buffer[80], 'X');

  // A longer value would not read back whole, so it is refused and the old one stays.
  const std::string too_long(80, 'w');
  EXPECT_NE(info_put("AbFlagText", too_long.c_str()), 0);
  EXPECT_EQ(get("AbFlagText"), longest);

  // A longer value stored by other means is cut to fit the reader's 80 bytes.
  auto stmt = install.db().prepare("INSERT INTO info (key, value) VALUES ('wide', ?1)");
  ASSERT_TRUE(stmt);
  stmt->bind(1, std::string(200, 'z'));
  ASSERT_TRUE(stmt->run());
  std::memset(buffer, 'X', sizeof buffer);
  ASSERT_EQ(info_get("wide", buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(79, 'z'));
  EXPECT_EQ(buffer[80], 'X');
}

// A report run reads its settings as it reads the records: as they were when it first read them,
// until the station waits for a key or the module ends; its own writes it sees at once.
TEST(InfoStore, ARunSeesTheValuesItFirstRead) {
  ScratchInstallation install;
  ASSERT_EQ(info_put("AbFlagText", "-ABC"), 0);
  auto other = install.db().open_another();
  ASSERT_TRUE(other);
  auto store = [&](const char* key, const char* value) {
    auto s = (*other)->prepare(
        "INSERT INTO info (key, value) VALUES (?1, ?2)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    ASSERT_TRUE(s);
    s->bind(1, key).bind(2, value);
    ASSERT_TRUE(s->run());
  };
  auto begin_run = [] {
    // The run's first record read opens the snapshot, whatever it finds.
    static PatientRecord patient;
    patient_bind(&patient);
    uint32_t number = 1;
    ASSERT_EQ(patient_call(RM_GET_EQUAL, &number, 4), RM_NOT_FOUND);
  };

  store("AbFlagText", "-XYZ");
  EXPECT_EQ(get("AbFlagText"), "-XYZ") << "outside a run every read is the store's";
  begin_run();
  EXPECT_EQ(get("AbFlagText"), "-XYZ");
  EXPECT_EQ(get("not yet"), "<missing>");
  store("AbFlagText", "-NEW");  // another station, during the run
  store("not yet", "here");
  EXPECT_EQ(get("AbFlagText"), "-XYZ");
  EXPECT_EQ(get("not yet"), "<missing>");
  ASSERT_EQ(info_put("not yet", "mine"), 0);
  EXPECT_EQ(get("not yet"), "mine") << "this process's own write";

  zelko::core::run_idle_hooks();  // the station waits for a key: the next run reads afresh
  EXPECT_EQ(get("AbFlagText"), "-NEW");
  begin_run();
  EXPECT_EQ(get("AbFlagText"), "-NEW");
  store("AbFlagText", "-END");
  EXPECT_EQ(get("AbFlagText"), "-NEW");
  EXPECT_EQ(host_end_module(), 0);
  EXPECT_EQ(get("AbFlagText"), "-END") << "the module's end ends the run";
}

TEST(InfoStore, BadArgumentsAreRefused) {
  ScratchInstallation install;
  char buffer[INFO_VALUE_SIZE];
  EXPECT_NE(info_put(nullptr, "x"), 0);
  EXPECT_NE(info_put("k", nullptr), 0);
  EXPECT_NE(info_put("", "x"), 0);
  EXPECT_NE(info_put(std::string(256, 'k').c_str(), "x"), 0);
  EXPECT_NE(info_get(nullptr, buffer), 0);
  EXPECT_NE(info_get("k", nullptr), 0);
  EXPECT_NE(info_unique_name(nullptr), 0);
  // Text that looks like SQL is only ever a value.
  ASSERT_EQ(info_put("k'); DROP TABLE info; --", "v'"), 0);
  EXPECT_EQ(get("k'); DROP TABLE info; --"), "v'");
}

TEST(InfoStore, SharedByTheStationsAndKeptAcrossRestarts) {
  ScratchInstallation install;
  ASSERT_EQ(info_put("default_site:", "2F"), 0);
  install.open(4);
  EXPECT_EQ(get("default_site:"), "2F");
  zelko::db::set_current_installation(nullptr);
  EXPECT_NE(info_put("default_site:", "30"), 0);
  EXPECT_EQ(get("default_site:"), "<missing>");
}

std::vector<std::string> unique_names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    if (info_unique_name(buffer) != 0) return names;
    names.emplace_back(buffer);
  }
  return names;
}

TEST(InfoStore, UniqueNamesLookRight) {
  ScratchInstallation install("[station]\nnumber = 42\n");
  const auto names = unique_names(40);
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(names[0], "Z00421");
  EXPECT_EQ(names[8], "Z00429");
  EXPECT_EQ(names[9], "Z0042A");
  EXPECT_EQ(names[35], "Z004210");
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 11u);
    EXPECT_EQ(name.find_first_not_of("Z0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  }
}

TEST(InfoStore, UniqueNamesStayUniqueAcrossStationsAndRestarts) {
  ScratchInstallation install;
  std::set<std::string> seen;
  for (const std::string& name : unique_names(25)) seen.insert(name);
  install.open();  // a restart of the same station
  for (const std::string& name : unique_names(25)) seen.insert(name);
  ASSERT_EQ(seen.size(), 50u);

  // Two stations of the installation, as two processes with their own connections, both
  // taking names at the same time.
  zelko::db::set_current_installation(nullptr);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    install.open(2);
    std::string out;
    for (const std::string& name : unique_names(200)) out += name + "\n";
    const ssize_t written = write(pipe_fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(pipe_fds[1]);
  install.open(1);
  const auto mine = unique_names(200);
  std::string theirs;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) theirs.append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(mine.size(), 200u);
  for (const std::string& name : mine) {
    EXPECT_EQ(name.rfind("Z0001", 0), 0u) << name;
    seen.insert(name);
  }
  size_t start = 0, from_child = 0;
  for (size_t end; (end = theirs.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string name = theirs.substr(start, end - start);
    EXPECT_EQ(name.rfind("Z0002", 0), 0u) << name;
    seen.insert(name);
    ++from_child;
  }
  EXPECT_EQ(from_child, 200u);
  EXPECT_EQ(seen.size(), 450u) << "every stem taken by either station is unique";
}

}  // namespace
