// The recording printer double that the viewing tests print to.
#include <string>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "support/error_of.h"
#include "testing/fake_printer.h"

namespace hs {
namespace {

using support::ErrorOf;

TEST(FakePrinter, RecordsBytesAndChannelEvents) {
  FakePrinter p;
  p.EndDocument();
  EXPECT_EQ(p.closes, 0);
  p.SendLine("a");
  p.Send("b");
  EXPECT_TRUE(p.IsOpen());
  p.EndDocument();
  p.SendLine("c");
  p.Abandon();
  EXPECT_EQ(p.output, "a\r\nbc\r\n");
  EXPECT_EQ(p.opens, 2);
  EXPECT_EQ(p.closes, 1);
  EXPECT_EQ(p.abandons, 1);
  EXPECT_FALSE(p.IsOpen());
}

TEST(FakePrinter, FailNextFailsThatManyCallsWithoutEffect) {
  FakePrinter p;
  p.FailNext(err::kOutOfPaper, 2);
  EXPECT_EQ(ErrorOf([&] { p.SendLine("a"); }), err::kOutOfPaper);
  EXPECT_FALSE(p.IsOpen());  // a failed open leaves the channel closed
  EXPECT_EQ(ErrorOf([&] { p.Send("b"); }), err::kOutOfPaper);
  p.SendLine("c");
  EXPECT_EQ(p.output, "c\r\n");
  EXPECT_EQ(p.opens, 1);

  p.FailNext(err::kDeviceTimeout);
  EXPECT_EQ(ErrorOf([&] { p.EndDocument(); }), err::kDeviceTimeout);
  EXPECT_FALSE(p.IsOpen());  // a failed close still closes
  EXPECT_EQ(p.closes, 1);
  p.SendLine("d");
  EXPECT_EQ(p.output, "c\r\nd\r\n");
}

}  // namespace
}  // namespace hs
