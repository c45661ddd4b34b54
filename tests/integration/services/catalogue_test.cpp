// The procedure catalogue through its platform operations and its C++ API, on a real database.
#include "host/services/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/catalogue.h"
#include "tests/support/scratch_installation.h"

namespace zelko::services {
namespace {

// These tests store a small catalogue in a scratch database and read it back through handles, and
// then check what add_to_catalogue refuses. A handle has a current procedure and a current answer:
// a select call sets one, and the get calls read from it. The outermost proc_open loads the
// catalogue and nested opens share it, so the handle held by the fixture decides when the database
// is read. Texts come back padded with blanks and without a terminator, which explains the buffer
// sizes and the explicit lengths.
constexpr int64_t kYear = 365 * 86400;

// Numbers used as absent or new, such as 40, 50, 77, 999 and 9999, must stay out of these lists,
// or the tests for misses and additions lose their meaning.
enum : uint16_t { kSodium = 10, kPotassium = 11, kChloride = 12, kCulture = 20, kHiv = 30 };
enum : uint16_t { kElectrolytes = 100, kEmptyPanel = 101 };

ProcedureDef proc(uint16_t number, std::string code, std::string name, int type, uint32_t flags = 0,
                  std::string units = "", int decimals = 0, double factor = 1.0) {
  ProcedureDef p;
  p.number = number;
  p.code = std::move(code);
  p.name = std::move(name);
  p.type = type;
  p.flags = flags;
  p.units = std::move(units);
  p.decimals = decimals;
  p.factor = factor;
  return p;
}

// An empty limit means that side is open, and an empty class means the range is for any class.
// Ages are not set here; a caller that needs them fills in age_from and age_to.
RangeDef range(uint16_t number, std::optional<double> low, std::optional<double> high,
               std::optional<int> cls = std::nullopt, std::string normal = "") {
  RangeDef r;
  r.proc_number = number;
  r.low = low;
  r.high = high;
  r.range_class = cls;
  r.normal_text = std::move(normal);
  return r;
}

// The data covers the cases the tests depend on: a range for one class beside a general one, a
// range for one age band, ranges open on one side, a confidential procedure without any range, and
// a panel without members.
CatalogueBatch small_catalogue() {
  CatalogueBatch b;
  b.procedures = {proc(kSodium, "NA", "Sodium", PROC_TYPE_NUMERIC, 0, "mmol/L", 1, 1.0),
                  proc(kPotassium, "K", "Potassium", PROC_TYPE_NUMERIC, 0, "mmol/L", 1),
                  proc(kChloride, "CL", "Chloride", PROC_TYPE_NUMERIC, 0, "mmol/L", 0, 0.5),
                  proc(kCulture, "CULT", "Urine culture", PROC_TYPE_TEXT),
                  proc(kHiv, "HIV", "HIV antibody", PROC_TYPE_TEXT, PROC_CONFIDENTIAL),
                  proc(kElectrolytes, "LYTES", "Electrolytes", PROC_TYPE_PANEL),
                  proc(kEmptyPanel, "EMPTY", "Empty panel", PROC_TYPE_PANEL)};
  b.ranges = {range(kSodium, 135, 145), range(kSodium, 130, 150, 2),  // class 2 patients
              range(kPotassium, std::nullopt, 5.1), range(kChloride, 98, std::nullopt),
              range(kCulture, std::nullopt, std::nullopt, std::nullopt, "No growth")};
  // Potassium now has two ranges: this one for the first year of life, and the general one with no
  // low limit for everybody else.
  RangeDef infants = range(kPotassium, 3.5, 6.5);
  infants.age_from = 0;
  infants.age_to = kYear;
  b.ranges.push_back(infants);
  b.panels = {{kElectrolytes, {kSodium, kPotassium, kChloride}}};
  b.answers = {{1, "NG", "No growth"}, {2, "POS", "Positive, see report"}};
  return b;
}

// The whole struct is zeroed first, so fields not set here hold no stray bytes. The class is
// narrowed to eight bits, and an age of -1 stands for an unknown age.
RangeProfile profile(int cls, int32_t age) {
  RangeProfile p;
  std::memset(&p, 0, sizeof p);
  p.range_class = static_cast<uint8_t>(cls);
  p.age_seconds = age;
  return p;
}

// Counts the statements a database connection runs.
class StatementCounter {
 public:
  // The count starts at construction, so statements run earlier, such as the fixture's own load,
  // are left out.
  explicit StatementCounter(db::Database& db) : db_(db), before_(db.statements_started()) {}
  int count() const { return static_cast<int>(db_.statements_started() - before_); }

 private:
  db::Database& db_;
  uint64_t before_;
};

class CatalogueTest : public ::testing::Test {
 protected:
  // The catalogue is stored before the handle is opened, because the outermost open loads it. As
  // handle_ stays open for the whole test, any proc_open in a test body is a nested one unless the
  // test closes handle_ first.
  void SetUp() override {
    Status s = add_to_catalogue(small_catalogue());
    ASSERT_TRUE(s) << s.message();
    ASSERT_EQ(proc_open(&handle_), 0);
  }
  void TearDown() override { proc_close(handle_); }

  testing::ScratchInstallation inst_;
  ProcHandle handle_ = 0;
};

TEST_F(CatalogueTest, ProcedureTextsAndNumbers) {
  ASSERT_EQ(proc_select(handle_, kChloride), 0);
  int type = 0;
  // The starting values differ from the expected ones, so a getter that reports success without
  // writing is noticed; zero would hide it for flags and decimals.
  uint32_t flags = 99;
  // Each buffer has one byte more than the getter fills, 30 for the name and 10 for the units.
  // That byte stays zero and ends the string: "Chloride" comes back with 22 blanks after it.
  char name[31] = {}, units[11] = {};
  int decimals = -1;
  float factor = 0;
  EXPECT_EQ(proc_get_type(handle_, &type), 0);
  EXPECT_EQ(proc_get_flags(handle_, &flags), 0);
  EXPECT_EQ(proc_get_name(handle_, name), 0);
  EXPECT_EQ(proc_get_units(handle_, units), 0);
  EXPECT_EQ(proc_get_decimals(handle_, &decimals), 0);
  EXPECT_EQ(proc_get_factor(handle_, &factor), 0);
  EXPECT_EQ(type, PROC_TYPE_NUMERIC);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(std::string(name), "Chloride                      ");
  EXPECT_EQ(std::string(units), "mmol/L    ");
  EXPECT_EQ(decimals, 0);
  EXPECT_FLOAT_EQ(factor, 0.5f);

  ASSERT_EQ(proc_select(handle_, kHiv), 0);
  EXPECT_EQ(proc_get_flags(handle_, &flags), 0);
  EXPECT_EQ(flags, PROC_CONFIDENTIAL);
  EXPECT_EQ(proc_get_type(handle_, &type), 0);
  EXPECT_EQ(type, PROC_TYPE_TEXT);
}

TEST_F(CatalogueTest, UnknownProcedureLeavesNoneCurrent) {
  // Sodium is selected first so that a stale selection would show: after the misses the getters
  // must fail instead of still answering for it.
  ASSERT_EQ(proc_select(handle_, kSodium), 0);
  EXPECT_NE(proc_select(handle_, 9999), 0);
  EXPECT_NE(proc_select(handle_, 0), 0);
  int type = -7;
  uint32_t flags = 0;
  char name[30];
  EXPECT_NE(proc_get_type(handle_, &type), 0);
  EXPECT_EQ(type, -7) << "nothing written";
  EXPECT_NE(proc_get_flags(handle_, &flags), 0);
  EXPECT_NE(proc_get_name(handle_, name), 0);
  EXPECT_NE(proc_select(handle_ + 1, kSodium), 0) << "unknown handle";
}

TEST_F(CatalogueTest, PanelMembersInOrderThenZero) {
  ASSERT_EQ(proc_select(handle_, kElectrolytes), 0);
  std::vector<uint16_t> members(1000, 0xFFFF);
  ASSERT_EQ(proc_get_members(handle_, members.data(), 1000, 1), 0);
  // The three members are followed by one 0, and the fifth entry keeps its fill, so nothing is
  // written beyond the terminator.
  EXPECT_EQ(std::vector<uint16_t>(members.begin(), members.begin() + 5),
            (std::vector<uint16_t>{kSodium, kPotassium, kChloride, 0, 0xFFFF}));

  uint16_t exact[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // The capacity passed is 3 although the array holds 4, so the last element shows any write past
  // the limit. Callers must therefore stop at the capacity as well as at a 0.
  ASSERT_EQ(proc_get_members(handle_, exact, 3, 1), 0);
  EXPECT_EQ(exact[3], 0xFFFF) << "a full list has no terminator";
  // Part of a panel is never handed out: a member left out could be the confidential one.
  uint16_t small[2] = {0xFFFF, 0xFFFF};
  EXPECT_NE(proc_get_members(handle_, small, 2, 1), 0);
  EXPECT_EQ(small[0], 0xFFFF);
  EXPECT_NE(proc_get_members(handle_, members.data(), 1000, 7), 0) << "unknown mode";

  ASSERT_EQ(proc_select(handle_, kEmptyPanel), 0);
  members.assign(1000, 0xFFFF);
  // A panel without members succeeds with 0 in front, whereas a procedure that is no panel fails.
  ASSERT_EQ(proc_get_members(handle_, members.data(), 1000, 1), 0);
  EXPECT_EQ(members[0], 0);

  ASSERT_EQ(proc_select(handle_, kSodium), 0);
  EXPECT_NE(proc_get_members(handle_, members.data(), 1000, 1), 0) << "not a panel";
}

TEST_F(CatalogueTest, RangesByClassAndAgeWithUnsetLimits) {
  struct Case {
    uint16_t proc;
    int cls;
    int32_t age;
    float low, high;
  };
  // Sodium has a general range and one for class 2, and the class 2 range wins for such patients.
  // For potassium 30 days is 2,592,000 seconds, below the 31,536,000 of one year, so the infant
  // range applies; at 30 years, or with an unknown age, the general one does. Limits that are not
  // set come back as minus or plus 1,000,000.
  const Case cases[] = {
      {kSodium, 0, static_cast<int32_t>(30 * kYear), 135, 145},
      {kSodium, 2, static_cast<int32_t>(30 * kYear), 130, 150},
      {kSodium, 2, -1, 130, 150},
      {kPotassium, 0, static_cast<int32_t>(30 * kYear), -1000000.0f, 5.1f},
      {kPotassium, 0, 86400 * 30, 3.5f, 6.5f},
      {kPotassium, 0, -1, -1000000.0f, 5.1f},
      {kChloride, 0, 0, 98, 1000000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("procedure " + std::to_string(c.proc) + " class " + std::to_string(c.cls) +
                 " age " + std::to_string(c.age));
    ASSERT_EQ(proc_select(handle_, c.proc), 0);
    const RangeProfile p = profile(c.cls, c.age);
    float low = 0, high = 0;
    ASSERT_EQ(proc_get_range(handle_, &p, &low, &high), 0);
    EXPECT_FLOAT_EQ(low, c.low);
    EXPECT_FLOAT_EQ(high, c.high);
  }
  // The report reads these sentinels as "no limit".
  EXPECT_LT(-1000000.0f, -999999.0f);
  EXPECT_GT(1000000.0f, 999999.0f);

  ASSERT_EQ(proc_select(handle_, kHiv), 0);
  const RangeProfile p = profile(0, 0);
  float low = 1, high = 2;
  // Without a matching range the call fails and leaves the outputs as they were, so a caller must
  // test the result before using the limits.
  EXPECT_NE(proc_get_range(handle_, &p, &low, &high), 0) << "no range for this procedure";
  EXPECT_EQ(low, 1);
}

TEST_F(CatalogueTest, NormalTextPaddedToTheLengthAsked) {
  ASSERT_EQ(proc_select(handle_, kCulture), 0);
  const RangeProfile p = profile(0, -1);
  char text[20];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(proc_get_normal_text(handle_, &p, text, 15), 0);
  // "No growth" has 9 characters and gets 6 blanks to fill the 15 asked for. The "#" behind them
  // shows that neither a terminator nor further padding was written.
  EXPECT_EQ(std::string(text, 16), "No growth      #");
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(proc_get_normal_text(handle_, &p, text, 4), 0);
  EXPECT_EQ(std::string(text, 5), "No g#") << "cut to the length, nothing written past it";

  ASSERT_EQ(proc_select(handle_, kSodium), 0);
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(proc_get_normal_text(handle_, &p, text, 15), 0);
  // Here a range applies but has no text, so the call succeeds with blanks. The next case has no
  // range at all and fails.
  EXPECT_EQ(std::string(text, 15), std::string(15, ' ')) << "a numeric range has none";

  ASSERT_EQ(proc_select(handle_, kHiv), 0);
  std::memset(text, '#', sizeof text);
  EXPECT_NE(proc_get_normal_text(handle_, &p, text, 15), 0);
  EXPECT_EQ(text[0], '#') << "left alone when no range applies";
}

// Answers belong to the whole catalogue: no procedure is selected here, and selecting an answer
// works all the same.
TEST_F(CatalogueTest, AnswersAcrossTheCatalogue) {
  char text[41] = {};
  ASSERT_EQ(proc_select_answer(handle_, 2), 0);
  ASSERT_EQ(proc_get_answer_text(handle_, text), 0);
  // The text has 20 characters and is padded to 40; the 41st byte of the buffer stays zero and
  // ends the string.
  EXPECT_EQ(std::string(text), "Positive, see report" + std::string(20, ' '));
  ASSERT_EQ(proc_select_answer(handle_, 1), 0);
  ASSERT_EQ(proc_get_answer_text(handle_, text), 0);
  EXPECT_EQ(std::string(text, 9), "No growth");
  EXPECT_NE(proc_select_answer(handle_, 3), 0);
  EXPECT_NE(proc_get_answer_text(handle_, text), 0) << "no current answer after a miss";
}

// The fixture's handle keeps the catalogue in memory, so 2000 rounds of open, select, read and
// close must cost no statement at all. One statement per open would already show up as 2000.
TEST_F(CatalogueTest, OpenAndCloseInsideAnOpenHandleRunNoSql) {
  StatementCounter counter(inst_.db());
  for (int i = 0; i < 2000; ++i) {
    ProcHandle h = 0;
    ASSERT_EQ(proc_open(&h), 0);
    ASSERT_EQ(proc_select(h, kElectrolytes), 0);
    uint16_t members[1000];
    ASSERT_EQ(proc_get_members(h, members, 1000, 1), 0);
    uint32_t flags = 0;
    // The loop can rely on the closing 0 because three members leave most of the 1000 entries
    // free.
    for (int m = 0; members[m] != 0; ++m) {
      ASSERT_EQ(proc_select(h, members[m]), 0);
      ASSERT_EQ(proc_get_flags(h, &flags), 0);
    }
    proc_close(h);
  }
  EXPECT_EQ(counter.count(), 0);
}

TEST_F(CatalogueTest, OutermostOpenSeesWhatAnotherProcessAdded) {
  // Another process: its own connection, plain SQL, as an importer might write.
  auto other = inst_.db().open_another();
  ASSERT_TRUE(other) << other.message();
  ASSERT_TRUE(
      (*other)->exec("INSERT INTO procedures (proc_number, code, name, proc_type) "
                     "VALUES (40, 'GLU', 'Glucose', 1)"));

  ProcHandle nested = 0;
  ASSERT_EQ(proc_open(&nested), 0);
  // Procedure 40 is already committed, but handle_ is still open, so the nested handle shares the
  // catalogue loaded before the insert.
  EXPECT_NE(proc_select(nested, 40), 0) << "a run keeps the catalogue it started with";
  proc_close(nested);
  // With both handles closed the next open is an outermost one again, and only such an open looks
  // for changes.
  proc_close(handle_);

  StatementCounter counter(inst_.db());
  ASSERT_EQ(proc_open(&handle_), 0);
  // One statement reads the version counter; anything above that is the reload, which the insert
  // through plain SQL must have triggered.
  EXPECT_GT(counter.count(), 1) << "reloaded";
  EXPECT_EQ(proc_select(handle_, 40), 0);
  char name[30];
  ASSERT_EQ(proc_get_name(handle_, name), 0);
  EXPECT_EQ(std::string(name, 7), "Glucose");

  proc_close(handle_);
  const int before = counter.count();
  // The result goes into handle_ again, so that TearDown closes a handle that is really open.
  ASSERT_EQ(proc_open(&handle_), 0);
  EXPECT_EQ(counter.count() - before, 1) << "unchanged: only the version counter is read";
}

TEST_F(CatalogueTest, HandlesDieWithTheirInstallation) {
  // Opening the installation again invalidates handles from before, even with the same data behind
  // them. The new handle finds sodium without the catalogue being added a second time.
  inst_.open();
  EXPECT_NE(proc_select(handle_, kSodium), 0);
  ASSERT_EQ(proc_open(&handle_), 0);
  EXPECT_EQ(proc_select(handle_, kSodium), 0);
}

TEST(CatalogueBatchTest, RefusedBatchesStoreNothingAndNameTheFault) {
  testing::ScratchInstallation inst;
  ASSERT_TRUE(add_to_catalogue(small_catalogue()));
  // Builds a batch that is valid against small_catalogue() and lets the caller change it. The
  // faults are thus tried against an otherwise good batch, which contains procedures, a range, a
  // panel and an answer.
  auto with = [](auto change) {
    CatalogueBatch b;
    b.procedures = {proc(50, "NEW", "New test", PROC_TYPE_NUMERIC),
                    proc(51, "NEWPANEL", "New panel", PROC_TYPE_PANEL)};
    b.ranges = {range(50, 1, 2)};
    b.panels = {{51, {50, kSodium}}};
    b.answers = {{9, "A9", "Answer nine"}};
    change(b);
    return b;
  };
  struct Case {
    CatalogueBatch batch;
    std::string error;
  };
  const Case cases[] = {
      {with([](CatalogueBatch& b) { b.procedures[0].number = kSodium; }), "procedure 10 already"},
      {with([](CatalogueBatch& b) { b.procedures[0].number = 0; }), "procedure number 0"},
      {with([](CatalogueBatch& b) { b.procedures[0].code = "NA"; }), "code \"NA\" is already"},
      {with([](CatalogueBatch& b) { b.procedures[0].code = ""; }), "the code is empty"},
      {with([](CatalogueBatch& b) { b.procedures[0].name = std::string(31, 'n'); }),
       "longer than 30"},
      {with([](CatalogueBatch& b) { b.procedures[0].units = "milligrams/L"; }), "longer than 10"},
      {with([](CatalogueBatch& b) { b.procedures[0].decimals = 12; }), "12 decimals"},
      {with([](CatalogueBatch& b) { b.procedures[0].type = 0; }), "type 0"},
      {with([](CatalogueBatch& b) { b.ranges[0].proc_number = 77; }), "procedure 77: no such"},
      {with([](CatalogueBatch& b) { b.ranges[0] = range(50, 5, 1); }), "is above high limit"},
      {with([](CatalogueBatch& b) {
         // Equal ages make an empty band: the start must be strictly below the end.
         b.ranges[0].age_from = 10;
         b.ranges[0].age_to = 10;
       }),
       "age_from 10 is not below"},
      {with([](CatalogueBatch& b) { b.ranges[0].range_class = 300; }), "range class 300"},
      {with([](CatalogueBatch& b) { b.ranges[0].normal_text = std::string(16, 't'); }),
       "longer than 15"},
      {with([](CatalogueBatch& b) { b.panels[0].panel = 50; }), "is not a panel"},
      {with([](CatalogueBatch& b) { b.panels[0].members.push_back(999); }), "member 999: no such"},
      {with([](CatalogueBatch& b) { b.panels[0].members.push_back(50); }), "listed twice"},
      {with([](CatalogueBatch& b) { b.panels[0].members.push_back(51); }), "the panel itself"},
      {with([](CatalogueBatch& b) { b.panels[0].members.push_back(kElectrolytes); }),
       "is a panel itself"},
      {with([](CatalogueBatch& b) { b.panels[0].members.assign(1001, 50); }), "at most 1000"},
      {with([](CatalogueBatch& b) { b.answers[0].number = 1; }), "answer 1 already"},
      {with([](CatalogueBatch& b) { b.answers[0].code = "NG"; }), "code \"NG\" is already"},
      {with([](CatalogueBatch& b) { b.answers[0].text = std::string(41, 'a'); }), "longer than 40"},
  };
  for (const Case& c : cases) {
    Status s = add_to_catalogue(c.batch);
    ASSERT_FALSE(s) << c.error;
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
    auto found = find_procedure(50);
    // Many of the faults sit in the ranges, panels or answers, while procedure 50 itself is in
    // order. Not finding it shows that the good parts of a batch are refused along with the bad
    // one.
    EXPECT_TRUE(found.is_not_found()) << "nothing of a refused batch is stored: " << c.error;
  }
  // The same batch without a change is accepted. This shows that the refusals above came from the
  // changes alone, and that no leftover of them blocks the numbers or codes now.
  Status good = add_to_catalogue(with([](CatalogueBatch&) {}));
  ASSERT_TRUE(good) << good.message();
  auto panel = find_procedure_by_code("NEWPANEL");
  ASSERT_TRUE(panel);
  // The members keep the order given, 50 before 10, and are not sorted by number. The panel may
  // mix a procedure from its own batch with one stored earlier.
  EXPECT_EQ(panel->members, (std::vector<uint16_t>{50, kSodium}));
  auto answer = find_answer_by_code("A9");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->number, 9);
  auto all = list_procedures();
  ASSERT_TRUE(all);
  // Seven procedures from small_catalogue() and the two new ones make nine; a leftover from a
  // refused batch would raise the count.
  EXPECT_EQ(all->size(), small_catalogue().procedures.size() + 2);
  EXPECT_EQ(all->front().def.number, kSodium);
}

TEST(CatalogueBatchTest, PanelMembersCanBeReplaced) {
  testing::ScratchInstallation inst;
  ASSERT_TRUE(add_to_catalogue(small_catalogue()));
  CatalogueBatch b;
  // A batch may name a panel that is already stored without defining its procedure again. Its
  // member list then replaces the old one, whereas a procedure or answer number already in use is
  // refused.
  b.panels = {{kElectrolytes, {kChloride, kSodium}}};
  ASSERT_TRUE(add_to_catalogue(b));
  ProcHandle h = 0;
  ASSERT_EQ(proc_open(&h), 0);
  ASSERT_EQ(proc_select(h, kElectrolytes), 0);
  uint16_t members[1000];
  ASSERT_EQ(proc_get_members(h, members, 1000, 1), 0);
  // Potassium is gone and chloride now comes first, so the old list was neither merged nor kept in
  // its order. The 0 in third place shows that no former member follows.
  EXPECT_EQ(std::vector<uint16_t>(members, members + 3),
            (std::vector<uint16_t>{kChloride, kSodium, 0}));
  proc_close(h);
}

}  // namespace
}  // namespace zelko::services
