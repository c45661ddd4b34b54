// zelko.toml pointed at the server by text: the [database] keys go into the file's own table or
// a new one at its end, everything else stays byte for byte, and a file that names a database
// already is refused rather than given a second one.
#include "tools/dbcopy/server_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelko::dbcopy {
namespace {

using ::testing::HasSubstr;

const core::DatabaseSettings kServer{"postgresql://db.lab/zelko", "/etc/zelko/pgpass"};
constexpr const char* kKeys =
    "url = \"postgresql://db.lab/zelko\"\npassword_file = \"/etc/zelko/pgpass\"\n";

TEST(ServerSettings, TheKeysGoWhereTheFileHasRoomForThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string prefix;  // kept as it was
    std::string suffix;  // after the keys
  } cases[] = {
      {"no [database] table, no newline at the end", "[station]\nnumber = 3",
       "[station]\nnumber = 3\n\n[database]\n", ""},
      {"an empty [database] table with a comment, another table after it",
       "[station]\nnumber = 3\n[database]  # on the server soon\n[spool]\nmax_attempts = 5\n",
       "[station]\nnumber = 3\n[database]  # on the server soon\n", "[spool]\nmax_attempts = 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = text_on_server(c.text, kServer, "zelko.toml");
    ASSERT_TRUE(text) << text.message();
    EXPECT_EQ(text->substr(0, c.prefix.size()), c.prefix);
    EXPECT_THAT(*text, HasSubstr(kKeys + c.suffix));
    EXPECT_TRUE(text->ends_with(std::string(kKeys) + c.suffix));
  }
}

TEST(ServerSettings, AFileThatNamesADatabaseAlreadyIsRefused) {
  for (const std::string text :
       {"[database]\nurl = \"postgresql://other/lab\"\n", "[database]\nurl = \"\"\n"}) {
    SCOPED_TRACE(text);
    auto changed = text_on_server(text, kServer, "zelko.toml");
    ASSERT_FALSE(changed);
    EXPECT_THAT(changed.message(), HasSubstr("zelko.toml"));
  }
}

}  // namespace
}  // namespace zelko::dbcopy
