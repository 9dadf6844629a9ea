// The recording lock held by another program: the wait, its window, giving up, and the end of
// the program while it waits. The lock is held by a second process, as another copy would.
#include <sys/file.h>

#include <chrono>
#include <csignal>

#include "app/recording_lock.h"
#include "cleaning/recording_fixture.h"

namespace hs::recording_test {
namespace {

using namespace std::chrono_literals;

// A second process holding the lock until Release.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& dir) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      int fd = open((dir + "/hdsweep.lck").c_str(), O_WRONLY | O_CREAT, 0200);
      char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1 || read(release_[0], &c, 1) < 0) _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char c = 'n';
    if (read(ready[0], &c, 1) != 1 || c != 'y') throw std::runtime_error("the other holder has no lock");
    close(ready[0]);
  }
  ~OtherHolder() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int release_[2] = {-1, -1};
};

struct RecordingLockTest : RecordRunTest {
  Shown held = [] {
    MessageWindow w = LockHeldWindow();
    return Shown{kTitle, w.text, support::ButtonsOf(w.buttons)};
  }();
};

TEST(LockHeldWindowTest, SaysWhyAndOffersRetryAndCancel) {
  const MessageWindow w = LockHeldWindow();
  EXPECT_EQ(w.text, Joined({"   Another program is recording in this folder.", "",
                            "The current cleaning session can be logged once it",
                            "has finished. Press RETRY to wait for it or", "     CANCEL to abort the logging operation."}));
  EXPECT_EQ(w.buttons, Buttons::kRetryCancel);
  EXPECT_EQ(w.title, "File Access / Error Window");
}

// After about two seconds the window; Retry waits two seconds more; once the other program has
// let go, Retry records the run.
TEST_F(RecordingLockTest, WaitsTwoSecondsThenAsksAndRetryRecordsOnceItIsFree) {
  OtherHolder other(dir.path());
  const Clock::TimePoint start = clock.Now();
  std::vector<Clock::Duration> asked;
  display.Then([&] { asked.push_back(clock.Now() - start); EXPECT_EQ(TopWindow(m.tk), held); })
      .Key(key::kEnter)
      .Then([&] {
        asked.push_back(clock.Now() - start);
        EXPECT_EQ(TopWindow(m.tk), held) << "still held: asked again";
        EXPECT_FALSE(fs::exists(dir / "hdsweep.log")) << "nothing written while another program records";
        other.Release();
      })
      .Key(key::kEnter);
  m.Record();
  EXPECT_TRUE(display.ScriptDone());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_GE(asked[0], kLockPatience);
  EXPECT_LT(asked[0], kLockPatience + 2 * kLockPollInterval);
  EXPECT_GE(asked[1] - asked[0], kLockPatience);
  EXPECT_EQ(display.bells, 2) << "a bell with each window";
  EXPECT_EQ(Ini(), kIniA);
  EXPECT_EQ(Log(), kHeader + kLineA);
}

// Cancel gives the recording up like any recording error: the run stays counted on screen and is
// written with the next recording.
TEST_F(RecordingLockTest, CancelKeepsTheRunCountedForTheNextRecording) {
  for (int cancel : {key::kEscape, key::kTab}) {
    SCOPED_TRACE(cancel);
    fs::remove(dir / "hdsweep.ini");
    fs::remove(dir / "hdsweep.log");
    m.stats = {"", 1, 0};
    m.recorded = {"", 0, 0};
    {
      OtherHolder other(dir.path());
      if (cancel == key::kEscape) {
        display.Key(key::kEscape);
      } else {
        display.Key(key::kTab).Key(key::kEnter);  // Cancel, the second button
      }
      m.Record();
      EXPECT_TRUE(display.ScriptDone());
      EXPECT_EQ(DataEntries(dir.path()), std::set<std::string>{});
      EXPECT_EQ(m.stats.count_a, 1);
      EXPECT_EQ(m.recorded.count_a, 0);
    }
    m.stats = m.stats.WithRun(0);
    m.Record();
    EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n0\r\n");
  }
}

// A terminating signal while another program holds the lock ends the wait at once; the completed
// run is written all the same, then the end goes on.
TEST_F(RecordingLockTest, ATerminatingSignalEndsTheWaitAndTheRunIsStillWritten) {
  WriteFile(dir / "hdsweep.ini", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n3\r\n5\r\n");
  m.recorded = {"July 4, 1995", 2, 5};  // another copy recorded one run of A since this one read
  m.stats = {"July 4, 1995", 3, 5};
  OtherHolder other(dir.path());
  const Clock::TimePoint start = clock.Now();
  m.tk.pending_signal = [&] { return clock.Now() - start >= 500ms ? SIGTERM : 0; };
  int signal = 0;
  try {
    m.Record();
  } catch (const Interrupted& i) {
    signal = i.signal;
  }
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_LT(clock.Now() - start, 500ms + 2 * kLockPollInterval) << "no window, no further wait";
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n4\r\n5\r\n") << "re-read and added";
  EXPECT_EQ(Log(), kHeader + kLineA);
}

// File services that note, at every write, whether a separate open of the lock file finds it held.
class LockWatchingFiles final : public FileServices {
 public:
  LockWatchingFiles(FileServices& inner, std::string dir) : inner_(inner), dir_(std::move(dir)) {}
  std::vector<std::string> unlocked;  // the writes made without the lock

  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::optional<std::string> FindFile(const std::string& name) override { return inner_.FindFile(name); }
  std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) override {
    if (mode != OpenMode::kInput) Check("open " + name);
    return inner_.Open(name, mode);
  }
  void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) override {
    Check("replace " + name);
    inner_.ReplaceFile(name, lines);
  }
  std::int32_t FreeSpace() override { return inner_.FreeSpace(); }
  std::unique_ptr<FileLock> LockForRecording(const std::string& guarded) override {
    return inner_.LockForRecording(guarded);
  }

 private:
  void Check(const std::string& what) {
    int fd = open((dir_ + "/hdsweep.lck").c_str(), O_WRONLY);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) close(fd);
    if (!held) unlocked.push_back(what);
  }
  FileServices& inner_;
  std::string dir_;
};

TEST_F(RecordingLockTest, EveryWriteIsMadeWithTheLockHeld) {
  LockWatchingFiles watched(m.disk, dir.path());
  Services s{m.tk, watched, m.hw, m.printer, m.clock};
  RecordRun(s, 0, "first", {{"", 1, 0}, {"", 0, 0}});
  RecordRun(s, 0, "second", {{"", 2, 0}, {"", 1, 0}});
  EXPECT_EQ(watched.unlocked, std::vector<std::string>{});
  EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n0\r\n");
}

}  // namespace
}  // namespace hs::recording_test
