// Status and Result: a failure keeps its kind wherever it is passed on, so that a caller can
// tell an answer (not found) from a fault (busy, I/O, damaged) without reading the message.
#include "host/core/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelko::Result;
using zelko::Status;
using zelko::StatusKind;

struct KindCase {
  Status status;
  StatusKind kind;
  const char* name;
};

std::vector<KindCase> kind_cases() {
  return {
      {Status::not_found("no site is named \"X\""), StatusKind::kNotFound, "not found"},
      {Status::invalid("the FAX number is empty"), StatusKind::kInvalid, "invalid"},
      {Status::conflict("code \"A\" is already used"), StatusKind::kConflict, "conflict"},
      {Status::busy("database: database is locked"), StatusKind::kBusy, "busy"},
      {Status::io_error("database: disk I/O error"), StatusKind::kIoError, "I/O error"},
      {Status::corrupt("database: file is not a database"), StatusKind::kCorrupt, "corrupt"},
  };
}

// Exactly one predicate holds for each kind, and only ok is ok.
std::vector<bool> predicates(const Status& s) {
  return {s.is_ok(),   s.is_not_found(), s.is_invalid(), s.is_conflict(),
          s.is_busy(), s.is_io_error(),  s.is_corrupt()};
}

TEST(StatusKinds, EachFailureIsOfItsKindAloneAndKeepsItsMessage) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.status);
    EXPECT_EQ(c.status.kind(), c.kind);
    EXPECT_EQ(zelko::kind_name(c.kind), c.name);
    std::vector<bool> expected(7, false);
    expected[static_cast<size_t>(c.kind)] = true;
    EXPECT_EQ(predicates(c.status), expected);
    EXPECT_FALSE(c.status.message().empty());
  }
  const Status ok = Status::ok();
  EXPECT_TRUE(ok);
  EXPECT_EQ(ok.kind(), StatusKind::kOk);
  EXPECT_EQ(ok.message(), "");
  EXPECT_EQ(predicates(ok), (std::vector<bool>{true, false, false, false, false, false, false}));
}

TEST(StatusKinds, AKindChosenAtRunTimeAndAPrefixKeepTheKind) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    const Status chosen = Status::of(c.kind, c.status.message());
    EXPECT_EQ(chosen.kind(), c.kind);
    EXPECT_EQ(chosen.message(), c.status.message());
    const Status said = c.status.prefixed("cannot store site \"Ward\": ");
    EXPECT_EQ(said.kind(), c.kind);
    EXPECT_EQ(said.message(), "cannot store site \"Ward\": " + c.status.message());
  }
  EXPECT_TRUE(Status::of(StatusKind::kOk, "ignored")) << "ok carries no message";
  EXPECT_EQ(Status::of(StatusKind::kOk, "ignored").message(), "");
  EXPECT_TRUE(Status::ok().prefixed("where: ")) << "a prefix never makes a failure";
  EXPECT_EQ(Status::ok().prefixed("where: ").message(), "");
}

TEST(ResultKinds, AResultCarriesTheKindOfItsFailure) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    const Result<int> r = c.status;
    EXPECT_FALSE(r);
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.status().kind(), c.kind);
    EXPECT_EQ(r.message(), c.status.message());
    EXPECT_EQ(r.is_not_found(), c.kind == StatusKind::kNotFound);
    EXPECT_EQ(r.is_invalid(), c.kind == StatusKind::kInvalid);
    EXPECT_EQ(r.is_conflict(), c.kind == StatusKind::kConflict);
    EXPECT_EQ(r.is_busy(), c.kind == StatusKind::kBusy);
    EXPECT_EQ(r.is_io_error(), c.kind == StatusKind::kIoError);
    EXPECT_EQ(r.is_corrupt(), c.kind == StatusKind::kCorrupt);
  }
  const Result<std::string> found = std::string("Ward");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "Ward");
  EXPECT_EQ(found.kind(), StatusKind::kOk);
  EXPECT_FALSE(found.is_not_found());
}

// A Result made from an ok Status holds no value: it must not read as a success that a caller
// would then dereference.
TEST(ResultKinds, AnOkStatusMakesNoSuccessfulResult) {
  const Result<int> r = Status::ok();
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.status());
  EXPECT_TRUE(r.is_invalid());
  EXPECT_FALSE(r.message().empty());
}

}  // namespace
