/*
 * Exercises error identity, wrapping, joining, errno families and the TRY macros. The first two
 * tests build nested errors with Errorf, Join and PathErrno, then search them with Is and As. The
 * last one sends values through small helpers whose failures must reach the caller with their text
 * unchanged.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/format.h"
#include "base/result.h"

namespace tandrel::base {
namespace {

const Error ErrSample = Sentinel("sample: gone");

TEST(Error, SentinelsMatchThroughWrappingAndJoining) {
  Error wrapped = Errorf("run %s: %w", "r1", ErrSample);
  EXPECT_EQ(wrapped.Message(), "run r1: sample: gone");
  EXPECT_TRUE(Is(wrapped, ErrSample));
  EXPECT_FALSE(Is(Error("sample: gone"), ErrSample)) << "same text is not the same error";

  Error twice = Errorf("%w: %w", Error("outer"), wrapped);
  EXPECT_TRUE(Is(twice, ErrSample));

  Error joined = Join({Error("first"), Errorf("second: %w", ErrSample)});
  EXPECT_EQ(joined.Message(), "first\nsecond: sample: gone");
  EXPECT_TRUE(Is(joined, ErrSample));
  EXPECT_TRUE(Join({ErrSample}).SameAs(ErrSample));
}

TEST(Error, SystemErrorFamiliesAndPayloads) {
  Error e = PathErrno("open", "/x/y", ENOENT);
  // Only the prefix is compared, because the rest comes from strerror and varies by platform.
  EXPECT_EQ(e.Message().rfind("open /x/y: ", 0), 0u);
  EXPECT_TRUE(Is(e, ErrNotExist));
  EXPECT_FALSE(Is(e, ErrExist));
  ASSERT_NE(As<Errno>(Errorf("store: %w", e)), nullptr);
  // As returns a pointer into the error's shared data, so code is read while the temporary error
  // is still alive.
  EXPECT_EQ(As<Errno>(Errorf("store: %w", e))->code, ENOENT);
  EXPECT_TRUE(Is(PathErrno("mkdir", "/a", EEXIST), ErrExist));
  EXPECT_TRUE(Is(PathErrno("open", "/a", EACCES), ErrPermission));
}

Result<int> half(int v) {
  if (v % 2 != 0) return Fail(Errorf("odd %d", v));
  return v / 2;
}

Result<int> quarter(int v) {
  int h = TRY(half(v));
  return TRY(half(h));
}

Status checkEven(int v) {
  TRY_STATUS(half(v));
  return Ok();
}

TEST(Error, TryPropagates) {
  EXPECT_EQ(*quarter(8), 2);
  // 6 halves to 3, and the second half() fails on that 3, so the message names 3 and not 6.
  EXPECT_EQ(quarter(6).error().Message(), "odd 3");
  EXPECT_TRUE(checkEven(2).has_value());
  EXPECT_EQ(checkEven(3).error().Message(), "odd 3");
}

}  // namespace
}  // namespace tandrel::base
