// Damaged, huge and odd files met through the real windows: none may hang, crash or cost a
// recorded run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hardening_fixture.h"
#include "platform/system/errors.h"
#include "cleaning/record_run.h"
#include "cleaning/recording_errors.h"
#include "shell/main_window.h"
#include "shell/start.h"
#include "viewing/view_errors.h"
#include "viewing/view_file.h"
#include "viewing/viewer.h"

namespace hs::hardening {
namespace {

using namespace std::string_literals;

const std::string kToday = "July 5, 1995";

// Runs the main window until the script closes it; false if the script ran out first.
bool RunMainWindow(Machine& m, MainWindow& w) {
  w.Show();
  try {
    m.tk.Run();
  } catch (const Interrupted&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Damaged statistics files: read as far as they are sound, shown, then rewritten whole by the
// next run.

struct DamagedIni {
  const char* what;
  std::string bytes;
  std::string date;  // what the main window then shows as the last run
  int a, b;
};

std::vector<DamagedIni> DamagedIniCases() {
  return {
      {"empty", "", "", 0, 0},
      {"section line only", "[Headsweep v1.0]\r\n", "", 0, 0},
      {"ends inside the date", "[Headsweep v1.0]\r\nJuly 4, 19", "July 4, 19", 0, 0},
      {"ends inside count A", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n3", "July 4, 1995", 3, 0},
      {"lone CR line ends", "[Headsweep v1.0]\rJuly 4, 1995\r3\r4\r", "July 4, 1995", 3, 4},
      {"LF line ends", "[Headsweep v1.0]\nJuly 4, 1995\n3\n4\n", "July 4, 1995", 3, 4},
      {"no section line", "July 4, 1995\r\n3\r\n4\r\n", "3", 4, 0},
      {"NULs in the counts", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n1\0" "2\r\n\0\r\n"s, "July 4, 1995", 0, 0},
      {"NULs in the date", "[Headsweep v1.0]\r\nJu\0ly\r\n5\r\n6\r\n"s, "Ju\0ly"s, 5, 6},
      {"counts out of range", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n32768\r\n-32769\r\n", "July 4, 1995", 0, 0},
      {"counts at the limits", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n32767\r\n-32768\r\n", "July 4, 1995", 32767,
       -32768},
      {"blanks and signs", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n +7 \r\n\t-2\t\r\n", "July 4, 1995", 7, -2},
      {"not decimal", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n0x10\r\n1e3\r\n", "July 4, 1995", 0, 0},
      {"binary", "\xff\xfe\x01\r\n\x80\x81\r\n\xc3\x28\r\n\x1b[2J\r\n", "\x80\x81", 0, 0},
      {"byte order mark", "\xef\xbb\xbf[Headsweep v1.0]\r\nJuly 4, 1995\r\n2\r\n3\r\n", "July 4, 1995", 2, 3},
      {"lines after the fourth", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n2\r\n3\r\n4\r\n5\r\n", "July 4, 1995", 2, 3},
      // One 100,000-character line: read in pieces, the first taken as the date, the rest no numbers.
      {"no line end in 100 KB", "[Headsweep v1.0]\r\n" + std::string(100000, '9'), std::string(kMaxLineLength, '9'), 0,
       0},
  };
}

TEST(DamagedStatisticsTest, TheMainWindowShowsWhatIsSoundAndTheNextRunRewritesTheFileWhole) {
  for (const DamagedIni& c : DamagedIniCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / kStatsFile, c.bytes);
    Machine m(dir.path());
    MainWindow w(m.s);
    const int a_after = std::min(c.a + 1, 32767);
    auto shows = [&](int a) {
      Form& f = w;
      EXPECT_EQ(f.Ctl("Label2").Caption(), "Date Last Run: " + c.date);
      EXPECT_EQ(f.Ctl("lblcleaned", 0).Caption(), "Drive A: cleaned " + std::to_string(a) + " Times");
      EXPECT_EQ(f.Ctl("lblcleaned", 1).Caption(), "Drive B: cleaned " + std::to_string(c.b) + " Times");
      EXPECT_TRUE(OnScreen(m.display, "Drive A: cleaned " + std::to_string(a) + " Times"));
    };
    m.display.Then([&] { shows(c.a); }).Alt('a');
    CompletedRun(m.display);
    m.display
        .Then([&] {
          EXPECT_EQ(w.Ctl("Label2").Caption(), "Date Last Run: " + kToday);
          EXPECT_EQ(w.Ctl("lblcleaned", 0).Caption(), "Drive A: cleaned " + std::to_string(a_after) + " Times");
        })
        .Key(key::kF10);
    ASSERT_TRUE(RunMainWindow(m, w));
    EXPECT_EQ(m.display.bells, 0);
    EXPECT_EQ(ReadFile(dir / kStatsFile), IniText(kToday, a_after, c.b));
    EXPECT_EQ(ReadFile(dir / kLogFile), kLogHeader + EntryLine('A', kToday));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{kStatsFile, kLogFile}));
  }
}

// Something other than an ordinary file under the statistics file's name is never opened, so
// it cannot hang the start; writing over it is refused with the generic message, or, for a
// link to nowhere, the file is made where the link points and the link stays.
TEST(DamagedStatisticsTest, NotAnOrdinaryFileIsNeitherReadNorWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    bool recorded;
  };
  const Case cases[] = {
      {"directory", [](const std::string& path) { fs::create_directory(path); }, false},
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false},
      {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, false},
      {"link to nowhere", [](const std::string& path) { fs::create_symlink("nowhere.ini", path); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / kStatsFile;
    c.make(path);
    const auto type_before = fs::symlink_status(path).type();
    Machine m(dir.path());
    MainWindow w(m.s);
    m.display.Then([&] { EXPECT_EQ(w.Ctl("Label2").Caption(), "Date Last Run: "); }).Alt('a');
    CompletedRun(m.display);
    if (!c.recorded) {
      m.display
          .Then([&] {
            MessageWindow expected = RecordingErrorWindow(err::kPathFileAccessError, 0);
            EXPECT_EQ(TopWindow(m.tk), (Shown{kRecordingErrorTitle, expected.text, ButtonsOf(expected.buttons)}));
          })
          .Key(key::kEscape);
    }
    m.display.Key(key::kF10);
    ASSERT_TRUE(RunMainWindow(m, w));
    EXPECT_EQ(w.Ctl("lblcleaned", 0).Caption(), "Drive A: cleaned 1 Times") << "counted whatever the recording achieved";
    if (c.recorded) {
      EXPECT_EQ(ReadFile(path), IniText(kToday, 1, 0));
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
      EXPECT_EQ(ReadFile(dir / "nowhere.ini"), IniText(kToday, 1, 0));
      EXPECT_EQ(ReadFile(dir / kLogFile), kLogHeader + EntryLine('A', kToday));
    } else {
      EXPECT_EQ(fs::symlink_status(path).type(), type_before) << "left as it was";
      EXPECT_EQ(Entries(dir.path()), std::set<std::string>{kStatsFile}) << "no log, no temporary file";
      EXPECT_EQ(m.display.bells, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A 2 GB log: the viewer shows its first lines after reading little more than fits, and a run
// is still appended after its last byte.

// Bytes this process has read so far, from /proc/self/io; -1 where the kernel does not say.
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

TEST(BigLogTest, ATwoGigabyteLogShowsItsFirstLinesAndTakesTheNextRun) {
  TempDir dir;
  const std::string path = dir / kLogFile;
  const std::string lines = EntryLine('A', "June 1, 1995") + EntryLine('B', "June 2, 1995", "x");
  WriteFile(path, kLogHeader + lines);
  constexpr off_t kSize = off_t{2} << 30;
  // The rest is a hole: NUL bytes that cost no disk space.
  if (::truncate(path.c_str(), kSize) != 0) GTEST_SKIP() << "no sparse 2 GB file here: " << std::strerror(errno);
  Machine m(dir.path());
  std::string shown;
  m.display
      .Then([&] {
        EXPECT_EQ(m.tk.TopForm()->self().Caption(), "Useage Log Viewer");
        shown = m.tk.TopForm()->Ctl("txtViewer").Text();
        EXPECT_TRUE(OnScreen(m.display, "Useage Log"));
        EXPECT_TRUE(OnScreen(m.display, " B:    June 2, 1995         x"));
        EXPECT_TRUE(OnScreen(m.display, "Statistics:"));
      })
      .Key(key::kEscape);
  const long long before = BytesRead();
  ViewFile(m.s, kLogFile, m.stats, 2);
  const long long read = BytesRead() - before;
  EXPECT_TRUE(m.display.ScriptDone());
  // The NUL run is one endless line that does not fit: the file's text ends with the real lines.
  EXPECT_EQ(shown, kLogHeader + lines + StatisticsBlock(m.stats, 2, kToday));
  if (before >= 0) {
    EXPECT_LT(read, 1 << 20) << "read far more than fits in the viewer";
  }

  EXPECT_EQ(RecordRun(m.s, 0, "after the hole", {m.stats.WithRun(0), m.stats}).shown.last_run_date, kToday);
  EXPECT_EQ(m.display.bells, 0);
  const std::string entry = EntryLine('A', kToday, "after the hole");
  EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(kSize) + entry.size());
  std::ifstream in(path, std::ios::binary);
  in.seekg(kSize);
  std::string tail(entry.size(), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_EQ(tail, entry);
}

// ---------------------------------------------------------------------------------------------
// Binary bytes, NULs and odd line ends in the log and the help file: shown line by line and
// printed unchanged.

// Lines as the file services split them, each followed by CR LF.
std::string AsViewText(const std::string& bytes) {
  std::string out, line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += line + "\r\n";
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

TEST(OddBytesTest, LogAndHelpFilesAreShownLineByLineAndPrintedUnchanged) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  struct Case {
    const char* what;
    std::string bytes;
    std::string visible;  // a line the viewer must show
  };
  const Case cases[] = {
      {"every byte value", all_bytes + "\r\nafter\r\n", "after"},
      {"NULs", "a\0b\r\n\0\0\0\r\nafter NULs\r\n\0"s, "after NULs"},
      {"lone CR line ends", "alpha\rbeta\r\rgamma\r", "gamma"},
      {"mixed line ends, none at the end", "one\r\ntwo\nthree\rfour", "four"},
      {"terminal escape sequences", "\x1b[2J\x1b[31mred\x1b[0m\r\n\x1b]0;title\x07\r\nplain\r\n", "plain"},
      {"invalid UTF-8", "\xc3\x28\xff\xfe\xed\xa0\x80\r\nvalid\r\n", "valid"},
  };
  for (const std::string& name : {kLogFile, kHelpFile}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.what);
      TempDir dir;
      WriteFile(dir / name, c.bytes);
      Machine m(dir.path());
      std::string shown;
      m.display
          .Then([&] {
            Form* viewer = m.tk.TopForm();
            ASSERT_NE(viewer, nullptr);
            EXPECT_EQ(viewer->self().Caption(), name == kLogFile ? "Useage Log Viewer" : "Help Viewer");
            shown = viewer->Ctl("txtViewer").Text();
            EXPECT_TRUE(OnScreen(m.display, c.visible)) << c.visible;
          })
          .Alt('p')
          .Key(key::kEscape);
      ViewFile(m.s, name, m.stats, 1);
      EXPECT_TRUE(m.display.ScriptDone());
      EXPECT_EQ(m.display.bells, 0);
      // The file's lines first, then for the log its statistics block.
      const std::string text = AsViewText(c.bytes);
      EXPECT_EQ(shown, name == kLogFile ? text + StatisticsBlock(m.stats, 1, kToday) : text);
      EXPECT_TRUE(m.printer.output.ends_with(shown + "\r\n\f")) << "printed as shown";
      EXPECT_EQ(m.printer.closes, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Help and log files that are no ordinary files: never opened, so nothing hangs; they count as
// missing.

TEST(SpecialFilesTest, AFifoOrDeviceInPlaceOfAFileCountsAsMissing) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"link to /dev/tty", [](const std::string& path) { fs::create_symlink("/dev/tty", path); }},
      {"directory", [](const std::string& path) { fs::create_directory(path); }},
      {"link to a directory", [](const std::string& path) { fs::create_symlink("/", path); }},
  };
  for (const std::string& name : {kLogFile, kHelpFile}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.what);
      TempDir dir;
      c.make(dir / name);
      Machine m(dir.path());
      const std::string kind = KindWord(name);
      MessageWindow expected = ViewErrorWindow(name == kLogFile ? kLogMissingError : kHelpMissingError, kind);
      m.display.Then([&] { EXPECT_EQ(TopWindow(m.tk), (Shown{expected.title, expected.text, {"OK"}})); })
          .Key(key::kEnter);
      ViewFile(m.s, name, m.stats, 1);
      EXPECT_TRUE(m.display.ScriptDone());
      EXPECT_EQ(m.display.bells, 1);

      // At start-up the same help file means the notice, not the windows.
      if (name == kHelpFile) {
        struct NullConsole : Console {
          int lines = 0;
          void Clear() override {}
          void PrintLine(const std::string&) override { ++lines; }
          void Bell() override {}
        } console;
        bool ran = false;
        EXPECT_EQ(Start(console, m.disk,
                        [&] {
                          ran = true;
                          return 0;
                        }),
                  0);
        EXPECT_FALSE(ran);
        EXPECT_GT(console.lines, 0);
      }
    }
  }
}

TEST(SpecialFilesTest, AHelpFileSwappedForAFifoAfterTheSearchIsRefusedNotWaitedOn) {
  TempDir dir;
  const std::string path = dir / kHelpFile;
  WriteFile(path, "help text\r\n");
  Machine m(dir.path());
  m.files.after_find = [&](const std::string&) {
    m.files.after_find = nullptr;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  MessageWindow expected = ViewErrorWindow(err::kPathFileAccessError, "HELP");
  m.display.Then([&] { EXPECT_EQ(TopWindow(m.tk), (Shown{expected.title, expected.text, {"Retry", "Cancel"}})); })
      .Key(key::kEnter)  // Retry: the open fails the same way
      .Then([&] { EXPECT_EQ(TopWindow(m.tk), (Shown{expected.title, expected.text, {"Retry", "Cancel"}})); })
      .Key(key::kEscape);
  ViewFile(m.s, kHelpFile, m.stats, 1);
  EXPECT_TRUE(m.display.ScriptDone());
  EXPECT_EQ(m.display.bells, 2);
  EXPECT_EQ(m.tk.TopForm(), nullptr);
}

}  // namespace
}  // namespace hs::hardening
