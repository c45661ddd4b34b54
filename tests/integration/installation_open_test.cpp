/*
 * Parses settings text held in memory and checks both outcomes: good text fills the station's
 * fields, and bad text fails with a message that opens with the given file name and the line,
 * followed by the column where one is checked.
 */
#include <gtest/gtest.h>

#include "host/core/settings.h"

namespace {

TEST(Settings, BadFileNamesLineAndWhat) {
  auto r = zelko::core::parse_settings("[station]\nnumber = 1\ncolour = 3\n", "zelko.toml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "zelko.toml:3:1: unknown setting station.colour");

  // The position is the value's, not the key's: in number = "one" the opening quote is column 10.
  r = zelko::core::parse_settings("[station]\nnumber = \"one\"\n", "zelko.toml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "zelko.toml:2:10: station.number must be a whole number");

  r = zelko::core::parse_settings("[station\n", "zelko.toml");
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find("zelko.toml:1:"), std::string::npos) << r.message();
}

TEST(Settings, ReadsStationProfile) {
  auto r = zelko::core::parse_settings(
      "[station]\nnumber = 7\nheading_name = \"Main Lab\"\n[station.colours]\nfield = 0x1E\n",
      "zelko.toml");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->station.number, 7);
  EXPECT_EQ(r->station.heading_name, "Main Lab");
  EXPECT_EQ(r->station.colours.field, 0x1E);
}

}  // namespace
