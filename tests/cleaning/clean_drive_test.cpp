#include "cleaning/clean_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc_hardware.h"
#include "platform/posix_files.h"
#include "platform/printers.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"
#include "testing/memory_trace_sink.h"

namespace hs {
namespace {

std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "hdsweep-clean-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

struct CleanDriveTest : ::testing::Test {
  std::string dir = MakeTempDir();
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;  // July 5, 1995
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw = [this] {
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    return MakeSimulatedHardware(clock, 0x41, std::move(sink));
  }();
  PosixFileServices files{dir};
  FakePrinter printer;
  Program p{tk, files, *hw, printer, clock, {}};
  std::vector<std::string> calls;
  MainWindowHooks hooks{
      [this] { calls.push_back("statistics A=" + std::to_string(p.v.CleanCountA) + " B=" + std::to_string(p.v.CleanCountB)); },
      [this] { calls.push_back("focus"); }};

  ~CleanDriveTest() override { std::filesystem::remove_all(dir); }

  std::string FileBytes(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool DirEmpty() { return std::filesystem::is_empty(dir); }
  // OK at the prompt, a one-second run, then the note; at_note runs once the note dialog is up.
  void CompletedRun(const std::string& note, std::function<void()> at_note = [] {}) {
    display.Key(key::kEnter).Key(key::kTab).Key(key::kTab);
    for (int k = 0; k < 29; ++k) display.Key(key::kUp);
    display.Alt('c').Idle().Then(std::move(at_note)).Type(note).Key(key::kEnter);
  }
  void Run(int d) {
    CleanDrive(p, d, hooks);
    EXPECT_TRUE(display.ScriptDone());
  }
  int PortWrites() {
    int n = 0;
    for (auto& l : trace->lines) n += l.find("write-port") != std::string::npos;
    return n;
  }
};

TEST_F(CleanDriveTest, PromptNamesTheDriveUnderItsTitle) {
  display.Then([&] {
    int row = -1;
    std::size_t col = std::string::npos;
    bool title = false;
    for (int r = 0; r < 25; ++r) {
      std::string line = display.Row(r);
      if (line.find(" Ready to Clean drive ") != std::string::npos) title = true;
      if (auto c = line.find("Insert Cleaning disk into drive "); c != std::string::npos) {
        row = r;
        col = c;
      }
    }
    EXPECT_TRUE(title);
    ASSERT_GE(row, 0);
    EXPECT_EQ(display.Row(row, static_cast<int>(col), 34), "Insert Cleaning disk into drive A ");
    EXPECT_EQ(display.Row(row + 1, static_cast<int>(col), 29), "     (Press Cancel to abort) ");
    bool ok = false, cancel = false;
    for (int r = row + 2; r < 25; ++r) {
      ok |= display.Row(r).find(" OK ") != std::string::npos;
      cancel |= display.Row(r).find("Cancel") != std::string::npos;
    }
    EXPECT_TRUE(ok && cancel);
  });
  display.Key(key::kEscape);
  Run(0);
  EXPECT_EQ(p.v.CrLf, "\r\n");
}

struct Script {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class NothingRecorded : public CleanDriveTest, public ::testing::WithParamInterface<Script> {};

TEST_P(NothingRecorded, EndsWithTheFocusOnTheMainWindowAndNothingCounted) {
  p.v.CleanCountA = 3;
  p.v.CleanCountB = 4;
  p.v.LogNote = "earlier";
  GetParam().input(display);
  Run(0);
  EXPECT_EQ(calls, std::vector<std::string>{"focus"});
  EXPECT_EQ(p.v.CleanCountA, 3);
  EXPECT_EQ(p.v.CleanCountB, 4);
  EXPECT_EQ(p.v.LogNote, "earlier");
  EXPECT_TRUE(DirEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NothingRecorded,
    ::testing::Values(Script{"EscAtPrompt", [](HeadlessDisplay& d) { d.Key(key::kEscape); }},
                      Script{"CancelAtPrompt", [](HeadlessDisplay& d) { d.Alt('c'); }},
                      Script{"TabEnterAtPrompt", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kEnter); }},
                      Script{"QuitBeforeClean", [](HeadlessDisplay& d) { d.Key(key::kEnter).Alt('q'); }},
                      Script{"EscBeforeClean", [](HeadlessDisplay& d) { d.Key(key::kEnter).Key(key::kEscape); }},
                      Script{"CancelDuringRun", [](HeadlessDisplay& d) { d.Key(key::kEnter).Alt('c').Then([] {}).Key(key::kEscape); }}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

TEST_F(CleanDriveTest, CancelAtThePromptLeavesTheSelectedDriveAndTheHardwareAlone) {
  p.v.SelectedDrive = 1;
  display.Key(key::kEscape);
  Run(0);
  EXPECT_EQ(p.v.SelectedDrive, 1);
  EXPECT_TRUE(trace->lines.empty());
}

TEST_F(CleanDriveTest, ACancelledRunRanTheMotorButIsNotCounted) {
  display.Key(key::kEnter).Alt('c').Then([] {}).Key(key::kEscape);
  Run(1);
  EXPECT_EQ(p.v.SelectedDrive, 1);
  EXPECT_EQ(p.v.CancelFlag, -1);
  EXPECT_EQ(PortWrites(), 2);
  EXPECT_EQ(p.v.CleanCountB, 0);
}

TEST_F(CleanDriveTest, ACompletedRunOnDriveBIsCountedNotedAndRecorded) {
  p.v.CleanCountA = 2;
  p.v.CleanCountB = 4;
  bool note_dialog = false;
  CompletedRun("New pads", [&] {
    for (int r = 0; r < 25; ++r) note_dialog |= display.Row(r).find(" Log Note ") != std::string::npos;
    EXPECT_EQ(p.v.CleanCountB, 5);  // counted before the note is asked for
    EXPECT_TRUE(DirEmpty());
  });
  Run(1);
  EXPECT_TRUE(note_dialog);
  EXPECT_EQ(p.v.SelectedDrive, 1);
  EXPECT_EQ(p.v.CleanCountA, 2);
  EXPECT_EQ(p.v.CleanCountB, 5);
  EXPECT_EQ(p.v.LogNote, "New pads");
  EXPECT_EQ(p.v.LastRunDate, "July 5, 1995");
  EXPECT_EQ(calls, (std::vector<std::string>{"statistics A=2 B=5", "focus"}));
  EXPECT_NE(trace->lines.at(1).find("write-port 03F2 2D"), std::string::npos);
  EXPECT_EQ(FileBytes("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n5\r\n");
  std::string entry = " B:    July 5, 1995";
  entry.resize(26, ' ');
  entry += "  New pads\r\n";
  std::string log = FileBytes("hdsweep.log");
  ASSERT_GE(log.size(), entry.size());
  EXPECT_EQ(log.substr(log.size() - entry.size()), entry);
}

struct CountCase {
  int drive;
  std::int16_t before;
  std::int16_t after;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << "drive " << c.drive << " from " << c.before; }

class Counting : public CleanDriveTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counting, ACompletedRunAddsOneAndStopsAtTheTop) {
  const CountCase& c = GetParam();
  std::int16_t& count = c.drive == 0 ? p.v.CleanCountA : p.v.CleanCountB;
  std::int16_t& other = c.drive == 0 ? p.v.CleanCountB : p.v.CleanCountA;
  count = c.before;
  other = 7;
  CompletedRun("");
  Run(c.drive);
  EXPECT_EQ(count, c.after);
  EXPECT_EQ(other, 7);
  std::string a = std::to_string(p.v.CleanCountA), b = std::to_string(p.v.CleanCountB);
  EXPECT_EQ(FileBytes("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n" + a + "\r\n" + b + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Counts, Counting,
                         ::testing::Values(CountCase{0, 0, 1}, CountCase{1, 0, 1}, CountCase{0, 32766, 32767},
                                           CountCase{0, 32767, 32767}, CountCase{1, 32767, 32767}, CountCase{1, -5, -4}));

}  // namespace
}  // namespace hs
