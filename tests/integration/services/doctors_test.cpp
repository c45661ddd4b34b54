// The doctor and location directory: docloc_lookup as the module calls it, and the admin API.
#include "host/services/doctors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/doctors.h"
#include "tests/support/scratch_installation.h"

namespace zelko::services {
namespace {

// Parts left out are empty. The kind and source identifier keep the defaults of DocLoc, and a test
// that needs others sets them on the result. Mind the order of the last two: suffix comes before
// prefix.
DocLoc doctor(std::string code, std::string family, std::string given = "", std::string middle = "",
              std::string suffix = "", std::string prefix = "") {
  DocLoc d;
  d.code = std::move(code);
  d.family = std::move(family);
  d.given = std::move(given);
  d.middle = std::move(middle);
  d.suffix = std::move(suffix);
  d.prefix = std::move(prefix);
  return d;
}

// Every test starts with two entries: a doctor with all name parts filled, and a location that
// owns the source identifier LOC^W5. The other tests count on both, for the list size and for the
// clashes.
class DoctorsTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test works on a half-filled
  // directory.
  void SetUp() override {
    ASSERT_TRUE(add_docloc(doctor("SmithJ", "Smith", "John", "Quincy", "Jr", "Dr")));
    DocLoc ward = doctor("W5", "Ward 5 North");
    ward.kind = DOCLOC_LOCATION;
    ward.source_id = "LOC^W5";
    ASSERT_TRUE(add_docloc(ward));
  }
  // As a member it exists before SetUp adds the entries, and each test gets its own, so changes
  // made by one test don't reach the next.
  testing::ScratchInstallation inst_;
};

TEST_F(DoctorsTest, LookupIgnoresCaseAndTrailingBlanks) {
  struct Case {
    std::string code;
    bool found;
  };
  // The code is compared as a field of 8 characters in which trailing blanks don't count but
  // leading ones do. "SmithJ  xyz" is found because its first 8 characters are the code and two
  // blanks. "Smith   " and "SmithJo " show that neither a shorter nor a longer code matches.
  const Case cases[] = {
      {"SmithJ  ", true},    {"SMITHJ  ", true},
      {"smithj", true},      {std::string("smithj\0zz", 9), true},  // ends at the NUL
      {"SmithJ  xyz", true},                                        // only 8 characters count
      {"w5      ", true},    {"W5", true},
      {"        ", false},   {"", false},
      {"  SmithJ", false},   {"Smith   ", false},
      {"SmithJo ", false},
  };
  for (const Case& c : cases) {
    DocLocRecord record;
    std::memset(&record, 0xAA, sizeof record);
    const int status = docloc_lookup(c.code.c_str(), &record);
    EXPECT_EQ(status == 0, c.found) << "'" << c.code << "'";
  }
  EXPECT_NE(docloc_lookup(nullptr, nullptr), 0);
}

TEST_F(DoctorsTest, RecordHoldsNamePartsAtTheirOffsets) {
  DocLocRecord record;
  // Filling with 0xAA makes any byte that the lookup leaves unwritten differ from the blanks and
  // zeros expected below.
  std::memset(&record, 0xAA, sizeof record);
  ASSERT_EQ(docloc_lookup("smithj  ", &record), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  // Reads by byte offset and not by field name, so a field that moves or changes width in the
  // structure fails here.
  auto text = [&](size_t offset, size_t width) {
    return std::string(reinterpret_cast<const char*>(bytes) + offset, width);
  };
  // The lookup was made with small letters, so the record takes its spelling from the entry and
  // not from the request.
  EXPECT_EQ(text(0, 8), "SmithJ  ") << "the code as stored";
  EXPECT_EQ(bytes[8], DOCLOC_DOCTOR);
  // The parts don't lie in spoken order: family name at 30, middle name at 60, suffix at 90, given
  // name at 120 and prefix at 130, each padded with blanks to its width.
  EXPECT_EQ(text(30, 30), "Smith" + std::string(25, ' '));
  EXPECT_EQ(text(60, 30), "Quincy" + std::string(24, ' '));
  EXPECT_EQ(text(90, 30), "Jr" + std::string(28, ' '));
  EXPECT_EQ(text(120, 10), "John      ");
  EXPECT_EQ(text(130, 20), "Dr" + std::string(18, ' '));
  // Bytes outside the code, kind and name fields are zero, not blank.
  for (size_t i = 9; i < 30; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 150; i < sizeof record; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // The record still holds the doctor, so the blank second part shows that nothing of the earlier
  // entry remains.
  ASSERT_EQ(docloc_lookup("W5", &record), 0);
  EXPECT_EQ(record.kind, DOCLOC_LOCATION);
  EXPECT_EQ(std::string(record.name_part1, 12), "Ward 5 North");
  EXPECT_EQ(std::string(record.name_part2, 10), std::string(10, ' '));
}

TEST_F(DoctorsTest, AdminRefusesBadEntriesNamingTheField) {
  struct Case {
    DocLoc entry;
    std::string error;
  };
  // These two entries are good except for one field, so the refusal can only come from that field.
  DocLoc bad_kind = doctor("K1", "Kind");
  bad_kind.kind = 3;
  DocLoc taken_source = doctor("S1", "Source");
  taken_source.source_id = "LOC^W5";
  // Each overlong part is one character past its limit: 8 for the code, 30 for family, middle and
  // suffix, 10 for given and 20 for prefix, the widths of the record's fields. SMITHJ clashes with
  // SmithJ because case is ignored, and the message names the stored spelling.
  const Case cases[] = {
      {doctor("", "Nobody"), "code is empty"},
      {doctor("ABCDEFGHI", "Long"), "longer than 8 characters"},
      {doctor(" AB", "Lead"), "must not begin with a blank"},
      {doctor("SMITHJ", "Again"), "already used by \"SmithJ\""},
      {doctor("N1", std::string(31, 'f')), "family name"},
      {doctor("N2", "F", std::string(11, 'g')), "given name"},
      {doctor("N3", "F", "", std::string(31, 'm')), "middle name"},
      {doctor("N4", "F", "", "", std::string(31, 's')), "suffix"},
      {doctor("N5", "F", "", "", "", std::string(21, 'p')), "prefix"},
      {bad_kind, "kind 3"},
      {taken_source, "already belongs to \"W5\""},
  };
  for (const Case& c : cases) {
    Status s = add_docloc(c.entry);
    ASSERT_FALSE(s) << c.error;
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
  }
  auto all = list_doclocs();
  ASSERT_TRUE(all);
  // Still the two entries from SetUp, so no refused entry was stored.
  EXPECT_EQ(all->size(), 2u);
}

TEST_F(DoctorsTest, UpdateListAndFind) {
  ASSERT_TRUE(add_docloc(doctor("adams", "Adams", "Ann")));
  ASSERT_TRUE(add_docloc(doctor("Baker", "Baker")));
  auto all = list_doclocs();
  ASSERT_TRUE(all);
  std::vector<std::string> codes;
  for (const DocLoc& d : *all) codes.push_back(d.code);
  // Plain byte order would put Baker before adams.
  EXPECT_EQ(codes, (std::vector<std::string>{"adams", "Baker", "SmithJ", "W5"}))
      << "ordered with capitals folded to small letters";

  // An update finds its entry without regard to case and replaces the other fields as a whole: the
  // middle name Quincy is not given here, so it becomes empty.
  DocLoc changed = doctor("SMITHJ", "Smith-Jones", "John");
  changed.source_id = "DOC^123";
  ASSERT_TRUE(update_docloc(changed));
  auto found = find_docloc("smithj");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->code, "SmithJ") << "the code keeps its spelling";
  EXPECT_EQ(found->family, "Smith-Jones");
  EXPECT_EQ(found->middle, "");
  auto by_source = find_docloc_by_source("DOC^123");
  ASSERT_TRUE(by_source);
  EXPECT_EQ(by_source->code, "SmithJ");
  // The same update again must not count the entry's own identifier as taken.
  ASSERT_TRUE(update_docloc(changed)) << "an entry keeps its own source identifier";

  // An update of an unknown code is refused and doesn't add the entry.
  Status missing = update_docloc(doctor("Nobody", "X"));
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message().find("no doctor or location has code"), std::string::npos);
  // Baker may not take the identifier that SmithJ received above.
  DocLoc steal = doctor("Baker", "Baker");
  steal.source_id = "DOC^123";
  EXPECT_FALSE(update_docloc(steal));
}

}  // namespace
}  // namespace zelko::services
