// LPT1 on a plain file, a FIFO or a device: the channel, its system calls and their failures.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/system/linux_syscalls.h"
#include "platform/printers/printers.h"
#include "printer_support.h"
#include "support/error_of.h"
#include "testing/fake_clock.h"
#include "fake_cups_api.h"
#include "printer_syscalls.h"

namespace hs::printer_test {
namespace {

using support::ErrorOf;
using support::ReadFile;

const std::string kLpAbort = std::to_string(LPABORT);

class FilePrinterTest : public ::testing::Test {
 protected:
  std::unique_ptr<Printer> Make(const std::string& setting) {
    return MakePrinter(setting.c_str(), sys_, clock_, std::make_shared<FakeCupsApi>());
  }

  LinuxSyscalls sys_;
  FakeClock clock_;
  TempDir dir_;
  fs::path out_ = dir_ / "lpt1.txt";
};

TEST_F(FilePrinterTest, OpensAtFirstLineAndAppendsEachDocument) {
  AppendFile(out_, "before\n");
  auto printer = Make(out_);
  EXPECT_FALSE(printer->IsOpen());

  printer->SendLine("first");
  EXPECT_TRUE(printer->IsOpen());
  printer->Send(kCp437Line);
  printer->SendLine("");
  printer->EndDocument();
  EXPECT_FALSE(printer->IsOpen());

  AppendFile(out_, "[other]");  // someone else writes between documents
  printer->SendLine("second");
  printer->EndDocument();
  printer->EndDocument();  // a second end is harmless

  // A file gets LPT1's own bytes: CP437, untranslated.
  EXPECT_EQ(ReadFile(out_), "before\nfirst\r\n" + kCp437Line + "\r\n[other]second\r\n");
}

TEST_F(FilePrinterTest, NothingIsCreatedUntilTheFirstLine) {
  auto printer = Make(out_);
  printer->EndDocument();
  EXPECT_FALSE(fs::exists(out_));
  printer->Send("");
  EXPECT_TRUE(printer->IsOpen());
  EXPECT_TRUE(fs::exists(out_));
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "");
}

TEST_F(FilePrinterTest, CancelledPrintLeavesTheChannelOpenForTheNext) {
  auto printer = Make(out_);
  printer->SendLine("page one, then the user cancels");
  ASSERT_TRUE(printer->IsOpen());
  // The caller just stops; the next print carries on in the same channel.
  printer->SendLine("next print");
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "page one, then the user cancels\r\nnext print\r\n");
}

TEST_F(FilePrinterTest, AbandonClosesAndALaterLineReopens) {
  auto printer = Make(out_);
  printer->SendLine("a");
  printer->Abandon();
  EXPECT_FALSE(printer->IsOpen());
  printer->SendLine("b");
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "a\r\nb\r\n");
}

TEST_F(FilePrinterTest, OpenFailuresMapSayWhyAndLeaveTheChannelClosed) {
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int expected;
    std::string detail;
  };
  const Case cases[] = {
      {dir_ / "no-such-dir/out", err::kDeviceUnavailable, "/no-such-dir/out: No such file or directory"},
      {dir_.path(), err::kDeviceIoError, ": Is a directory"},
      // A missing port must not be created as a plain file.
      {"/dev/hs-no-such-port", err::kDeviceUnavailable, "/dev/hs-no-such-port: No such file or directory"},
      // Nobody reads the FIFO: not Responding at once, where a blocking open would wait for ever.
      {fifo, err::kDeviceUnavailable, "/fifo: No such device or address"},
  };
  for (const Case& c : cases) {
    auto printer = Make(c.path);
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), c.expected) << c.path;
    EXPECT_FALSE(printer->IsOpen()) << c.path;
    const std::string detail = printer->FailureDetail();
    EXPECT_EQ(detail.substr(detail.size() - std::min(detail.size(), c.detail.size())), c.detail) << c.path;
  }
  EXPECT_FALSE(fs::exists("/dev/hs-no-such-port"));
  if (fs::exists("/dev/hs-no-such-port")) fs::remove("/dev/hs-no-such-port");
}

TEST_F(FilePrinterTest, WriteErrorOnACharacterDeviceMapsAndKeepsTheChannel) {
  // /dev/full answers every write with ENOSPC, as the lp driver does for paper out, and rejects
  // the lp ioctl with ENOTTY, which must not stop the open.
  auto printer = Make("/dev/full");
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("line"); }), err::kOutOfPaper);
  EXPECT_TRUE(printer->IsOpen());  // the user may load paper and retry
  EXPECT_EQ(printer->FailureDetail(), "/dev/full: No space left on device");
  EXPECT_EQ(ErrorOf([&] { printer->Send("again"); }), err::kOutOfPaper);
  printer->EndDocument();
  EXPECT_FALSE(printer->IsOpen());
}

// ---- A real FIFO ----

class FifoPrinterTest : public FilePrinterTest {
 protected:
  void SetUp() override { ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0); }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }
  void OpenReader() { reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  std::string Drain() {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = read(reader_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  fs::path fifo_ = dir_ / "lpt1.fifo";
  int reader_ = -1;
  TimelessSyscalls timeless_{sys_, clock_};
};

TEST_F(FifoPrinterTest, AReaderThatStopsReadingTimesOutAndRetrySendsTheLineAgainFromItsStart) {
  OpenReader();
  DevicePrinter printer(timeless_, clock_, fifo_, false);
  // Far more than a pipe holds, and no two stretches alike, so a resend shows where it began.
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + ' ';
  const Clock::TimePoint start = clock_.Now();
  EXPECT_EQ(ErrorOf([&] { printer.SendLine(text); }), err::kDeviceTimeout);
  // Bounded: given up after the stall limit, not after a real hang.
  EXPECT_GE(clock_.Now() - start, DevicePrinter::kStallLimit);
  EXPECT_LT(clock_.Now() - start, DevicePrinter::kStallLimit + std::chrono::seconds(1));
  EXPECT_EQ(printer.FailureDetail(), fifo_.string() + ": the printer took nothing for 5 s");
  EXPECT_TRUE(printer.IsOpen());
  const std::string first = Drain();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, text.substr(0, first.size()));

  // The reader has caught up; Retry sends the failed line from its beginning, not from where the
  // first try stopped, and stalls again where the pipe is full.
  EXPECT_EQ(ErrorOf([&] { printer.SendLine(text); }), err::kDeviceTimeout);
  const std::string second = Drain();
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second, text.substr(0, second.size()));
}

TEST_F(FifoPrinterTest, KeepWaitingStopsAStalledWriteAtOnce) {
  OpenReader();
  DevicePrinter printer(timeless_, clock_, fifo_, false);
  int asked = 0;
  printer.SetKeepWaiting([&] { return ++asked < 3; });
  EXPECT_EQ(ErrorOf([&] { printer.SendLine(std::string(300000, 'y')); }), err::kDeviceTimeout);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(timeless_.polls, 2);
  EXPECT_EQ(printer.FailureDetail(), fifo_.string() + ": stopped waiting for the printer");
}

TEST_F(FifoPrinterTest, AReaderThatLeavesFailsTheWriteInsteadOfEndingTheProgram) {
  IgnoreSigpipe ignore;
  OpenReader();
  DevicePrinter printer(sys_, clock_, fifo_, false);
  printer.SendLine("read");
  EXPECT_EQ(Drain(), "read\r\n");
  close(std::exchange(reader_, -1));
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("nobody reads this"); }), err::kDeviceIoError);
  EXPECT_EQ(printer.FailureDetail(), fifo_.string() + ": Broken pipe");
}

// ---- The system calls, through the seam ----

class DeviceChannelTest : public ::testing::Test {
 protected:
  ScriptedSyscalls sys_;
  FakeClock clock_;
  DevicePrinter printer_{sys_, clock_, "/dev/lp0", false};
};

TEST_F(DeviceChannelTest, EveryCallGoesThroughTheSeam) {
  printer_.SendLine("one");
  printer_.Send("\f");
  printer_.EndDocument();
  EXPECT_EQ(sys_.calls, (Calls{"open /dev/lp0 nonblock", "fstat 3", "ioctl 3 " + kLpAbort, "write 5", "write 1",
                               "close 3"}));
  EXPECT_EQ(sys_.written, "one\r\n\f");
}

TEST_F(DeviceChannelTest, EachCallsErrorsMapAndTheChannelEndsAsTheDeviceLeftIt) {
  struct Case {
    const char* call;
    int errno_value;
    int expected;       // 0: no failure
    bool open_after;
    Calls calls;
  };
  const std::string lp = "ioctl 3 " + kLpAbort;
  const Case cases[] = {
      {"open", ENXIO, err::kDeviceUnavailable, false, {"open /dev/lp0 nonblock"}},
      {"open", EBUSY, err::kDeviceUnavailable, false, {"open /dev/lp0 nonblock"}},
      {"open", EACCES, err::kDeviceIoError, false, {"open /dev/lp0 nonblock"}},
      // A printer that is off is refused at the abort ioctl, and the descriptor is not leaked.
      {"ioctl", EIO, err::kDeviceFault, false, {"open /dev/lp0 nonblock", "fstat 3", lp, "close 3"}},
      // Not a port (a file, a FIFO): the ioctl is no business of theirs.
      {"ioctl", ENOTTY, 0, true, {"open /dev/lp0 nonblock", "fstat 3", lp, "write 3"}},
      {"ioctl", EINVAL, 0, true, {"open /dev/lp0 nonblock", "fstat 3", lp, "write 3"}},
      {"write", ENOSPC, err::kOutOfPaper, true, {"open /dev/lp0 nonblock", "fstat 3", lp, "write 3"}},
      {"write", EIO, err::kDeviceFault, true, {"open /dev/lp0 nonblock", "fstat 3", lp, "write 3"}},
      {"write", ETIMEDOUT, err::kDeviceTimeout, true, {"open /dev/lp0 nonblock", "fstat 3", lp, "write 3"}},
  };
  for (const Case& c : cases) {
    ScriptedSyscalls sys;
    sys.error[c.call] = c.errno_value;
    DevicePrinter printer(sys, clock_, "/dev/lp0", false);
    EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), c.expected) << c.call << " " << c.errno_value;
    EXPECT_EQ(printer.IsOpen(), c.open_after) << c.call << " " << c.errno_value;
    EXPECT_EQ(sys.calls, c.calls) << c.call << " " << c.errno_value;
    if (c.expected != 0) {
      EXPECT_EQ(printer.FailureDetail(), "/dev/lp0: " + std::string(strerror(c.errno_value)));
    }
  }
}

TEST_F(DeviceChannelTest, CloseErrorStillClosesAndEintrIsNoFailure) {
  for (int e : {EIO, EINTR}) {
    ScriptedSyscalls sys;
    DevicePrinter printer(sys, clock_, "/dev/lp0", false);
    printer.SendLine("x");
    sys.error["close"] = e;
    EXPECT_EQ(ErrorOf([&] { printer.EndDocument(); }), e == EIO ? err::kDeviceFault : 0);
    EXPECT_FALSE(printer.IsOpen());
  }
}

TEST_F(DeviceChannelTest, ABlockDeviceIsRefusedAndNeverWritten) {
  sys_.file_type = S_IFBLK;
  DevicePrinter printer(sys_, clock_, "/dev/sdb", false);
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), err::kDeviceIoError);
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_EQ(sys_.calls, (Calls{"open /dev/sdb nonblock", "fstat 3", "close 3"}));
  EXPECT_EQ(printer.FailureDetail(), "/dev/sdb: a disk, not a printer");
}

TEST_F(DeviceChannelTest, AStallIsBoundedFromTheLastProgressNotFromTheStart) {
  sys_.clock = &clock_;
  const long kBusy = -EAGAIN;
  // 4.5 s without progress, one byte, 4.5 s more, then the rest: slow, never stalled for 5 s.
  sys_.write_results.assign(45, kBusy);
  sys_.write_results.push_back(1);
  sys_.write_results.insert(sys_.write_results.end(), 45, kBusy);
  printer_.SendLine("slow");
  EXPECT_EQ(sys_.written, "slow\r\n");

  // Now it takes nothing at all: given up after exactly the stall limit.
  sys_.write_results.assign(1000, kBusy);
  const Clock::TimePoint start = clock_.Now();
  EXPECT_EQ(ErrorOf([&] { printer_.SendLine("stuck"); }), err::kDeviceTimeout);
  EXPECT_EQ(clock_.Now() - start, DevicePrinter::kStallLimit);
}

TEST_F(DeviceChannelTest, ADeviceThatSaysReadyButTakesNothingIsWaitedForNotSpunOn) {
  // As the lp driver does: no poll of its own, so always "ready", and EAGAIN on every write.
  sys_.poll_revents = POLLOUT;
  sys_.write_results.assign(1000, -EAGAIN);
  const Clock::TimePoint start = clock_.Now();
  EXPECT_EQ(ErrorOf([&] { printer_.SendLine("x"); }), err::kDeviceTimeout);
  EXPECT_EQ(clock_.Now() - start, DevicePrinter::kStallLimit) << "the time passed sleeping, not spinning";
  const auto writes = std::count(sys_.calls.begin(), sys_.calls.end(), "write 3");
  EXPECT_LE(writes, 52) << "one try per wait slice";
}

TEST_F(DeviceChannelTest, ASuccessfulCallLeavesNoOldReasonBehind) {
  sys_.error["write"] = ENOSPC;
  EXPECT_EQ(ErrorOf([&] { printer_.SendLine("x"); }), err::kOutOfPaper);
  EXPECT_FALSE(printer_.FailureDetail().empty());
  sys_.error.clear();
  printer_.SendLine("x");
  EXPECT_EQ(printer_.FailureDetail(), "");
}

TEST_F(DeviceChannelTest, RetryAfterAPartialWriteSendsTheWholeCallAgain) {
  // Paper runs out four bytes into a line: Retry sends the line again from its beginning.
  sys_.write_results = {4, -ENOSPC};
  EXPECT_EQ(ErrorOf([&] { printer_.SendLine("paper runs out here"); }), err::kOutOfPaper);
  EXPECT_EQ(sys_.written, "pape");
  printer_.SendLine("paper runs out here");  // Retry
  EXPECT_EQ(sys_.written, "papepaper runs out here\r\n");

  // Other bytes after a failure are sent whole too.
  sys_.write_results = {2, -EIO};
  EXPECT_EQ(ErrorOf([&] { printer_.Send("abcdef"); }), err::kDeviceFault);
  printer_.Send("xyz");
  EXPECT_EQ(sys_.written, "papepaper runs out here\r\nabxyz");

  // Abandoned, the channel closes; the next call opens it again.
  sys_.write_results = {2, -EIO};
  EXPECT_EQ(ErrorOf([&] { printer_.Send("123"); }), err::kDeviceFault);
  printer_.Abandon();
  EXPECT_FALSE(printer_.IsOpen());
  printer_.Send("123");
  EXPECT_EQ(sys_.written, "papepaper runs out here\r\nabxyz12123");
}

// ---- A real block device ----

int RunQuiet(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string cmd;
  for (const std::string& a : args) cmd += "'" + a + "' ";
  FILE* f = popen((cmd + "2>/dev/null").c_str(), "r");
  if (f == nullptr) return -1;
  char buf[256];
  std::string got;
  while (fgets(buf, sizeof buf, f) != nullptr) got += buf;
  int status = pclose(f);
  if (out != nullptr) *out = got.substr(0, got.find('\n'));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilePrinterTest, ALoopDeviceIsRefusedAndItsDiskKeepsItsBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  fs::path image = dir_ / "disk.img";
  const std::string blank(1 << 16, '\0');
  AppendFile(image, blank);
  std::string loop;
  if (RunQuiet({"losetup", "--find", "--show", image.string()}, &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device to be had";
  }
  auto printer = Make(loop);
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("this must not land on a disk"); }), err::kDeviceIoError);
  EXPECT_EQ(printer->FailureDetail(), loop + ": a disk, not a printer");
  RunQuiet({"losetup", "-d", loop});
  EXPECT_EQ(ReadFile(image), blank);
}

}  // namespace
}  // namespace hs::printer_test
