// A server as an installation names it: URLs that would carry a password are refused, and so is
// a password file that anyone but its owner may read.
#include "host/db/server_location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zelko::db {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ServerLocation, TakesAServersUrlAndRefusesOneWithAPassword) {
  EXPECT_TRUE(is_server_url("postgresql://db.lab/zelko"));
  EXPECT_TRUE(is_server_url("postgres://db.lab/zelko"));
  EXPECT_FALSE(is_server_url("/srv/lab/DATA/lab.db"));
  EXPECT_FALSE(is_server_url("host=db.lab dbname=zelko"));

  auto good = server_location("postgresql://zelko@db.lab:5433/lab?sslmode=require", "/etc/pw");
  ASSERT_TRUE(good) << good.message();
  EXPECT_EQ(good->backend, Backend::kPostgres);
  EXPECT_EQ(good->name(), "postgresql://zelko@db.lab:5433/lab?sslmode=require");
  EXPECT_EQ(good->password_file, "/etc/pw");

  struct Refused {
    const char* url;
    const char* password_file;
    const char* said;
  };
  const Refused cases[] = {
      {"host=db.lab dbname=lab", "", "does not begin with postgresql://"},
      {"mysql://db.lab/lab", "", "does not begin with postgresql://"},
      {"postgresql://db.lab/lab?no_such_option=1", "", "is not valid"},
      {"postgresql://zelko:s3cret@db.lab/lab", "", "holds a password"},
      {"postgresql://db.lab/lab?user=zelko&password=s3cret", "", "holds a password"},
      {"postgresql://db.lab/lab", "pgpass", "must be given with its absolute path"},
  };
  for (const Refused& c : cases) {
    auto refused = server_location(c.url, c.password_file);
    ASSERT_FALSE(refused) << c.url;
    EXPECT_THAT(refused.message(), HasSubstr(c.said)) << c.url;
    EXPECT_THAT(refused.message(), Not(HasSubstr("s3cret"))) << "the secret is not repeated";
  }
}

class PasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zelko-pgpass-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    if (const char* env = std::getenv("PGPASSFILE")) saved_ = env;
    ::unsetenv("PGPASSFILE");
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("PGPASSFILE", saved_->c_str(), 1);
    } else {
      ::unsetenv("PGPASSFILE");
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(mode_t mode) {
    const fs::path f = dir_ / ("pgpass" + std::to_string(++made_));
    std::ofstream(f) << "*:*:*:zelko:secret\n";
    ::chmod(f.c_str(), mode);
    return f.string();
  }
  static Location at(const std::string& password_file) {
    return *server_location("postgresql://db.lab/lab", password_file);
  }

  fs::path dir_;
  std::optional<std::string> saved_;
  int made_ = 0;
};

TEST_F(PasswordFile, OnlyAFilePrivateToItsOwnerIsRead) {
  EXPECT_TRUE(check_password_file(at(file(0600))));
  EXPECT_TRUE(check_password_file(at(file(0400))));
  for (mode_t open_to_others : {0640, 0604, 0660, 0644}) {
    const std::string f = file(open_to_others);
    const Status s = check_password_file(at(f));
    ASSERT_FALSE(s) << std::oct << open_to_others;
    EXPECT_THAT(s.message(), HasSubstr("chmod 600 " + f));
  }
  const Status missing = check_password_file(at((dir_ / "none").string()));
  EXPECT_THAT(missing.message(), HasSubstr("cannot be read"));
  const Status directory = check_password_file(at(dir_.string()));
  EXPECT_THAT(directory.message(), HasSubstr("is not a plain file"));
}

TEST_F(PasswordFile, PGPASSFILEIsCheckedWhenNoneIsNamed) {
  const std::string f = file(0644);
  ::setenv("PGPASSFILE", f.c_str(), 1);
  const Status s = check_password_file(at(""));
  EXPECT_THAT(s.message(), HasSubstr("(PGPASSFILE) has mode 0644"));
  EXPECT_TRUE(check_password_file(at(file(0600)))) << "a named file comes first";
}

}  // namespace
}  // namespace zelko::db
