/*
 * Checks the helpers built on the system call seam, and the file lookup above them, without
 * touching a real disk. Each double overrides just the calls its tests need and inherits from
 * StrictSyscalls, which ends the process on any other call, so an unexpected one cannot pass
 * unnoticed. The tables fill a fresh double for each row, run the real helper against it, and
 * compare both the result and what the double recorded.
 */
#include "platform/system/syscalls.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/posix_files.h"
#include "support/error_of.h"
#include "testing/strict_syscalls.h"

namespace hs {
namespace {

// ---- the EINTR rule ----

TEST(RestartInterruptedTest, RestartsOnlyInterruptedCalls) {
  struct Case {
    const char* what;
    std::vector<long> results;  // one per try
    long expected;
    std::size_t tries;
  };
  // The 0 after -EIO must never be reached: the count of tries shows that the call stopped at the
  // first real error.
  const Case cases[] = {
      {"done at once", {5}, 5, 1},
      {"interrupted twice, then done", {-EINTR, -EINTR, 0}, 0, 3},
      {"another error is the answer", {-EIO, 0}, -EIO, 1},
      {"interrupted, then another error", {-EINTR, -EAGAIN}, -EAGAIN, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t tries = 0;
    // at() throws once the script runs out, so one restart too many fails the test instead of
    // reading past the end.
    EXPECT_EQ(RestartInterrupted([&] { return c.results.at(tries++); }), c.expected);
    EXPECT_EQ(tries, c.tries);
  }
}

// ---- one descriptor guard, one WriteAll ----

// Writes take what the script says, one entry per call; the bytes taken are kept.
struct WritingSyscalls : StrictSyscalls {
  std::deque<long> takes;
  std::string written;
  std::vector<int> closed;
  long Write(int, const void* buf, std::size_t count) override {
    // With the script used up, a write takes everything it is offered. Positive entries are
    // trimmed to what was offered, which keeps the append inside the caller's buffer; zero and
    // negative entries go back as they are and store nothing.
    long n = takes.empty() ? static_cast<long>(count) : takes.front();
    if (!takes.empty()) takes.pop_front();
    if (n > static_cast<long>(count)) n = static_cast<long>(count);
    if (n > 0) written.append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
    return n;
  }
  int Close(int fd) override {
    closed.push_back(fd);
    return 0;
  }
};

TEST(WriteAllTest, TakesShortWritesInTurnAndStopsOnAnError) {
  struct Case {
    const char* what;
    std::deque<long> takes;
    long expected;
    std::string written;
  };
  // The text is 6 bytes, so pieces of 1, 2 and 3 finish it exactly. With {2, -ENOSPC} the first
  // write keeps "CR" and the error comes back unchanged. A write of 0 has no errno of its own and
  // must become -EIO, since trying again could go on forever.
  const Case cases[] = {
      {"all at once", {}, 0, "CRLF\r\n"},
      {"in short pieces", {1, 2, 3}, 0, "CRLF\r\n"},
      {"a full disk part-way", {2, -ENOSPC}, -ENOSPC, "CR"},
      {"a device that takes nothing", {3, 0}, -EIO, "CRL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritingSyscalls sys;
    sys.takes = c.takes;
    EXPECT_EQ(WriteAll(sys, 7, "CRLF\r\n", 6), c.expected);
    EXPECT_EQ(sys.written, c.written);
  }
}

TEST(FdTest, ClosesOnceThroughTheSeamUnlessReleased) {
  // The inner scopes end each guard's life before the final check. Descriptor -1 means nothing is
  // held, and release() hands 5 back to the caller, so only 4 may be closed.
  WritingSyscalls sys;
  { Fd fd(sys, 4); }
  { Fd none(sys, -1); }
  {
    Fd kept(sys, 5);
    EXPECT_EQ(kept.release(), 5);
  }
  EXPECT_EQ(sys.closed, std::vector<int>{4});
}

// ---- the doubles' base ----

TEST(StrictSyscallsDeathTest, AnUnscriptedCallStopsTheTestNamingIt) {
  // Each EXPECT_DEATH runs its call in a child process, so the test outlives all three.
  StrictSyscalls sys;
  struct stat st;
  EXPECT_DEATH(sys.Open("/etc/passwd", 0, 0), "unscripted system call: Open");
  EXPECT_DEATH(sys.FStat(0, &st), "unscripted system call: FStat");
  EXPECT_DEATH(sys.PollOne(0, POLLIN, 0), "unscripted system call: Poll");
}

// ---- hidden files, as the lookup sees them through the seam ----

// A folder of regular files, some with DOS attributes; a name in `swapped` turns into a
// device between the look and the open.
struct FolderSyscalls : StrictSyscalls {
  std::vector<std::string> entries;
  std::map<std::string, std::uint32_t> attributes;
  std::set<std::string> swapped;
  // A positive errno, negated when the folder is listed; 0 lists normally.
  int list_error = 0;
  bool on_fat = true;

  static std::string Leaf(const char* path) {
    const std::string p(path);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return p.substr(p.rfind('/') + 1);
  }
  // "/floppy" is held through a descriptor of its own, which nothing but the lookups uses.
  int OpenAt(int, const char*, int flags, mode_t) override { return (flags & O_PATH) != 0 ? 100 : -ENOSYS; }
  int Close(int) override { return 0; }
  int ListFolderAt(int, const char*, std::vector<std::string>& names) override {
    names = entries;
    return -list_error;
  }
  int StatAt(int, const char* path, struct stat* st, int) override {
    // Names are compared case-sensitively, as on a usual Linux file system, so a lookup in another
    // case has to find the stored spelling through the listing.
    for (const std::string& e : entries) {
      if (e != Leaf(path)) continue;
      *st = {};
      st->st_mode = S_IFREG | 0644;
      return 0;
    }
    return -ENOENT;
  }
  int FatAttributesAt(int, const char* path, std::uint32_t& attrs) override {
    // The swap shows only here: StatAt still reports a regular file. It is tested before `on_fat`,
    // so it answers the same on either kind of file system.
    if (swapped.count(Leaf(path))) return -ENODEV;
    if (!on_fat) return -ENOTTY;
    attrs = attributes.count(Leaf(path)) ? attributes[Leaf(path)] : 0;
    return 0;
  }
};

TEST(HiddenFileLookupTest, HiddenSystemAndSwappedFilesAreNotFound) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::map<std::string, std::uint32_t> attributes;
    std::set<std::string> swapped;
    bool on_fat;
    std::optional<std::string> found;
  };
  // Every row looks for "hdsweep.ini". In the row with two spellings the exact match is hidden,
  // and the search must go on to the visible one. In the last row ATTR_HIDDEN is scripted but
  // -ENOTTY is answered before it is read, so the file is found.
  const Case cases[] = {
      {"a plain file", {"HDSWEEP.INI"}, {}, {}, true, "HDSWEEP.INI"},
      {"hidden", {"HDSWEEP.INI"}, {{"HDSWEEP.INI", ATTR_HIDDEN}}, {}, true, std::nullopt},
      {"system", {"HDSWEEP.INI"}, {{"HDSWEEP.INI", ATTR_SYS}}, {}, true, std::nullopt},
      {"read-only is still seen", {"HDSWEEP.INI"}, {{"HDSWEEP.INI", ATTR_RO}}, {}, true, "HDSWEEP.INI"},
      {"the exact name hidden, another spelling visible",
       {"hdsweep.ini", "HDSWEEP.INI"}, {{"hdsweep.ini", ATTR_HIDDEN}}, {}, true, "HDSWEEP.INI"},
      {"a device swapped in", {"HDSWEEP.INI"}, {}, {"HDSWEEP.INI"}, true, std::nullopt},
      {"off FAT nothing is hidden", {"HDSWEEP.INI"}, {{"HDSWEEP.INI", ATTR_HIDDEN}}, {}, false, "HDSWEEP.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderSyscalls sys;
    sys.entries = c.entries;
    sys.attributes = c.attributes;
    sys.swapped = c.swapped;
    sys.on_fat = c.on_fat;
    PosixFileServices files("/floppy", sys);
    EXPECT_EQ(files.FindFile("hdsweep.ini"), c.found);
  }
}

TEST(HiddenFileLookupTest, AnUnlistableFolderIsReportedAsAPath) {
  FolderSyscalls sys;
  sys.list_error = EIO;
  PosixFileServices files("/floppy", sys);
  // A folder that cannot be read must raise an error, not pass for one without the file.
  EXPECT_EQ(support::ErrorOf([&] { files.FindFile("HDSWEEP.INI"); }), err::kDeviceIoError);
}

}  // namespace
}  // namespace hs
