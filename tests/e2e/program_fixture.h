#pragma once
// The real program in an 80x25 pty, each test in a fresh folder holding a copy of the help file,
// with the port trace and the printer channel going to files in that folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/pty_harness.h"

namespace hs::e2e {

using namespace std::chrono_literals;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string LongDate(std::time_t t) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900);
}

// Today's long date, taken when the test starts; a test that runs over midnight fails plainly.
inline std::string Today() { return LongDate(std::time(nullptr)); }

inline std::string Centred(const std::string& text) {
  return std::string((76 - text.size()) / 2, ' ') + text;
}

inline std::string LogHeader() {
  return "\r\n" + Centred("Quillworks") + "\r\n" + Centred("Headsweep v1.0") + "\r\n" + Centred("Useage Log") +
         "\r\n\r\n\r\n" + "Drive  Date Cleaned         Drive Maintenance Notes\r\n" + std::string(74, '_') +
         "\r\n\r\n";
}

inline std::string LogEntry(char drive, const std::string& date, const std::string& note) {
  std::string line = std::string(" ") + drive + ":    " + date;
  if (line.size() < 26) line.resize(26, ' ');
  return line + "  " + note + "\r\n";
}

inline std::string StatisticsFile(const std::string& date, int a, int b) {
  return "[Headsweep v1.0]\r\n" + date + "\r\n" + std::to_string(a) + "\r\n" + std::to_string(b) + "\r\n";
}

// One line of the port trace: "0.512345 write-port 03F2 1C".
struct TraceLine {
  double time = 0;
  std::string what, where, value;
  std::string Op() const { return what + " " + where + " " + value; }
};

inline std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::vector<TraceLine> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    TraceLine t;
    f >> t.time >> t.what >> t.where >> t.value;
    out.push_back(t);
  }
  return out;
}

inline std::string TraceText(const std::vector<TraceLine>& trace) {
  std::string s;
  for (const auto& t : trace) s += std::to_string(t.time) + " " + t.Op() + "\n";
  return s;
}

// Each motor step is the countdown set to 18, the motor switched on, and its motor-off; the
// trace must end with the motors off, whatever ended the run.
inline ::testing::AssertionResult MotorStepsSound(const std::vector<TraceLine>& trace, char drive) {
  const std::string on = std::string("write-port 03F2 ") + (drive == 'A' ? "1C" : "2D");
  bool motor_on = false;
  double last = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceLine& t = trace[i];
    if (t.time < last) return ::testing::AssertionFailure() << "time goes back at line " << i << "\n" << TraceText(trace);
    last = t.time;
    if (t.Op() == on) {
      if (i == 0 || trace[i - 1].Op() != "write-mem 00440 12")
        return ::testing::AssertionFailure() << "motor on without the countdown set first, line " << i << "\n"
                                             << TraceText(trace);
      motor_on = true;
    } else if (t.Op() == "motor-off 03F2 0C") {
      motor_on = false;
    } else if (t.Op() != "write-mem 00440 12") {
      return ::testing::AssertionFailure() << "unexpected trace line " << i << ": " << t.Op() << "\n" << TraceText(trace);
    }
  }
  if (motor_on || trace.empty() || trace.back().what != "motor-off")
    return ::testing::AssertionFailure() << "the trace does not end with the motors off\n" << TraceText(trace);
  return ::testing::AssertionSuccess();
}

inline int CountOps(const std::vector<TraceLine>& trace, const std::string& op) {
  int n = 0;
  for (const auto& t : trace) n += t.Op() == op;
  return n;
}

// What a row looks like: each cell's background, whether it is the terminal's default, and for
// cells that show a glyph its foreground too (a blank's foreground cannot be seen).
inline std::string Look(const PtyHarness& h, int row) {
  std::string s;
  const char* hex = "0123456789abcdef";
  for (int x = 0; x < h.cols(); ++x) {
    Cell c = h.CellAt(row, x);
    if (x) s.push_back(' ');
    s.push_back(c.text == " " ? '.' : c.fg < 0 ? '?' : hex[c.fg]);
    s.push_back(c.bg < 0 ? '?' : hex[c.bg]);
    if (c.default_bg) s.push_back('d');
  }
  return s;
}

constexpr const char* kKeyLine = "Press F1 for Help / F2 for Log / F10 to Quit";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hdsweep-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::copy_file(std::string(HDSWEEP_SOURCE_DIR) + "/data/hdsweep.hlp", Path("hdsweep.hlp"));
    today_ = Today();
  }

  void TearDown() override {
    if (h_ && HasFailure()) std::cout << h_->Dump();
    h_.reset();
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(dir_, ec);
    else std::cout << "files kept in " << dir_ << "\n";
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  LaunchOptions Options(const std::map<std::string, std::string>& env = {}) const {
    LaunchOptions o;
    // The package test points this at an installed copy of the program.
    const char* other = std::getenv("HDSWEEP_E2E_BINARY");
    o.path = other && *other ? other : HDSWEEP_BINARY;
    o.workdir = dir_;
    o.env = {{"HDSWEEP_HARDWARE", "simulated"},
             {"HDSWEEP_EQUIPMENT", "0x41"},
             {"HDSWEEP_PORT_TRACE", Path("trace")},
             {"HDSWEEP_PRINTER", Path("printer")}};
    for (const auto& [k, v] : env) o.env[k] = v;
    return o;
  }

  PtyHarness& Launch(const LaunchOptions& o) {
    h_ = std::make_unique<PtyHarness>(o);
    return *h_;
  }

  // Starts the program and waits until its main window is drawn and the output has settled.
  PtyHarness& LaunchMain(const std::map<std::string, std::string>& env = {}) {
    PtyHarness& h = Launch(Options(env));
    WaitMain();
    return h;
  }

  // The same on another terminal type.
  PtyHarness& LaunchMainOn(const std::string& term, const std::map<std::string, std::string>& env = {}) {
    LaunchOptions o = Options(env);
    o.term = term;
    PtyHarness& h = Launch(o);
    WaitMain();
    return h;
  }

  void WaitMain(std::chrono::milliseconds timeout = 10s) {
    ASSERT_TRUE(h_->WaitFor([&] { return h_->HasText(kKeyLine) && h_->HasText("Current  Date: " + today_); }, timeout))
        << "main window not shown";
    ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  }

  // Esc on the main window's focus button ends the program with status 0.
  void ExitWithEsc() {
    h_->Press(Key::kEsc);
    ExitStatus st = h_->WaitExit(10s);
    EXPECT_TRUE(st.Exited(0)) << st.ToString();
  }

  // From the main window to the progress window of drive A with the interval set, not started.
  void OpenProgressWindow(int interval) {
    PtyHarness& h = *h_;
    h.Alt('a');
    ASSERT_TRUE(h.WaitForText("Ready to Clean drive")) << "no cleaning prompt";
    ASSERT_TRUE(h.HasText("Insert Cleaning disk into drive A"));
    h.Press(Key::kEnter);
    ASSERT_TRUE(h.WaitForText("Progress Window")) << "no progress window";
    ASSERT_TRUE(h.WaitForText("Total Time: 30 Seconds"));
    // Clean, Quit to Main, then the scroll bar; each step up lowers the interval by one.
    h.Press(Key::kTab);
    h.Press(Key::kTab);
    for (int i = interval; i < 30; ++i) h.Press(Key::kUp);
    ASSERT_TRUE(h.WaitForText("Total Time: " + std::to_string(interval) + " Seconds")) << "interval not set";
  }

  void StartRun(int interval) {
    ASSERT_NO_FATAL_FAILURE(OpenProgressWindow(interval));
    h_->Alt('c');
    ASSERT_TRUE(h_->WaitForText("Cancel Operation")) << "run not started";
  }

  // A whole run of drive A to the Log Note window, the note typed and saved.
  void RunAndRecord(int interval, const std::string& note) {
    ASSERT_NO_FATAL_FAILURE(StartRun(interval));
    ASSERT_TRUE(h_->WaitForText("Log Note", std::chrono::seconds(interval + 10))) << "no Log Note window";
    ASSERT_TRUE(h_->WaitForText("Routine Maintenance"));
    h_->Type(note);
    h_->Press(Key::kEnter);
    ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Log Note") && h_->HasText(kKeyLine); }))
        << "Log Note window not closed";
    ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  }

  std::string dir_;
  std::string today_;
  std::unique_ptr<PtyHarness> h_;
};

}  // namespace hs::e2e
