// The real program under bad terminal input: pastes, garbage bytes, held keys, resize storms and
// a terminal that goes away. It keeps working, the motors end off and the files stay whole.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

constexpr const char* kSeedDate = "July 4, 1995";

// Bytes no key sends. No case holds a letter outside a sequence, a Tab, Enter or a lone Esc:
// those are real keys.
struct Garbage {
  const char* what;
  std::string bytes;
  bool typed_text_safe;  // holds no editing or mouse input a text box acts on
};
const Garbage kGarbage[] = {
    {"invalid UTF-8 bytes", "\xff\xfe\x80\xbf\xc0\xaf", true},
    {"UTF-8 sequence cut short", "\xe2\x82" "1", false},
    {"surrogate and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", true},
    {"raw 8-bit C1 controls", "\x9b\x90\x9d", true},
    {"C1 controls as UTF-8", "\xc2\x9b\xc2\x90\xc2\x9d", true},
    {"Esc before an invalid byte", "\x1b\xff", true},
    {"unknown CSI finals", "\x1b[12;34z\x1b[?7u\x1b[>0c", true},
    {"unknown tilde keys", "\x1b[99~\x1b[0~\x1b[;~", true},
    {"huge CSI numbers", "\x1b[99999999999999999999;99999999q", true},
    {"over-long CSI", "\x1b[" + std::string(500, '1') + "q", true},
    {"unknown SS3 key", "\x1bOz", true},
    {"malformed mouse reports", "\x1b[<0;;M\x1b[<999;99999;99999M\x1b[<0;1m", false},
    {"X10 mouse report cut short", "\x1b[M\xff", false},
    {"OSC string", "\x1b]0;12\x07", false},
    {"control characters", std::string("\x00\x01\x02\x05\x06\x0b\x0e\x10\x12\x14\x18\x19\x1d\x1e\x1f", 15), false},
};

class BadInputTest : public ProgramTest {
 protected:
  void Seed() { WriteFile(Path("hdsweep.ini"), StatisticsFile(kSeedDate, 3, 5)); }

  // Leaves whatever window the stray keys opened, saving a Log Note as offered, until Esc on the
  // main window ends the program.
  void FinishUp() {
    for (int i = 0; i < 15 && h_->Running(); ++i) {
      h_->WaitQuiet(300ms, 5s);
      if (!h_->Running()) break;
      h_->Press(h_->HasText("Log Note") ? Key::kEnter : Key::kEsc);
      h_->WaitExit(1500ms);
    }
    ExitStatus st = h_->WaitExit(10s);
    EXPECT_TRUE(st.Exited(0)) << st.ToString();
  }
};

TEST_F(BadInputTest, PasteIntoTheLogNoteKeepsAtMost46Characters) {
  PtyHarness& h = LaunchMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  ASSERT_TRUE(h.WaitForText("Log Note", 10s)) << "no Log Note window";
  ASSERT_TRUE(h.WaitForText("Routine Maintenance"));
  std::string paste;
  for (int i = 0; paste.size() < 10000; ++i) paste += "Paste-" + std::to_string(i) + " ";
  paste.resize(10000);
  h.Type(paste);
  const std::string kept = paste.substr(0, 46);
  ASSERT_TRUE(h.WaitFor([&] { return h.HasText("│" + kept + " │"); }, 10s)) << "note box does not show " << kept;
  ASSERT_TRUE(h.WaitQuiet(200ms, 10s));
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); })) << "Log Note not closed";
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, kept));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 1, 0));
  ExitWithEsc();
}

TEST_F(BadInputTest, GarbageAtTheMainWindowChangesNothing) {
  PtyHarness& h = LaunchMain();
  const std::vector<std::string> screen = h.ScreenRows();
  for (const auto& c : kGarbage) {
    SCOPED_TRACE(c.what);
    h.Send(c.bytes);
    ASSERT_TRUE(h.WaitQuiet(200ms, 5s));
    ASSERT_TRUE(h.Running()) << "the program ended";
    EXPECT_EQ(h.ScreenRows(), screen) << h.Dump();
  }
  // Still answering: the cleaning prompt opens and closes, and Esc ends the program.
  h.Alt('a');
  ASSERT_TRUE(h.WaitForText("Ready to Clean drive")) << "no cleaning prompt after the garbage";
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Ready to Clean drive"); })) << "prompt not closed";
  ASSERT_TRUE(h.WaitQuiet(200ms, 5s));
  ExitWithEsc();
  EXPECT_FALSE(FileExists(Path("hdsweep.log")));
}

// Garbage typed into the note must not turn into note text: the note is only what was typed.
TEST_F(BadInputTest, GarbageInTheLogNoteAddsNoText) {
  PtyHarness& h = LaunchMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  ASSERT_TRUE(h.WaitForText("Log Note", 10s)) << "no Log Note window";
  ASSERT_TRUE(h.WaitForText("Routine Maintenance"));
  h.Type("ok");
  ASSERT_TRUE(h.WaitFor([&] { return h.HasText("│ok "); }));
  for (const auto& c : kGarbage) {
    if (!c.typed_text_safe) continue;
    SCOPED_TRACE(c.what);
    h.Send(c.bytes);
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  }
  h.Type("!");
  ASSERT_TRUE(h.WaitFor([&] { return h.HasText("!"); }));
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); })) << "Log Note not closed";
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "ok!"));
  ExitWithEsc();
}

// A key auto-repeating through a run. Esc and Enter (on the cancel button, which has the focus
// once Clean is disabled) cancel it after the current second; Alt+C reaches only the disabled
// Clean button, so the run completes. Keys left over land on whatever window follows.
TEST_F(BadInputTest, KeyHeldDownDuringARun) {
  struct Case {
    const char* what;
    std::string bytes;
    bool completes;
  } cases[] = {
      {"Esc", "\x1b", false},
      {"Enter", "\r", false},
      {"Alt+C", "\x1b" "c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("trace"));
    std::filesystem::remove(Path("hdsweep.log"));
    Seed();
    PtyHarness& h = LaunchMain();
    ASSERT_NO_FATAL_FAILURE(StartRun(3));
    for (int i = 0; i < 600 && h.HasText("Cancel Operation"); ++i) {
      h.Send(c.bytes);
      h.Pump(10ms);
    }
    ASSERT_FALSE(h.HasText("Cancel Operation")) << "the run did not end";
    FinishUp();
    std::vector<TraceLine> trace = ReadTrace(Path("trace"));
    EXPECT_TRUE(MotorStepsSound(trace, 'A'));
    if (c.completes) {
      EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), 3);
      EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "Routine Maintenance"));
      EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 4, 5));
    } else {
      EXPECT_LT(CountOps(trace, "write-port 03F2 1C"), 3) << "not cancelled";
      EXPECT_FALSE(FileExists(Path("hdsweep.log")));
      EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(kSeedDate, 3, 5));
    }
    if (HasFailure()) return;
  }
}

TEST_F(BadInputTest, ResizesDuringARun) {
  PtyHarness& h = LaunchMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(3));
  auto size_at = [](int step) {  // 0..49: from 80x25 towards 20x10
    return std::pair{25 - 15 * step / 49, 80 - 60 * step / 49};
  };
  for (int i = 0; i < 50; ++i) {
    auto [rows, cols] = size_at(i);
    h.Resize(rows, cols);
    h.Pump();
  }
  ASSERT_EQ(h.rows(), 10);
  ASSERT_EQ(h.cols(), 20);
  EXPECT_TRUE(h.WaitForText("enlarge")) << "no notice at 20x10";
  for (int i = 49; i >= 0; --i) {
    auto [rows, cols] = size_at(i);
    h.Resize(rows, cols);
    h.Pump();
  }
  ASSERT_EQ(h.rows(), 25);
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "the run did not complete";
  ASSERT_TRUE(h.WaitForText("Routine Maintenance"));
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText("Drive A: cleaned 1 Times"); }))
      << "not back at the main window";
  ASSERT_TRUE(h.WaitQuiet(200ms, 5s));
  EXPECT_FALSE(h.HasText("enlarge"));
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "Routine Maintenance"));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 1, 0));
  EXPECT_TRUE(MotorStepsSound(ReadTrace(Path("trace")), 'A'));
  EXPECT_EQ(CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C"), 3);

  // The window after the storm is cell for cell what a fresh start draws on the same files.
  std::vector<std::string> after = h.ScreenRows(), after_colours;
  for (int r = 0; r < h.rows(); ++r) after_colours.push_back(Look(h, r));
  ExitWithEsc();
  PtyHarness& fresh = LaunchMain();
  EXPECT_EQ(after, fresh.ScreenRows());
  for (int r = 0; r < fresh.rows(); ++r) EXPECT_EQ(after_colours[static_cast<std::size_t>(r)], Look(fresh, r)) << "row " << r;
  ExitWithEsc();
}

TEST_F(BadInputTest, TerminalGoneMidRunStopsTheMotorAndKeepsTheStatistics) {
  struct Case {
    const char* what;
    std::function<void(PtyHarness&)> hang_up;
  } cases[] = {
      {"SIGHUP", [](PtyHarness& h) { h.Kill(SIGHUP); }},
      {"master closed", [](PtyHarness& h) { h.CloseTerminal(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("trace"));
    Seed();
    PtyHarness& h = LaunchMain();
    ASSERT_NO_FATAL_FAILURE(StartRun(30));
    ASSERT_TRUE(h.WaitForText("Time  Left: 29 Seconds")) << "first second not done";
    c.hang_up(h);
    ExitStatus st = h.WaitExit(10s);
    EXPECT_TRUE(st.Exited(128 + SIGHUP)) << st.ToString();
    std::vector<TraceLine> trace = ReadTrace(Path("trace"));
    EXPECT_TRUE(MotorStepsSound(trace, 'A'));
    EXPECT_LT(CountOps(trace, "write-port 03F2 1C"), 30);
    EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(kSeedDate, 3, 5));
    EXPECT_FALSE(FileExists(Path("hdsweep.log")));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace hs::e2e
