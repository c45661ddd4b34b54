// The site directory through its platform operations and its admin API, on a real database.
#include "host/services/sites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "platform/sites.h"
#include "tests/support/scratch_installation.h"

namespace zelko::services {
namespace {

// The name comes back as a fixed field of 30 characters padded with blanks, so the string is built
// from pointer and length instead of up to a NUL.
std::string name_of(SiteHandle h) {
  char buffer[30];
  EXPECT_EQ(site_get_name(h, buffer, 30), 0);
  return std::string(buffer, 30);
}

// Cuts the padding: "Alpha" has its last non-blank at index 4, so everything from 5 on goes. For
// an all-blank name find_last_not_of gives npos, which wraps to 0 when 1 is added, and the result
// is the empty string.
std::string trimmed_name(SiteHandle h) {
  std::string n = name_of(h);
  n.erase(n.find_last_not_of(' ') + 1);
  return n;
}

// A failed call is recorded but does not stop the test; the 0 set first is then what a caller gets
// if the call wrote nothing.
uint32_t unique_of(SiteHandle h) {
  uint32_t id = 0;
  EXPECT_EQ(site_get_unique(h, &id), 0);
  return id;
}

// The optional texts are positional: to give only a short name, a caller passes "" for phone and
// print queue. Flags, parameters and the rest keep the defaults of SiteFields.
SiteFields fields_of(std::string name, uint8_t type, std::string phone = "",
                     std::string print_queue = "", std::string short_name = "") {
  SiteFields fields;
  fields.name = std::move(name);
  fields.type = type;
  fields.phone = std::move(phone);
  fields.print_queue = std::move(print_queue);
  fields.short_name = std::move(short_name);
  return fields;
}

// Gives each test its own installation and one open handle. The installation is a member, so it
// exists before SetUp opens the handle and outlives the close in TearDown. A test that replaces
// the installation must store a new handle in handle_, since the old one is no longer known.
class SitesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(site_open(&handle_), 0); }
  void TearDown() override { site_close(handle_); }

  // Stores through the admin API and not through handle_, so adding sites neither makes one
  // current nor starts a draft. Gives 0 on failure, after recording the message.
  uint32_t add(const std::string& name, uint8_t type, uint32_t flags = 0,
               const std::string& phone = "") {
    SiteFields fields;
    fields.name = name;
    fields.type = type;
    fields.flags = flags;
    fields.phone = phone;
    auto id = add_site(fields);
    EXPECT_TRUE(id) << id.message();
    return id ? *id : 0;
  }

  // Walks a class from one end and gives the names met with their attribute words.
  std::vector<std::pair<std::string, uint32_t>> walk(int site_class, bool forward) {
    std::vector<std::pair<std::string, uint32_t>> seen;
    int status = forward ? site_first(handle_, site_class) : site_last(handle_, site_class);
    // Any non-zero status ends the walk, so the end of the class and a failed read look alike
    // here. Callers compare the whole list, which shows a walk that stopped early.
    while (status == 0) {
      // Refilled for every site, so that a call that wrote nothing shows up in the comparison and
      // does not pass with the flags of the site before.
      uint32_t flags = 0xDEADBEEF;
      site_get_flags(handle_, &flags);
      seen.emplace_back(trimmed_name(handle_), flags);
      status = forward ? site_next(handle_, site_class) : site_prev(handle_, site_class);
    }
    return seen;
  }

  testing::ScratchInstallation inst_;
  SiteHandle handle_ = 0;
};

// The sites are added out of name order and with the types mixed, so neither insertion order nor a
// walk that ignores the class can pass.
TEST_F(SitesTest, ClassWalksGoBothWaysInNameOrderWithStoredFlags) {
  add("Charlie", SITE_TYPE_PRINTER, SITE_HIDDEN);
  add("Alpha", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
  add("Fax One", SITE_TYPE_FAX, 0, "555 1234");
  add("Bravo", SITE_TYPE_PRINTER, SITE_OUT_OF_SERVICE);
  add("Screen", SITE_TYPE_DISPLAY);

  using Seen = std::vector<std::pair<std::string, uint32_t>>;
  const Seen printers = {
      {"Alpha", SITE_CONFIDENTIAL_OK}, {"Bravo", SITE_OUT_OF_SERVICE}, {"Charlie", SITE_HIDDEN}};
  EXPECT_EQ(walk(SITE_CLASS_PRINTER, true), printers);
  // The backward walk must give exactly the forward list reversed: Charlie, Bravo, Alpha.
  EXPECT_EQ(walk(SITE_CLASS_PRINTER, false), Seen(printers.rbegin(), printers.rend()));
  EXPECT_EQ(walk(SITE_CLASS_FAX, true), (Seen{{"Fax One", 0}}));
  EXPECT_EQ(walk(SITE_CLASS_DISPLAY, false), (Seen{{"Screen", 0}}));

  std::vector<std::string> all;
  for (const auto& [name, flags] : walk(SITE_CLASS_ALL, true)) all.push_back(name);
  EXPECT_EQ(all, (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Fax One", "Screen"}));
}

TEST_F(SitesTest, WalkEndKeepsTheCurrentSiteAndBadWalksFail) {
  add("Alpha", SITE_TYPE_PRINTER);
  add("Bravo", SITE_TYPE_PRINTER);
  // The handle is fresh and add() selects nothing, so there is no position to step from.
  EXPECT_NE(site_next(handle_, SITE_CLASS_PRINTER), 0) << "no current site to step from";
  ASSERT_EQ(site_last(handle_, SITE_CLASS_PRINTER), 0);
  // Bravo is the last printer. The refused step must leave it current, or the step back to Alpha
  // below would have nowhere to start.
  EXPECT_NE(site_next(handle_, SITE_CLASS_PRINTER), 0);
  EXPECT_EQ(trimmed_name(handle_), "Bravo");
  EXPECT_EQ(site_prev(handle_, SITE_CLASS_PRINTER), 0);
  EXPECT_EQ(trimmed_name(handle_), "Alpha");
  EXPECT_NE(site_first(handle_, 9), 0);
  EXPECT_NE(site_error(handle_).find("class 9"), std::string::npos) << site_error(handle_);
  EXPECT_NE(site_first(handle_, SITE_CLASS_FAX), 0) << "no FAX site exists";
}

TEST_F(SitesTest, FindNameIgnoresCaseAndTrailingBlanks) {
  const uint32_t id = add("Main Printer", SITE_TYPE_PRINTER);
  // Code page 437: \x8E\x81 is "Äü", \x84\x9A "äÜ".
  const uint32_t ward =
      add("\x8E"
          "rzte B\x81ro",
          SITE_TYPE_PRINTER);
  // The length is passed separately from the text because the name need not end in a NUL.
  struct Case {
    std::string name;
    int length;
    uint32_t found;  // 0: none
  };
  // Blanks at the end do not count, but blanks in front do, and a mere beginning of a name is no
  // match. The case with the NUL is built with an explicit length, as the literal would otherwise
  // end there. Length 0 finds nothing even though the pointer leads to a valid name.
  const Case cases[] = {
      {"Main Printer                  ", 30, id},
      {"Main Printer", 12, id},
      {std::string("Main Printer\0xx", 15), 15, id},  // ends at the NUL
      {"Main Printer   ", 15, id},
      {"main printer                  ", 30, id},
      {"MAIN PRINTER", 12, id},
      {"\x84RZTE B\x9ARO", 10, ward},
      {"Main Print                    ", 30, 0},
      {"  Main Printer                ", 30, 0},
      {"                              ", 30, 0},
      {"Main Printer", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "' length " + std::to_string(c.length));
    // Makes a site current before every look-up, so that a failed one has something to clear;
    // otherwise the checks for "no current site" could pass without proving anything.
    ASSERT_EQ(site_select(handle_, id), 0);
    const int status = site_find_name(handle_, c.name.data(), c.length);
    EXPECT_EQ(status == 0, c.found != 0);
    uint32_t got = 0;
    if (c.found) {
      EXPECT_EQ(site_get_unique(handle_, &got), 0);
      EXPECT_EQ(got, c.found);
    } else {
      // A failed lookup leaves no current site behind, so nothing of another site is read.
      EXPECT_NE(site_get_unique(handle_, &got), 0);
      // Starts with all bits set: the failing call must write 0 itself, so a caller that ignores
      // the status sees no flag set.
      uint32_t flags = 0xFFFFFFFF;
      EXPECT_NE(site_get_flags(handle_, &flags), 0);
      EXPECT_EQ(flags, 0u);
    }
  }
}

// Names that differ only in case were two sites before names were compared so: the one spelt
// as typed is found, and a name spelt as neither finds none rather than a guess.
TEST_F(SitesTest, OlderSitesDifferingOnlyInCaseAreFoundAsSpelt) {
  // Written by SQL because add_site refuses the second spelling, as the end of this test shows.
  // The rows are the first in the table, so 'WARD' has unique id 2, the number expected in the
  // message below.
  ASSERT_TRUE(
      inst_.db().exec("INSERT INTO sites (name, site_type) VALUES ('Ward', 1), ('WARD', 1)"));
  auto lower = find_site("Ward");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->name, "Ward");
  auto upper = find_site("WARD");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->name, "WARD");
  auto neither = find_site("ward");
  EXPECT_TRUE(neither.is_not_found()) << neither.message();
  // The handle's look-up follows the same rule as find_site: two candidates and no exact spelling
  // is a failure.
  EXPECT_NE(site_find_name(handle_, "wArD", 4), 0);
  auto third = add_site(fields_of("ward", SITE_TYPE_PRINTER));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.message(),
            "a site named \"ward\" already exists as \"WARD\", the same name in other capitals "
            "(unique id 2)");
}

TEST_F(SitesTest, SelectGetNameAndInfo) {
  SiteFields fields;
  fields.name = "Ward 5 Printer";
  fields.short_name = "Ward 5";
  fields.type = SITE_TYPE_PRINTER;
  fields.flags = SITE_CONFIDENTIAL_OK;
  fields.print_queue = "ward5-laser";
  auto id = add_site(fields);
  ASSERT_TRUE(id) << id.message();

  EXPECT_NE(site_select(handle_, *id + 100), 0);
  ASSERT_EQ(site_select(handle_, *id), 0);
  EXPECT_EQ(name_of(handle_), "Ward 5 Printer                ");
  // A field wider than the name's 30 characters is padded to its full width: 14 characters of name
  // and 26 blanks make 40.
  char wide[40];
  ASSERT_EQ(site_get_name(handle_, wide, 40), 0);
  EXPECT_EQ(std::string(wide, 40), std::string("Ward 5 Printer") + std::string(26, ' '));

  unsigned char type = 0;
  unsigned char raw[SITE_DETAILS_LENGTH + 8];
  // The pattern marks bytes that were not written: it must survive just past the record and must
  // be gone from the reserved bytes inside it.
  std::memset(raw, 0xAA, sizeof raw);
  ASSERT_EQ(site_get_info(handle_, &type, raw), 0);
  EXPECT_EQ(type, SITE_TYPE_PRINTER);
  EXPECT_EQ(raw[SITE_DETAILS_LENGTH], 0xAA) << "nothing written past the 232 bytes";
  SiteDetails d;
  // Copied into a SiteDetails, as a plain byte array need not be aligned for the structure.
  std::memcpy(&d, raw, sizeof d);
  EXPECT_EQ(std::string(d.name, 30), "Ward 5 Printer                ");
  EXPECT_EQ(std::string(d.short_name, 20), "Ward 5              ");
  EXPECT_EQ(d.type, SITE_TYPE_PRINTER);
  EXPECT_EQ(d.flags, SITE_CONFIDENTIAL_OK);
  EXPECT_EQ(d.unique, *id);
  EXPECT_EQ(std::string(d.print_queue, 11), "ward5-laser");
  // "ward5-laser" fills indexes 0 to 10, so index 11 is the first blank of the padding.
  EXPECT_EQ(d.print_queue[11], ' ');
  for (uint8_t b : d.reserved_168) EXPECT_EQ(b, 0);

  char text1[200], text2[200];
  ASSERT_EQ(site_get_texts(handle_, text1, text2), 0);
  EXPECT_STREQ(text1, "");
  EXPECT_STREQ(text2, "");
}

// A look-up that cannot read the directory leaves no site current, as a missing one does: the
// flags read next are never the last site's.
TEST_F(SitesTest, ASelectThatCannotReadLeavesNoSiteCurrent) {
  // Only this site has a flag set, so if it stayed current after the failed look-up its
  // SITE_CONFIDENTIAL_OK would show in the flags read below.
  const uint32_t trusted = add("Ward 5 Printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
  const uint32_t other = add("Clinic Printer", SITE_TYPE_PRINTER);
  struct Case {
    const char* what;
    std::function<int()> look_up;
  } cases[] = {
      {"site_select", [&] { return site_select(handle_, other); }},
      {"site_find_name", [&] { return site_find_name(handle_, "Clinic Printer", 14); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(site_select(handle_, trusted), 0);
    // Armed only after the site_select above, which must succeed, and limited to statements
    // containing this text. It is disarmed before the flags are read, so that their failure comes
    // from the missing current site and not from the fault.
    db::arm_fault({.sql_contains = "FROM sites WHERE "});
    EXPECT_NE(c.look_up(), 0);
    db::disarm_faults();
    EXPECT_EQ(site_error(handle_), "database: disk I/O error");
    uint32_t flags = 0xDEADBEEF;
    EXPECT_NE(site_get_flags(handle_, &flags), 0);
    EXPECT_EQ(flags, 0u);
  }
}

TEST_F(SitesTest, BuiltFaxSiteIsStoredDurablyAndCurrent) {
  const uint32_t display = add("Screen", SITE_TYPE_DISPLAY);
  // The order matters: site_new starts a draft, the setters fill it, and site_save stores it and
  // makes it the current site.
  ASSERT_EQ(site_new(handle_), 0);
  const char name[] = "FAX: 123 (0100)               ";
  // Only the first 20 of the 30 characters are passed; the 15 that are not padding are what is
  // stored.
  EXPECT_EQ(site_set_short_name(handle_, name, 20), 0);
  EXPECT_EQ(site_set_name(handle_, name, 30), 0);
  EXPECT_EQ(site_set_texts(handle_, "cover sheet", "to the ward"), 0);
  // No type is set in this test. The quoted part becomes the phone number 123 and decides the
  // type, while the parameter itself is kept whole, as the checks after the reopening show.
  EXPECT_EQ(site_set_param(handle_, 3, "phone \"123\""), 0);
  EXPECT_EQ(site_set_transfer(handle_, "/srv/lab/DLLS/XFER/PLAIN_X.DLL", ""), 0);
  EXPECT_EQ(site_set_option_a(handle_, 0), 0);
  EXPECT_EQ(site_set_option_b(handle_, 1), 0);
  ASSERT_EQ(site_save(handle_), 0) << site_error(handle_);

  const uint32_t id = unique_of(handle_);
  EXPECT_GT(id, display);
  EXPECT_EQ(name_of(handle_), name);
  unsigned char type = 0;
  // The details may be left out with a null pointer when only the type is wanted.
  ASSERT_EQ(site_get_info(handle_, &type, nullptr), 0);
  EXPECT_EQ(type, SITE_TYPE_FAX) << "a phone number in parameter 3 makes a FAX site";
  char text1[200], text2[200];
  ASSERT_EQ(site_get_texts(handle_, text1, text2), 0);
  EXPECT_STREQ(text1, "cover sheet");
  EXPECT_STREQ(text2, "to the ward");
  EXPECT_EQ(site_first(handle_, SITE_CLASS_FAX), 0);
  EXPECT_EQ(unique_of(handle_), id);

  // Handles do not outlive the installation they were opened on, so this one is closed first and a
  // new one opened afterwards.
  site_close(handle_);
  inst_.open();  // a new process sees what was stored
  ASSERT_EQ(site_open(&handle_), 0);
  ASSERT_EQ(site_select(handle_, id), 0);
  EXPECT_EQ(name_of(handle_), name);
  auto info = find_site(id);
  ASSERT_TRUE(info) << info.message();
  const SiteInfo& s = *info;
  EXPECT_EQ(s.short_name, "FAX: 123 (0100)");
  EXPECT_EQ(s.phone, "123");
  EXPECT_EQ(s.params.at(3), "phone \"123\"");
  EXPECT_EQ(s.transfer_driver, "/srv/lab/DLLS/XFER/PLAIN_X.DLL");
  EXPECT_EQ(s.transfer_args, "");
  EXPECT_EQ(s.option_a, 0);
  EXPECT_EQ(s.option_b, 1);

  // Unique ids are never used again, not even after the newest site is deleted.
  ASSERT_TRUE(delete_site(id));
  ASSERT_EQ(site_new(handle_), 0);
  ASSERT_EQ(site_set_name(handle_, "FAX: 124", 8), 0);
  ASSERT_EQ(site_set_param(handle_, 3, "phone \"124\""), 0);
  ASSERT_EQ(site_save(handle_), 0) << site_error(handle_);
  // The deleted site had the highest id, so an id computed from the rows still present would come
  // out no greater than it.
  EXPECT_GT(unique_of(handle_), id);
}

TEST_F(SitesTest, SaveRefusesDuplicateEmptyAndUntypedSitesAndKeepsTheDraft) {
  const uint32_t existing = add("Lab Printer", SITE_TYPE_PRINTER);
  EXPECT_NE(site_save(handle_), 0) << "nothing is being built";
  EXPECT_NE(site_set_name(handle_, "x", 1), 0) << "setters need site_new";

  ASSERT_EQ(site_new(handle_), 0);
  // Set once and relied on to the end of this draft: after two refused saves only the name is
  // changed, and "Lab FAX" is stored with this parameter still in place.
  ASSERT_EQ(site_set_param(handle_, 3, "phone \"555\""), 0);
  EXPECT_NE(site_save(handle_), 0);
  EXPECT_NE(site_error(handle_).find("empty"), std::string::npos) << site_error(handle_);

  // The trailing blanks are dropped before the comparison, so this is the name of the existing
  // printer.
  ASSERT_EQ(site_set_name(handle_, "Lab Printer   ", 14), 0);
  EXPECT_NE(site_save(handle_), 0);
  EXPECT_NE(site_error(handle_).find("already exists"), std::string::npos) << site_error(handle_);
  EXPECT_NE(site_get_unique(handle_, nullptr), 0);

  ASSERT_EQ(site_set_name(handle_, "Lab FAX", 7), 0);
  ASSERT_EQ(site_save(handle_), 0) << site_error(handle_);
  EXPECT_NE(unique_of(handle_), existing);

  ASSERT_EQ(site_new(handle_), 0);
  // A draft with neither a type nor a phone parameter cannot be classed. Setting the type on the
  // same draft is enough to save it.
  ASSERT_EQ(site_set_name(handle_, "No Type", 7), 0);
  EXPECT_NE(site_save(handle_), 0);
  EXPECT_NE(site_error(handle_).find("no type"), std::string::npos) << site_error(handle_);
  ASSERT_EQ(site_set_type(handle_, SITE_TYPE_PRINTER), 0);
  EXPECT_EQ(site_save(handle_), 0) << site_error(handle_);
}

TEST_F(SitesTest, SettersRefuseWhatDoesNotFit) {
  ASSERT_EQ(site_new(handle_), 0);
  const std::string long_name(31, 'N');
  EXPECT_NE(site_set_name(handle_, long_name.c_str(), 31), 0);
  EXPECT_EQ(site_set_name(handle_, (std::string(30, 'N') + " ").c_str(), 31), 0)
      << "a trailing blank past the width does not count";
  EXPECT_NE(site_set_short_name(handle_, std::string(21, 'S').c_str(), 21), 0);
  // Has no NUL within its first 200 bytes. With 199 characters the NUL is the 200th byte and the
  // text is accepted.
  const std::string unterminated(200, 'T');
  EXPECT_NE(site_set_texts(handle_, unterminated.data(), ""), 0);
  EXPECT_EQ(site_set_texts(handle_, std::string(199, 'T').c_str(), ""), 0);
  EXPECT_NE(site_set_param(handle_, 100, "x"), 0);
  EXPECT_NE(site_set_param(handle_, -1, "x"), 0);
  EXPECT_NE(site_set_param(handle_, 3, std::string(201, 'p').c_str()), 0);
  EXPECT_NE(site_set_type(handle_, 9), 0);

  // A FAX number with anything but dialling characters never reaches the site directory.
  ASSERT_EQ(site_set_param(handle_, 3, "phone \"123; rm -rf\""), 0);
  EXPECT_NE(site_save(handle_), 0);
  EXPECT_NE(site_error(handle_).find("dialling"), std::string::npos) << site_error(handle_);
}

TEST_F(SitesTest, HandlesAreIndependent) {
  const uint32_t a = add("Alpha", SITE_TYPE_PRINTER);
  const uint32_t b = add("Bravo", SITE_TYPE_PRINTER);
  SiteHandle other = 0;
  ASSERT_EQ(site_open(&other), 0);
  EXPECT_NE(other, handle_);
  ASSERT_EQ(site_select(handle_, a), 0);
  ASSERT_EQ(site_select(other, b), 0);
  // Started after the select, to show that a draft and the current site are kept apart within one
  // handle as well as between handles.
  ASSERT_EQ(site_new(other), 0);
  EXPECT_EQ(unique_of(handle_), a);
  EXPECT_EQ(unique_of(other), b) << "building does not change the current site";
  EXPECT_NE(site_set_name(handle_, "x", 1), 0) << "the draft belongs to the other handle";

  site_close(other);
  EXPECT_NE(site_get_unique(other, nullptr), 0);
  uint32_t id = 0;
  EXPECT_NE(site_get_unique(other, &id), 0) << "a closed handle is unknown";
  EXPECT_EQ(unique_of(handle_), a);

  inst_.open();  // handles of a replaced installation are gone
  EXPECT_NE(site_get_unique(handle_, &id), 0);
  EXPECT_NE(site_select(handle_, a), 0);
  // Stores the new handle over the dead one, so that TearDown closes one that is open.
  ASSERT_EQ(site_open(&handle_), 0);
  EXPECT_EQ(site_select(handle_, a), 0);
}

TEST(SitesAdmin, RefusesBadSitesNamingTheFault) {
  testing::ScratchInstallation inst;
  ASSERT_TRUE(add_site(fields_of("Taken", SITE_TYPE_PRINTER)));
  ASSERT_TRUE(add_site(fields_of("\x84rzte", SITE_TYPE_PRINTER)));
  struct Case {
    SiteFields fields;
    std::string error;
  };
  // Each case is wrong in one way, and its text is a part of the message, not the whole. Names are
  // compared across types: a FAX site cannot take a printer's name. Names go in as code page 437
  // but messages are UTF-8, so the stored \x84 is expected as \xC3\xA4.
  const Case cases[] = {
      {fields_of("", SITE_TYPE_PRINTER), "the site name is empty"},
      {fields_of(std::string(31, 'x'), SITE_TYPE_PRINTER), "longer than 30 characters"},
      {fields_of("Taken", SITE_TYPE_FAX, "1"), "a site named \"Taken\" already exists (unique id"},
      {fields_of("TAKEN", SITE_TYPE_PRINTER),
       "a site named \"TAKEN\" already exists as \"Taken\", the same name in other capitals "
       "(unique id"},
      {fields_of("\x8E"
                 "rzte",
                 SITE_TYPE_PRINTER),
       "as \"\xC3\xA4rzte\", the same name"},
      {fields_of("A", SITE_TYPE_PRINTER, "", "", std::string(21, 's')),
       "longer than 20 characters"},
      {fields_of("Tab\there", SITE_TYPE_PRINTER), "control character"},
      {fields_of("A", 9), "site type 9 is not"},
      {fields_of("A", 0), "site type 0 is not"},
      {fields_of("A", SITE_TYPE_FAX), "needs parameter 3"},
      {fields_of("A", SITE_TYPE_FAX, "12a"), "dialling characters"},
      {fields_of("A", SITE_TYPE_PRINTER, "12"), "not a FAX site"},
      {fields_of("A", SITE_TYPE_FAX, "1", "q"), "not a printer"},
      {fields_of("A", SITE_TYPE_PRINTER, "", "-oraw"), "plain queue name"},
      {fields_of("A", SITE_TYPE_PRINTER, "", "a b"), "plain queue name"},
  };
  for (const Case& c : cases) {
    auto r = add_site(c.fields);
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.message().find(c.error), std::string::npos) << r.message();
  }
  // Just the two sites added at the start; a refused site must leave no row.
  auto all = list_sites();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u) << "nothing half-written";
}

TEST(SitesAdmin, ListFindDeleteAndTheDisplaySite) {
  testing::ScratchInstallation inst;
  auto screen = ensure_display_site();
  ASSERT_TRUE(screen) << screen.message();
  auto again = ensure_display_site();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *screen) << "made once";

  auto fax = add_site(fields_of("Ward FAX", SITE_TYPE_FAX, "+44 (20) 7946-0000"));
  ASSERT_TRUE(fax) << fax.message();
  auto all = list_sites();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "Screen");
  EXPECT_EQ((*all)[0].type, SITE_TYPE_DISPLAY);
  // No short name was given, so the site's name serves as one.
  EXPECT_EQ((*all)[1].short_name, "Ward FAX");
  EXPECT_EQ((*all)[1].phone, "+44 (20) 7946-0000");

  auto found = find_site("Ward FAX      ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->unique, *fax);
  auto missing = find_site("Nobody");
  EXPECT_TRUE(missing.is_not_found()) << missing.message();

  ASSERT_TRUE(delete_site(*fax));
  // Deleting a site that is already gone is reported as an error, not passed over as done.
  Status gone = delete_site(*fax);
  EXPECT_FALSE(gone);
  EXPECT_NE(gone.message().find("no site has unique id"), std::string::npos);

  // Frees the reserved name so that a printer can take it. ensure_display_site must then fail, and
  // not hand out the id of a site of another type.
  ASSERT_TRUE(delete_site(*screen));
  ASSERT_TRUE(add_site(fields_of(kDisplaySiteName, SITE_TYPE_PRINTER)));
  auto wrong = ensure_display_site();
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.message().find("not a display site"), std::string::npos) << wrong.message();
}

}  // namespace
}  // namespace zelko::services
