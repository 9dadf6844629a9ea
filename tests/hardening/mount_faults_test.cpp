// Faults of a real medium, on a small tmpfs mounted in a private mount namespace: it fills up
// between the statistics file and the log, turns read-only in the middle of a run, loses the
// log while the viewer shows it. Each ends with the right message and whole files.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "cleaning/clean_drive.h"
#include "hardening_fixture.h"
#include "platform/system/errors.h"
#include "cleaning/recording_errors.h"
#include "viewing/view_errors.h"
#include "viewing/view_file.h"

namespace hs::hardening {
namespace {

const std::string kToday = "July 5, 1995";
const std::string kBefore = "June 30, 1995";
constexpr const char* kSize = "size=256k";

void Mount(const std::string& dir) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, kSize) != 0) {
    SkipFromChild(std::string("cannot mount tmpfs: ") + std::strerror(errno));
  }
}

void Remount(const std::string& dir, bool read_only) {
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | (read_only ? MS_RDONLY : 0), kSize), 0)
      << std::strerror(errno);
}

// An old log of exactly two pages, so that on a full tmpfs no slack in its last page can
// take the next line.
std::string PageAlignedLog() {
  std::string log = kLogHeader + EntryLine('B', kBefore, "old");
  const std::size_t empty_line = EntryLine('B', kBefore, "").size();
  log += EntryLine('B', kBefore, std::string(8192 - log.size() - empty_line, 'n'));
  return log;
}

Shown Recording(int error, std::int32_t free_space) {
  MessageWindow w = RecordingErrorWindow(error, free_space);
  return {kRecordingErrorTitle, w.text, ButtonsOf(w.buttons)};
}

// The file as the services reach it, which a path may no longer do.
std::string HeldText(FileServices& files, const std::string& name) {
  std::string out;
  for (auto in = files.Open(name, OpenMode::kInput); !in->AtEnd();) out += in->ReadLine() + "\r\n";
  return out;
}

void CleanRun(Machine& m, int drive) {
  if (const std::optional<Tally> after = CleanDrive(m.s, drive, {m.stats, m.stats})) m.stats = after->shown;
  EXPECT_TRUE(m.display.ScriptDone());
}

TEST(MediumFaultsTest, TheDiskFillsBetweenTheStatisticsFileAndTheLog) {
  MountRun run = InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  if (!run.dir) return;
  const std::string& dir = *run.dir;
  struct Case {
    const char* what;
    bool log_exists;
  };
  for (const Case& c : {Case{"the line of an existing log", true}, Case{"the header of a new log", false}}) {
    SCOPED_TRACE(c.what);
    Mount(dir);
    const std::string old_log = c.log_exists ? PageAlignedLog() : "";
    if (c.log_exists) WriteFile(dir + "/" + kLogFile, old_log);
    WriteFile(dir + "/" + kStatsFile, IniText(kBefore, 4, 0));
    Machine m(dir);
    m.stats.count_a = 4;
    m.files.after_replace = [&](const std::string& name) {
      if (name == kStatsFile) support::FillMedium(dir + "/FILL.DAT");
    };
    const std::int32_t measured = m.disk.FreeSpace();
    ASSERT_GE(measured, 400);
    CompletedRun(m.display);
    // The message shows the space measured at the start of the recording.
    m.display.Then([&] { EXPECT_EQ(TopWindow(m.tk), Recording(err::kDiskFull, measured)); }).Key(key::kEnter);
    CleanRun(m, 0);
    EXPECT_EQ(m.display.bells, 1);
    EXPECT_EQ(ReadFile(dir + "/" + kStatsFile), IniText(kToday, 5, 0)) << "written whole before the disk filled";
    if (c.log_exists) {
      EXPECT_EQ(ReadFile(dir + "/" + kLogFile), old_log) << "no part of the line is left";
    }
    std::set<std::string> expected{"FILL.DAT", kStatsFile};
    if (c.log_exists) expected.insert(kLogFile);
    EXPECT_EQ(Entries(dir), expected) << "no half-written log, no temporary file";

    // With room again the next run goes through.
    m.files.after_replace = nullptr;
    ASSERT_EQ(::unlink((dir + "/FILL.DAT").c_str()), 0);
    CompletedRun(m.display);
    CleanRun(m, 0);
    EXPECT_EQ(m.display.bells, 1);
    EXPECT_EQ(ReadFile(dir + "/" + kStatsFile), IniText(kToday, 6, 0));
    EXPECT_EQ(ReadFile(dir + "/" + kLogFile), (c.log_exists ? old_log : kLogHeader) + EntryLine('A', kToday));
    ::umount2(dir.c_str(), MNT_DETACH);
  }
}

TEST(MediumFaultsTest, TheMediumTurnsReadOnlyMidRunAndWritableAgainBeforeRetry) {
  MountRun run = InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  if (!run.dir) return;
  const std::string& dir = *run.dir;
  const std::string old_log = kLogHeader + EntryLine('B', kBefore, "old");
  const std::string old_ini = IniText(kBefore, 0, 7);
  struct Case {
    const char* what;
    bool during_the_run;  // else between the statistics file and the log
    bool retry;           // else Cancel while still read-only
  };
  const Case cases[] = {
      {"during the run, Retry", true, true},
      {"during the run, Cancel", true, false},
      {"after the statistics file, Retry", false, true},
      {"after the statistics file, Cancel", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mount(dir);
    WriteFile(dir + "/" + kLogFile, old_log);
    WriteFile(dir + "/" + kStatsFile, old_ini);
    Machine m(dir);
    m.stats.count_b = 7;
    m.display.Key(key::kEnter).Alt('c');
    if (c.during_the_run) {
      // Runs at the progress window's first turn of the event loop, with the motor going.
      m.display.Then([&] {
        EXPECT_EQ(m.tk.TopForm()->self().Caption(), "Progress Window");
        Remount(dir, true);
      });
    } else {
      m.files.after_replace = [&](const std::string& name) {
        if (name == kStatsFile) Remount(dir, true);
      };
    }
    m.display.Idle().Key(key::kEnter);
    m.display.Then([&] {
      EXPECT_EQ(TopWindow(m.tk), Recording(err::kPermissionDenied, m.disk.FreeSpace()));
      if (c.retry) Remount(dir, false);
    });
    m.display.Key(c.retry ? key::kEnter : key::kEscape);
    CleanRun(m, 1);
    EXPECT_EQ(m.display.bells, 1);
    const bool ini_written = c.retry || !c.during_the_run;
    EXPECT_EQ(ReadFile(dir + "/" + kStatsFile), ini_written ? IniText(kToday, 0, 8) : old_ini);
    EXPECT_EQ(ReadFile(dir + "/" + kLogFile), c.retry ? old_log + EntryLine('B', kToday) : old_log);
    EXPECT_EQ(Entries(dir), (std::set<std::string>{kStatsFile, kLogFile})) << "no temporary file";
    EXPECT_EQ(m.stats.count_b, 8);
    ::umount2(dir.c_str(), MNT_DETACH);
  }
}

TEST(MediumFaultsTest, TheLogGoesAwayWhileTheViewerShowsIt) {
  MountRun run = InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  if (!run.dir) return;
  const std::string& dir = *run.dir;
  const std::string old_log = kLogHeader + EntryLine('B', kBefore, "old");
  struct Case {
    const char* what;
    std::function<void()> fault;
    bool log_gone;  // else still in the folder the program holds, though no path leads there
  };
  const Case cases[] = {
      {"the log is deleted", [&] { ASSERT_EQ(::unlink((dir + "/" + kLogFile).c_str()), 0); }, true},
      {"the medium is detached", [&] { ASSERT_EQ(::umount2(dir.c_str(), MNT_DETACH), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mount(dir);
    WriteFile(dir + "/" + kLogFile, old_log);
    Machine m(dir);
    std::string shown;
    m.display
        .Then([&] {
          EXPECT_TRUE(OnScreen(m.display, " B:    June 30, 1995        old"));
          shown = m.tk.TopForm()->Ctl("txtViewer").Text();
          c.fault();
        })
        .Alt('p')
        .Then([&] {
          EXPECT_EQ(m.tk.TopForm()->self().Caption(), "Useage Log Viewer") << "printing kept the viewer open";
          EXPECT_TRUE(OnScreen(m.display, " B:    June 30, 1995        old")) << "the text stays on the screen";
        })
        .Key(key::kEscape);
    ViewFile(m.s, kLogFile, m.stats, 1);
    EXPECT_TRUE(m.display.ScriptDone());
    EXPECT_EQ(m.printer.output, shown + "\r\n\f") << "printed from what the viewer holds";
    EXPECT_EQ(m.printer.closes, 1);
    EXPECT_EQ(m.display.bells, 0);

    const MessageWindow missing = ViewErrorWindow(kLogMissingError, "LOG");
    if (c.log_gone) {
      // Gone from the disk: the next request says the log has not been created yet.
      m.display.Then([&] { EXPECT_EQ(TopWindow(m.tk), (Shown{missing.title, missing.text, {"OK"}})); }).Key(key::kEnter);
    } else {
      // A lazy unmount leaves the held folder reachable: the log is still there, and shown.
      m.display.Then([&] { EXPECT_TRUE(OnScreen(m.display, " B:    June 30, 1995        old")); }).Key(key::kEscape);
    }
    ViewFile(m.s, kLogFile, m.stats, 1);
    EXPECT_TRUE(m.display.ScriptDone());

    // And the next run starts a fresh log, or adds to the one still held.
    CompletedRun(m.display);
    CleanRun(m, 0);
    const std::string log = c.log_gone ? kLogHeader + EntryLine('A', kToday) : old_log + EntryLine('A', kToday);
    EXPECT_EQ(HeldText(m.disk, kLogFile), log);
    EXPECT_EQ(HeldText(m.disk, kStatsFile), IniText(kToday, 1, 0));
    EXPECT_EQ(m.display.bells, c.log_gone ? 1 : 0) << "the missing log's window rings";
    ::umount2(dir.c_str(), MNT_DETACH);
    // Whatever the run wrote beneath the mount point must not reach the next case.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
}

}  // namespace
}  // namespace hs::hardening
