// A thousand cleaning runs in a row on the virtual clock: every one counted and logged, the
// files whole, and no memory kept from one run to the next.
#include <malloc.h>

#include <chrono>
#include <optional>
#include <cstddef>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "hardening_fixture.h"
#include "records/statistics.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "app/services.h"

#if defined(__SANITIZE_ADDRESS__)
#define HS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HS_UNDER_ASAN 1
#endif
#endif

namespace hs::hardening {
namespace {

// Types the keys of one completed run over and over: Enter at the prompt, Alt+C in the
// progress window, nothing while the motor runs, Enter for the default note. Keys go only to
// a window that waits for them, as a user's would after the run. Unlike a scripted headless
// screen it keeps no history, so what it holds stays the same size however many runs it plays.
class RepeatingRunDisplay final : public Display {
 public:
  explicit RepeatingRunDisplay(int runs) : keys_left_(runs * 3) {}
  Size GetSize() override { return {25, 80}; }
  void Present(const Grid&, std::optional<CursorPos>) override { ++presents; }
  InputEvent Wait(std::optional<std::chrono::milliseconds> timeout) override {
    if (timeout) return InputEvent{};  // the run's one turn of the event loop per second
    if (keys_left_ == 0) return InputEvent::Of(InputEvent::Type::kEnd);
    --keys_left_;
    static const InputEvent kRun[] = {InputEvent::Char(key::kEnter), InputEvent::Alt('c'),
                                      InputEvent::Char(key::kEnter)};
    return kRun[keys_typed++ % 3];
  }
  void Bell() override { ++bells; }

  long presents = 0;
  long keys_typed = 0;
  int bells = 0;

 private:
  long keys_left_;
};

std::size_t HeapInUse() { return mallinfo2().uordblks; }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end + 2 - start));
  EXPECT_EQ(start, text.size()) << "the file ends inside a line";
  return lines;
}

TEST(SoakTest, AThousandRunsAreEachCountedAndLoggedWithoutGrowingMemory) {
  constexpr int kRuns = 1000;
  TempDir dir;
  const std::string old_log = kLogHeader + EntryLine('B', "June 30, 1995", "before the soak");
  WriteFile(dir / kLogFile, old_log);
  WriteFile(dir / kStatsFile, IniText("June 30, 1995", 10, 20));

  RepeatingRunDisplay display(kRuns);
  Toolkit tk{display};
  FakeClock clock;
  clock.today = Date{1995, 7, 5};
  PosixFileServices files(dir.path());
  auto hw = MakeSimulatedHardware(clock, 0x41, nullptr);
  FakePrinter printer;
  Services s{tk, files, *hw, printer, clock};
  Statistics stats = ReadStatistics(files);
  ASSERT_EQ(stats.count_a, 10);

  // Every recording takes the lock; one descriptor kept per run would fail recordings after ~1000.
  auto descriptors = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto descriptors_before = descriptors();
  int completed = 0;
  const Clock::TimePoint start = clock.Now();
  std::size_t heap_at_100 = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (const std::optional<Tally> after = CleanDrive(s, run % 2, {stats, stats})) {
      stats = after->shown;
      ++completed;
    }
    if (run + 1 == 100) heap_at_100 = HeapInUse();
  }
  const std::size_t heap_at_1000 = HeapInUse();
  EXPECT_EQ(descriptors(), descriptors_before) << "no descriptor outlives its run";

  EXPECT_EQ(display.keys_typed, 3L * kRuns) << "every run took exactly its three keys";
  EXPECT_EQ(display.bells, 0) << "no error window";
  EXPECT_EQ(tk.TopForm(), nullptr);
  EXPECT_FALSE(hw->MotorOn());
  // Thirty steps of 17 or 18 timer ticks each: the runs went the whole interval.
  const double seconds = std::chrono::duration<double>(clock.Now() - start).count();
  EXPECT_GE(seconds, kRuns * 30 * 17 / pc::kTicksPerSecond);
  EXPECT_LE(seconds, kRuns * 30 * 18 / pc::kTicksPerSecond + 1);
  EXPECT_EQ(completed, kRuns) << "every run reported completed, for the main window to show";

  EXPECT_EQ(stats.count_a, 10 + kRuns / 2);
  EXPECT_EQ(stats.count_b, 20 + kRuns / 2);
  EXPECT_EQ(stats.last_run_date, "July 5, 1995");
  EXPECT_EQ(ReadFile(dir / kStatsFile), IniText("July 5, 1995", 10 + kRuns / 2, 20 + kRuns / 2));
  const std::string log = ReadFile(dir / kLogFile);
  ASSERT_EQ(log.rfind(old_log, 0), 0u) << "the old log is kept as it was";
  const std::vector<std::string> added = LinesOf(log.substr(old_log.size()));
  ASSERT_EQ(added.size(), static_cast<std::size_t>(kRuns));
  for (int run = 0; run < kRuns; ++run) {
    ASSERT_EQ(added[run], EntryLine(run % 2 == 0 ? 'A' : 'B', "July 5, 1995")) << "run " << run;
  }
  EXPECT_EQ(DataEntries(dir.path()), (std::set<std::string>{kStatsFile, kLogFile}));

#ifndef HS_UNDER_ASAN
  // A window, a control or a file left behind by each run would show as some kilobytes a run.
  EXPECT_LT(heap_at_1000, heap_at_100 + 64 * 1024)
      << "heap grew from " << heap_at_100 << " to " << heap_at_1000 << " bytes over 900 runs";
#else
  (void)heap_at_100;
  (void)heap_at_1000;
#endif
}

}  // namespace
}  // namespace hs::hardening
