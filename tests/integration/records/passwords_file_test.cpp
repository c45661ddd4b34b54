// The technologist passwords file as the module borrows it: opening by the data path, reading
// by tech_code and by sign-on name with the password checked against its hash, and never a
// password handed back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/db/database.h"
#include "host/db/installation.h"
#include "host/services/error_log.h"
#include "host/services/padded_text.h"
#include "host/services/signon_guard.h"
#include "host/services/technologists.h"
#include "platform/host_core.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::services::padded;
using zelko::services::Technologist;
using zelko::testing::ScratchInstallation;

// The 38-byte sign-on key as the popup builds it: name and password, blank-padded.
struct SignonKey {
  char bytes[38];
  // Blanks go in first, so a short name or password is padded without further work, and there is
  // no NUL anywhere. For "ann" and "secret" bytes 0-2 hold the name, 3-29 are blank, 30-35 hold
  // the password and 36-37 are blank. Longer text is cut at 30 and 8 bytes.
  SignonKey(const std::string& name, const std::string& password) {
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 30));
    std::memcpy(bytes + 30, password.data(), std::min<size_t>(password.size(), 8));
  }
};

// Each test starts with two technologists, the file opened once and the record bound as the buffer
// that reads fill. Tests then go through passwds_call, whose last argument picks the key: 0 for
// the 38-byte sign-on key, 1 for the four-byte tech_code.
class PasswordsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Technologist ann{"AN", "ann", "Ann Archer", RIGHT_CONFIDENTIAL, 3};
    Technologist bob{"BOB1", "bob the builder", "Bob Baker", RIGHT_DOS_SHELL, 12};
    ASSERT_TRUE(zelko::services::add_technologist(install.db(), ann, "secret"));
    ASSERT_TRUE(zelko::services::add_technologist(install.db(), bob, "12345678"));
    // The directory to open travels in the key argument, which is not const, hence the cast.
    ASSERT_EQ(passwds_call(RM_OPEN, const_cast<char*>(host_data_path()), 0), RM_OK);
    passwds_bind(&record);
  }
  // The record is a member of the fixture, so it is unbound here, before it is destroyed;
  // otherwise the module would keep a pointer to a dead buffer.
  void TearDown() override {
    passwds_call(RM_CLOSE, nullptr, 0);
    passwds_bind(nullptr);
  }

  ScratchInstallation install;
  TechPasswordRecord record{};
};

TEST_F(PasswordsFile, RightPasswordGivesTheRecordWithABlankPassword) {
  // With every byte set to 0xAA, a field that the call leaves alone cannot pass by chance. On a
  // zeroed record the check of reserved_46 would prove nothing.
  std::memset(&record, 0xAA, sizeof record);
  SignonKey key("bob the builder", "12345678");
  ASSERT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_OK);
  EXPECT_EQ(std::string(record.signon_name, 30), padded("bob the builder", 30));
  EXPECT_EQ(std::string(record.signon_password, 8), "        ");
  EXPECT_EQ(std::string(record.tech_code, 4), "BOB1");
  // The unary plus makes a promoted copy, so EXPECT_EQ binds its reference to a temporary and not
  // to the field inside the record.
  EXPECT_EQ(+record.rights, RIGHT_DOS_SHELL);
  EXPECT_EQ(record.reserved_46, 0);
  EXPECT_EQ(+record.library_number, 12);
  EXPECT_EQ(std::string(key.bytes, 38), padded("bob the builder", 38))
      << "the key buffer keeps the name and loses the typed password";
}

TEST_F(PasswordsFile, WrongPasswordOrNameFails) {
  struct Case {
    const char* name;
    const char* password;
  };
  // The misses differ in one respect each: letter case, one character too many, an unknown name,
  // an entirely blank key, and a leading blank, which counts as part of the password although
  // trailing blanks are mere padding.
  for (const Case& c : {Case{"ann", "secreT"}, Case{"ann", "secret1"}, Case{"nobody", "secret"},
                        Case{"", ""}, Case{"ann", " secret"}}) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    std::memset(&record, 0xAA, sizeof record);
    SignonKey key(c.name, c.password);
    // A miss must leave all 38 bytes as they were, the typed password included, whereas a match
    // blanks the password part.
    SignonKey before = key;
    EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_NOT_FOUND);
    EXPECT_EQ(std::memcmp(key.bytes, before.bytes, sizeof key.bytes), 0);
    // Where char is signed, the byte 0xAA reads as -86 and would not equal 170; the cast avoids
    // that.
    EXPECT_EQ(static_cast<uint8_t>(record.signon_name[0]), 0xAA) << "nothing is read";
  }
  // Three of the misses above were against this name, so this try may be slowed, but it is not
  // refused.
  SignonKey key("ann", "secret");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_OK);
  EXPECT_EQ(+record.library_number, 3);
}

// A sign-on check the database cannot answer is no wrong password: it is an error of the file,
// and nothing is counted against the name.
TEST_F(PasswordsFile, ACheckTheDatabaseCannotAnswerIsAnErrorNotAWrongPassword) {
  for (zelko::StatusKind kind :
       {zelko::StatusKind::kIoError, zelko::StatusKind::kBusy, zelko::StatusKind::kCorrupt}) {
    SCOPED_TRACE(std::string(zelko::kind_name(kind)));
    // The fault is picked by a piece of the SQL text, so it depends on the wording of the query
    // that fetches the hash. The check that one fault fired catches a reworded query, which would
    // otherwise let the sign-on succeed.
    zelko::db::arm_fault({.sql_contains = "password_hash FROM technologists", .kind = kind});
    SignonKey key("ann", "secret");
    EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_IO_ERROR);
    EXPECT_EQ(zelko::db::faults_fired(), 1u);
    zelko::db::disarm_faults();
  }
  // The loop made three tries, and three counted failures are enough to make the next one wait. A
  // wait of 0 therefore shows that none of them was counted.
  EXPECT_EQ(zelko::services::signon_wait(install.db(), "ann"), 0u);
  EXPECT_TRUE(zelko::services::read_error_log(10).empty()) << "no failed sign-on is logged";
  SignonKey key("ann", "secret");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_OK);
}

TEST_F(PasswordsFile, TheNameIsTypedInAnyCaseThePasswordNot) {
  // The stored name starts with a byte above 0x7F, so matching without regard to case has to work
  // beyond ASCII. The hex escape ends at the m, which is no hex digit.
  ASSERT_TRUE(zelko::services::add_technologist(install.db(), {"EM", "\x90mile", "", 0, 4}, "Pw"));
  struct Case {
    const char* name;
    const char* password;
    int32_t status;
    const char* stored;
  };
  for (const Case& c :
       {Case{"ANN", "secret", RM_OK, "ann"}, Case{"aNn", "secret", RM_OK, "ann"},
        Case{"BOB THE BUILDER", "12345678", RM_OK, "bob the builder"},
        Case{"\x82MILE", "Pw", RM_OK, "\x90mile"},  // \x82 is \x90 in capitals
        Case{"ANN", "SECRET", RM_NOT_FOUND, ""}, Case{"emile", "Pw", RM_NOT_FOUND, ""},
        Case{"\x90mile", "pw", RM_NOT_FOUND, ""}}) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    SignonKey key(c.name, c.password);
    ASSERT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), c.status);
    // After a miss the record still holds what an earlier case read, so there is nothing to
    // compare.
    if (c.status != RM_OK) continue;
    EXPECT_EQ(std::string(record.signon_name, 30), padded(c.stored, 30));
    EXPECT_EQ(std::string(key.bytes, 38), padded(c.stored, 38)) << "the stored name comes back";
  }
}

// Every try through key 0 is a sign-on as a person makes it: counted, logged when it fails,
// slowed after three failures in a row.
TEST_F(PasswordsFile, FailedTriesAreLoggedAndSlowed) {
  const uint32_t start = zelko::core::clock_from_civil(2026, 3, 16, 10, 0, 0);
  // The fake clock stands still except for the waits, so each delay can be read off as exact
  // seconds. It is shared by the whole process and must be reset below; only EXPECT checks lie
  // between, so a failed one cannot skip the reset.
  zelko::core::set_fake_clock(start);
  for (int i = 0; i < 4; ++i) {
    SignonKey key("ANN", "guess-1");
    EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_NOT_FOUND);
  }
  EXPECT_EQ(zelko::core::clock_now(), start + 1) << "the fourth try waited a second";
  // The name is now in small letters, yet the row of failures made as "ANN" still slows it. The
  // waits add up: one second before the fourth try and two before this one give start + 3.
  SignonKey right("ann", "secret");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, right.bytes, 0), RM_OK);
  EXPECT_EQ(zelko::core::clock_now(), start + 3) << "and the fifth two";
  SignonKey again("ann", "guess-2");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, again.bytes, 0), RM_NOT_FOUND);
  EXPECT_EQ(zelko::core::clock_now(), start + 3) << "the success ended the row";
  zelko::core::set_fake_clock(std::nullopt);

  std::vector<std::string> texts;
  for (const zelko::services::ErrorLogEntry& e : zelko::services::read_error_log(100)) {
    EXPECT_EQ(e.source, "SIGNON");
    EXPECT_EQ(e.code, 0x8000753Bu);
    EXPECT_EQ(e.text.find("guess"), std::string::npos) << "no password is logged";
    // The log is read newest first; inserting at the front puts the texts back in the order of the
    // tries.
    texts.insert(texts.begin(), e.text);
  }
  // Six tries leave five entries, since the success logs nothing. The name appears as it was
  // typed, and the last entry carries no count because the success started a new row.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Failed sign-on as \"ANN\" at station 1",
                       "Failed sign-on as \"ANN\" at station 1 (2 in a row)",
                       "Failed sign-on as \"ANN\" at station 1 (3 in a row)",
                       "Failed sign-on as \"ANN\" at station 1 (4 in a row)",
                       "Failed sign-on as \"ann\" at station 1",
                   }));
}

TEST_F(PasswordsFile, ByTechCode) {
  // A tech_code is four bytes, blank-padded and without a NUL, so each comparison gives the
  // length.
  char code[4] = {'A', 'N', ' ', ' '};
  ASSERT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_OK);
  EXPECT_EQ(std::string(record.signon_name, 30), padded("ann", 30));
  EXPECT_EQ(std::string(record.signon_password, 8), "        ");
  EXPECT_EQ(+record.rights, RIGHT_CONFIDENTIAL);
  std::memcpy(code, "ZZ  ", 4);
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_NOT_FOUND);

  // Four blanks sort before both codes, so the search for greater or equal lands on the first.
  // Each read writes the code it found back into the key buffer, which shows where the walk
  // stands.
  std::memcpy(code, "    ", 4);
  ASSERT_EQ(passwds_call(RM_GET_GE, code, 1), RM_OK);
  EXPECT_EQ(std::string(code, 4), "AN  ");
  ASSERT_EQ(passwds_call(RM_GET_NEXT, code, 1), RM_OK);
  EXPECT_EQ(std::string(code, 4), "BOB1");
  EXPECT_EQ(passwds_call(RM_GET_NEXT, code, 1), RM_END_OF_FILE);
}

TEST_F(PasswordsFile, SignonKeyCanOnlyBeMatched) {
  SignonKey key("ann", "secret");
  // Even a right name and password are refused here: key 0 gives no ordered access, neither from a
  // starting value nor by stepping on from a match.
  EXPECT_EQ(passwds_call(RM_GET_GE, key.bytes, 0), RM_BAD_OPERATION);
  ASSERT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_OK);
  EXPECT_EQ(passwds_call(RM_GET_NEXT, key.bytes, 0), RM_BAD_OPERATION);
  // Left unset on purpose, because the next read goes by the position and not by the buffer. The
  // match through key 0 stood on AN, so key 1 goes on to BOB1.
  char code[4];
  ASSERT_EQ(passwds_call(RM_GET_NEXT, code, 1), RM_OK) << "the position is the record found";
  EXPECT_EQ(std::string(code, 4), "BOB1");
}

TEST_F(PasswordsFile, OpenAndCloseAreCounted) {
  char code[4] = {'A', 'N', ' ', ' '};
  // The module's self-opening mode while the host holds the file open.
  std::string data = host_data_path();
  // SetUp's opening makes this the second. The two closes that follow bring the count to 1, where
  // reads still work, and then to 0, where reads and a further close report RM_NOT_OPEN.
  ASSERT_EQ(passwds_call(RM_OPEN, data.data(), 0), RM_OK);
  ASSERT_EQ(passwds_call(RM_CLOSE, nullptr, 0), RM_OK);
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_OK) << "the host's opening still holds";
  ASSERT_EQ(passwds_call(RM_CLOSE, nullptr, 0), RM_OK);
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_NOT_OPEN);
  EXPECT_EQ(passwds_call(RM_CLOSE, nullptr, 0), RM_NOT_OPEN);

  // The data path may come without its separator; any other directory is refused.
  std::string without = data.substr(0, data.size() - 1);
  // This opening stays, so the two refusals below happen with the file open, and TearDown has one
  // to close.
  EXPECT_EQ(passwds_call(RM_OPEN, without.data(), 0), RM_OK);
  std::string other = install.root().string() + "/";
  EXPECT_EQ(passwds_call(RM_OPEN, other.data(), 0), RM_NOT_FOUND);
  EXPECT_EQ(passwds_call(RM_OPEN, nullptr, 0), RM_BAD_KEY);
}

TEST_F(PasswordsFile, BoundTellsTheBufferForBorrowing) {
  void* bound = nullptr;
  // The way to borrow the file: ask which buffer is bound, bind another, read, and bind the first
  // one again.
  passwds_bound(&bound);
  EXPECT_EQ(bound, &record);
  TechPasswordRecord mine{};
  passwds_bind(&mine);
  char code[4] = {'A', 'N', ' ', ' '};
  ASSERT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_OK);
  // The borrowed buffer is a local variable, so the host's is bound again before that one goes out
  // of scope.
  passwds_bind(bound);
  EXPECT_EQ(std::string(mine.tech_code, 4), "AN  ");
  EXPECT_EQ(record.tech_code[0], 0) << "the host's buffer was not written while lent";
}

TEST_F(PasswordsFile, ChangedPasswordTakesEffect) {
  // The password changes while the file is open, and both sign-ons below go through that same
  // opening, so the hash in force has to be the one they meet.
  ASSERT_TRUE(zelko::services::change_password(install.db(), "AN", "newpass"));
  SignonKey old_key("ann", "secret");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, old_key.bytes, 0), RM_NOT_FOUND);
  SignonKey new_key("ann", "newpass");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, new_key.bytes, 0), RM_OK);
}

TEST_F(PasswordsFile, TechnologistAddedDuringAnOpenWalkCanSignOn) {
  // A walk of the index that the report left open.
  ASSERT_TRUE(install.db().exec(
      "INSERT INTO result_index (index_kind, result_number, index_state, index_date)"
      " VALUES (2, 1, 2, 100), (2, 2, 2, 200)"));
  ResultIndexRecord entry{};
  result_index_bind(&entry);
  // The zero bytes make this key sort before both rows just inserted, so the search stops at the
  // first and the walk stays open with the second still to come.
  unsigned char key2[6] = {2, 2, 0, 0, 0, 0};
  ASSERT_EQ(result_index_call(RM_GET_GE, key2, 2), RM_OK);

  // The technologist is added over a second connection, so the sign-on passes only if it sees a
  // commit made elsewhere after the walk began.
  auto admin = install.db().open_another();
  ASSERT_TRUE(admin);
  ASSERT_TRUE(zelko::services::add_technologist(**admin, {"CY", "cy", "Cy Clark", 0, 1}, "pass"));
  SignonKey key("cy", "pass");
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, key.bytes, 0), RM_OK);
  ASSERT_EQ(result_index_call(RM_GET_NEXT, key2, 2), RM_OK) << "the walk goes on";
  EXPECT_EQ(+entry.result_number, 2u);
  result_index_bind(nullptr);
}

TEST_F(PasswordsFile, NoPasswordIsStoredInClear) {
  auto stmt = install.db().prepare("SELECT password_hash FROM technologists ORDER BY tech_code");
  ASSERT_TRUE(stmt);
  int rows = 0;
  while (stmt->step()) {
    const std::string hash(stmt->column_text(0));
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("secret"), std::string::npos);
    EXPECT_EQ(hash.find("12345678"), std::string::npos);
    ++rows;
  }
  // Without this count the test would pass on an empty result, with no hash looked at.
  EXPECT_EQ(rows, 2);
}

}  // namespace
