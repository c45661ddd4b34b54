// The technologists' admin API: adding, finding, listing, changing passwords, removing, the
// errors that say what is wrong, and the Argon2id hashes behind the sign-on check.
#include "host/services/technologists.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_installation.h"

namespace {

using zelko::services::add_technologist;
using zelko::services::check_signon;
using zelko::services::find_technologist;
using zelko::services::list_technologists;
using zelko::services::Technologist;
using zelko::testing::ScratchInstallation;

// Stores technologists in the database of a scratch installation and checks what the service
// functions return when those records are read, refused, changed or removed. GoogleTest builds a
// new fixture object for each test, so a test starts with a new installation and its own copies of
// ann and bob, and adds what it needs before it looks anything up. Results are tested as booleans,
// with is_not_found() telling an absent technologist or refused sign-on apart from a real error.
// The hashing tests work on password texts directly and need no stored technologist.
class Technologists : public ::testing::Test {
 protected:
  ScratchInstallation install;
  // The code is shorter than the four characters allowed, which lets a test look it up with
  // padding.
  Technologist ann{"AN", "ann", "Ann Archer", RIGHT_CONFIDENTIAL, 3};
  // Sits on the limits: a code of exactly four characters and library number 127, the highest
  // accepted. Two rights are combined so that a lost bit would show.
  Technologist bob{"BOB1", "bob", "Bob Baker", RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL, 127};
};

TEST_F(Technologists, AddFindList) {
  // Bob goes in before ann, so the order checked below, ann first, cannot simply be the order of
  // insertion.
  ASSERT_TRUE(add_technologist(install.db(), bob, "pw1"));
  ASSERT_TRUE(add_technologist(install.db(), ann, "pw2"));
  // The key is padded to four characters, yet the record found equals ann, whose code has no
  // blanks: trailing blanks do not count.
  auto found = find_technologist(install.db(), "AN  ");
  ASSERT_TRUE(found) << found.message();
  EXPECT_EQ(*found, ann);
  auto missing = find_technologist(install.db(), "ZZ");
  EXPECT_TRUE(missing.is_not_found()) << missing.message();
  auto all = list_technologists(install.db());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0], ann);
  EXPECT_EQ((*all)[1], bob);
}

TEST_F(Technologists, RefusalsSayWhatIsWrong) {
  ASSERT_TRUE(add_technologist(install.db(), ann, "secret"));
  struct Case {
    Technologist t;
    const char* password;
    std::string error;
  };
  // Rows with a wrong length or number go one past the limit: 5 characters for a code, 31 for a
  // sign-on name, 61 for a full name, 9 for a password, 128 and -1 for the library. Rows about a
  // sign-on name that is taken use the free code CC, so that the code cannot be what is refused. A
  // value of nothing but blanks counts as empty, not as one that starts with a blank.
  const Case cases[] = {
      {{"AN", "other", "", 0, 1}, "pw", "technologist code \"AN\" is already used by ann"},
      {{"an", "other", "", 0, 1},
       "pw",
       "technologist code \"an\" is already used by ann as \"AN\" (codes are not told apart by "
       "case)"},
      {{"CC", "ann", "", 0, 1}, "pw", "sign-on name \"ann\" is already used by AN"},
      {{"CC", "ANN", "", 0, 1},
       "pw",
       "sign-on name \"ANN\" is already used by AN as \"ann\" (sign-on names are not told apart "
       "by case)"},
      {{"ABCDE", "x", "", 0, 1}, "pw", "technologist code \"ABCDE\" is longer than 4 characters"},
      {{"", "x", "", 0, 1}, "pw", "technologist code is empty"},
      {{"    ", "x", "", 0, 1}, "pw", "technologist code is empty"},
      {{" A", "x", "", 0, 1}, "pw", "technologist code \" A\" must not start with a blank"},
      {{"A\tB", "x", "", 0, 1}, "pw", "technologist code \"A\tB\" holds a control character"},
      {{"CC", std::string(31, 'n'), "", 0, 1},
       "pw",
       "sign-on name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" is longer than 30 characters"},
      {{"CC", "", "", 0, 1}, "pw", "sign-on name is empty"},
      {{"CC", " cy", "", 0, 1}, "pw", "sign-on name \" cy\" must not start with a blank"},
      {{"CC", "cy", std::string(61, 'f'), 0, 1},
       "pw",
       "full name \"" + std::string(61, 'f') + "\" is longer than 60 characters"},
      {{"CC", "cy", "", 0, 128}, "pw", "screen library number 128 is outside 0 to 127"},
      {{"CC", "cy", "", 0, -1}, "pw", "screen library number -1 is outside 0 to 127"},
      {{"CC", "cy", "", 0, 1}, "", "the password is empty"},
      {{"CC", "cy", "", 0, 1}, "        ", "the password is empty"},
      {{"CC", "cy", "", 0, 1}, "123456789", "the password is longer than 8 characters"},
      {{"CC", "cy", "", 0, 1}, " abc", "the password must not start with a blank"},
      {{"CC", "cy", "", 0, 1}, "ab\x01", "the password holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const zelko::Status s = add_technologist(install.db(), c.t, c.password);
    // A row accepted by mistake would stay stored and could change the outcome of later rows, many
    // of which share the code CC, so the test ends here.
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), c.error);
  }
  auto all = list_technologists(install.db());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 1u) << "nothing refused was stored";
}

TEST_F(Technologists, SignonChecksThePasswordAgainstItsHash) {
  ASSERT_TRUE(add_technologist(install.db(), ann, "secret"));
  struct Case {
    const char* name;
    const char* password;
    bool accepted;
  };
  // The accepted rows show that trailing blanks are ignored in both name and password and that
  // case is ignored in the name. The refused ones show that the password is compared with its case
  // and at its full length, and that an unknown name is refused like a wrong password.
  for (const Case& c :
       {Case{"ann", "secret", true}, Case{"ann                ", "secret  ", true},
        Case{"ANN", "secret", true}, Case{"aNn", "secret", true}, Case{"ann", "Secret", false},
        Case{"ann", "secre", false}, Case{"ann", "", false}, Case{"bob", "secret", false}}) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    auto who = check_signon(install.db(), c.name, c.password);
    // A refusal has to be "not found". A database fault also gives a false result and would
    // otherwise pass for a correctly refused sign-on.
    ASSERT_TRUE(who || who.is_not_found()) << who.message();
    EXPECT_EQ(who.is_ok(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*who, ann);
    }
  }
}

TEST_F(Technologists, ChangePasswordAndRemove) {
  ASSERT_TRUE(add_technologist(install.db(), ann, "secret"));
  ASSERT_TRUE(zelko::services::change_password(install.db(), "AN", "better"));
  // The old password must stop working, not merely the new one start.
  EXPECT_TRUE(check_signon(install.db(), "ann", "secret").is_not_found());
  EXPECT_TRUE(check_signon(install.db(), "ann", "better"));
  EXPECT_EQ(zelko::services::change_password(install.db(), "ZZ", "better").message(),
            "no technologist has the code \"ZZ\"");
  EXPECT_EQ(zelko::services::change_password(install.db(), "AN", "").message(),
            "the password is empty");
  // The refused change to an empty password must have left the stored hash as it was.
  EXPECT_TRUE(check_signon(install.db(), "ann", "better"));

  ASSERT_TRUE(zelko::services::remove_technologist(install.db(), "AN"));
  EXPECT_TRUE(find_technologist(install.db(), "AN").is_not_found());
  // A second removal reports the missing code instead of succeeding quietly.
  EXPECT_EQ(zelko::services::remove_technologist(install.db(), "AN").message(),
            "no technologist has the code \"AN\"");
}

TEST_F(Technologists, HashesAreArgon2idAndSaltedWithTheLimitsInForce) {
  auto first = zelko::services::hash_password("secret");
  // The same password with two trailing blanks. That "secret" verifies against this hash below
  // shows that the blanks are dropped before hashing.
  auto second = zelko::services::hash_password("secret  ");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first->rfind("$argon2id$", 0), 0u);
  EXPECT_NE(*first, *second) << "every hash has its own salt";
  EXPECT_TRUE(zelko::services::verify_password("secret", *second));
  EXPECT_FALSE(zelko::services::verify_password("secreT", *first));
  // Stored text that is not a hash must be refused, even when it contains the password.
  EXPECT_FALSE(zelko::services::verify_password("secret", "plain secret"));
  EXPECT_FALSE(zelko::services::verify_password("secret", ""));
  const auto fast = zelko::services::fastest_password_limits();
  // The limits count memory in bytes while the hash text gives it in KiB, hence the division. The
  // comma ends the number, so that a longer one starting with the same digits does not match.
  EXPECT_NE(first->find("m=" + std::to_string(fast.memory / 1024) + ","), std::string::npos)
      << *first;

  // A hash made with the default limits verifies whatever the limits are now.
  zelko::services::set_password_limits(zelko::services::interactive_password_limits());
  auto strong = zelko::services::hash_password("secret");
  // The limits belong to no installation, so a new fixture would not reset them. They are put back
  // before the first assertion that could leave the test early.
  zelko::services::set_password_limits(fast);
  ASSERT_TRUE(strong);
  // 65536 KiB is 64 MiB, the memory of the interactive limits.
  EXPECT_NE(strong->find("m=65536,"), std::string::npos) << *strong;
  EXPECT_TRUE(zelko::services::verify_password("secret", *strong));
}

TEST_F(Technologists, RecordsCarryBlankPasswords) {
  const TechPasswordRecord r = zelko::services::password_record(bob);
  // Record fields have a fixed width and are padded with blanks, so they are read with an explicit
  // length: 3 letters and 27 blanks make 30.
  EXPECT_EQ(std::string(r.signon_name, 30), "bob" + std::string(27, ' '));
  EXPECT_EQ(std::string(r.signon_password, 8), "        ");
  EXPECT_EQ(std::string(r.tech_code, 4), "BOB1");
  // The unary plus passes the field's value instead of a reference into the record, and makes a
  // narrow integer print as a number.
  EXPECT_EQ(+r.rights, RIGHT_DOS_SHELL | RIGHT_CONFIDENTIAL);
  EXPECT_EQ(+r.library_number, 127);
  const TechnologistRecord s = zelko::services::signed_on_record(bob, 77);
  // The short name comes from the sign-on name, as its small b shows, padded to four characters.
  EXPECT_EQ(std::string(s.short_name, 4), "bob ");
  EXPECT_EQ(std::string(s.signon_password, 8), "        ");
  EXPECT_EQ(+s.library_number, 127);
  EXPECT_EQ(+s.last_activity, 77u);
}

// An installation made before sign-on names were compared in any case may hold two that differ
// only in case: the one spelt as typed is tried first, then the other, and the password decides.
TEST_F(Technologists, OlderNamesDifferingOnlyInCaseAreToldApartByThePassword) {
  ASSERT_TRUE(add_technologist(install.db(), ann, "secret"));
  auto hash = zelko::services::hash_password("other");
  ASSERT_TRUE(hash);
  // Written with SQL because add_technologist refuses "ANN" while "ann" exists.
  auto insert = install.db().prepare(
      "INSERT INTO technologists (tech_code, signon_name, password_hash) VALUES ('AN2', 'ANN', "
      "?1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, *hash).run());

  struct Case {
    const char* name;
    const char* password;
    const char* code;  // empty: refused
  };
  // "ANN" with "secret" fails against AN2, the exact spelling, and then succeeds against AN. "Ann"
  // is spelt like neither, so the password alone picks AN2.
  for (const Case& c :
       {Case{"ann", "secret", "AN"}, Case{"ANN", "other", "AN2"}, Case{"Ann", "other", "AN2"},
        Case{"ANN", "secret", "AN"}, Case{"ann", "neither", ""}}) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    auto code = zelko::services::signon_code(install.db(), c.name, c.password);
    ASSERT_TRUE(code || code.is_not_found()) << code.message();
    EXPECT_EQ(code ? *code : "", c.code);
  }
  // Named by a person (zelko report --tech): as spelt, else both, for the caller to refuse.
  using zelko::services::find_named_technologist;
  auto exact = find_named_technologist(install.db(), "ANN");
  ASSERT_TRUE(exact);
  ASSERT_EQ(exact->size(), 1u);
  EXPECT_EQ(exact->front().code, "AN2");
  // "aNN" matches neither spelling exactly, so both holders come back.
  auto both = find_named_technologist(install.db(), "aNN");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
}

TEST_F(Technologists, APersonNamesATechnologistByCodeOrSignonNameInAnyCase) {
  ASSERT_TRUE(add_technologist(install.db(), ann, "secret"));
  ASSERT_TRUE(add_technologist(install.db(), bob, "secret"));
  // A code that is also another's sign-on name names the code's holder.
  ASSERT_TRUE(add_technologist(install.db(), {"BOB", "Robert", "", 0, 1}, "secret"));
  struct Case {
    const char* typed;
    const char* code;  // empty: nobody
  };
  // "bob" is the sign-on name of BOB1 but also, in another case, the code BOB, and the code wins.
  // "anna" shows that a name that merely begins like the typed text, or the reverse, is no match.
  for (const Case& c :
       {Case{"AN", "AN"}, Case{"an", "AN"}, Case{"ann", "AN"}, Case{"ANN  ", "AN"},
        Case{"bob1", "BOB1"}, Case{"bob", "BOB"}, Case{"ROBERT", "BOB"}, Case{"anna", ""}}) {
    SCOPED_TRACE(c.typed);
    auto found = zelko::services::find_named_technologist(install.db(), c.typed);
    // Finding nobody is a success with an empty list here, unlike find_technologist, which reports
    // "not found".
    ASSERT_TRUE(found) << found.message();
    if (*c.code == 0) {
      EXPECT_TRUE(found->empty());
    } else {
      ASSERT_EQ(found->size(), 1u);
      EXPECT_EQ(found->front().code, c.code);
    }
  }
}

}  // namespace
