// hs_screenshots OUTDIR [HELPFILE]: drives the real windows on the headless screen with scripted
// keys and writes each screen as an SVG picture, so the pictures in the README come from the code
// and a test can tell when they no longer match it.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/system/cp437.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "records/formats.h"
#include "shell/main_window.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/faulty_files.h"
#include "testing/headless_display.h"
#include "app/services.h"

#ifndef HDSWEEP_HELP_FILE
#define HDSWEEP_HELP_FILE "data/hdsweep.hlp"
#endif

namespace hs {
namespace {

namespace fs = std::filesystem;

// Whole pixels only, so the output is the same on every machine.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kFontSize = 17;  // box-drawing glyphs of common monospace fonts then span the cell
constexpr int kBaseline = 16;

// The text-mode colours as a VGA adapter shows them.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Codes that draw nothing: blank, NUL and the no-break space.
bool Blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

void AppendCell(std::string& out, std::uint8_t ch) {
  switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: cp437::AppendUtf8(out, cp437::ToUnicode(ch));
  }
}

// One rect per run of cells with the same background, one text per run with the same
// foreground (blanks trimmed), and the caret as a bar under its cell.
std::string Svg(const Grid& g, std::optional<CursorPos> cursor, const std::string& title) {
  const int width = g.cols() * kCellWidth, height = g.rows() * kCellHeight;
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" viewBox=\"0 0 " << width << ' ' << height << "\" xml:space=\"preserve\">\n"
    << "<title>" << title << "</title>\n"
    << "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,Menlo,monospace;font-size:"
    << kFontSize << "px;white-space:pre}</style>\n";
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols();) {
      int end = c;
      while (end < g.cols() && g.at(r, end).bg == g.at(r, c).bg) ++end;
      s << "<rect x=\"" << c * kCellWidth << "\" y=\"" << r * kCellHeight << "\" width=\"" << (end - c) * kCellWidth
        << "\" height=\"" << kCellHeight << "\" fill=\"" << kPalette[g.at(r, c).bg & 15] << "\"/>\n";
      c = end;
    }
  }
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols();) {
      int end = c;
      while (end < g.cols() && g.at(r, end).fg == g.at(r, c).fg) ++end;
      int first = c, last = end;
      while (first < last && Blank(g.at(r, first).ch)) ++first;
      while (last > first && Blank(g.at(r, last - 1).ch)) --last;
      if (first < last) {
        std::string text;
        for (int x = first; x < last; ++x) AppendCell(text, g.at(r, x).ch);
        s << "<text x=\"" << first * kCellWidth << "\" y=\"" << r * kCellHeight + kBaseline << "\" textLength=\""
          << (last - first) * kCellWidth << "\" fill=\"" << kPalette[g.at(r, c).fg & 15] << "\">" << text
          << "</text>\n";
      }
      c = end;
    }
  }
  if (cursor && g.Contains(cursor->row, cursor->col)) {
    s << "<rect x=\"" << cursor->col * kCellWidth << "\" y=\"" << cursor->row * kCellHeight + kCellHeight - 3
      << "\" width=\"" << kCellWidth << "\" height=\"3\" fill=\"" << kPalette[g.at(cursor->row, cursor->col).fg & 15]
      << "\"/>\n";
  }
  s << "</svg>\n";
  return s.str();
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh program folder holding the help file, a fixed date, the simulated PC and a printer
// double. Free space is fixed so that nothing depends on the disk the pictures are made on.
class Session {
 public:
  Session(const std::string& help, std::uint8_t equipment) {
    std::string tmpl = (fs::temp_directory_path() / "hdsweep-shots-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    Write(kHelpFile, help);
    clock.today = Date{1995, 7, 4};
    posix_ = std::make_unique<PosixFileServices>(dir_);
    files = std::make_unique<FaultyFiles>(*posix_);
    files->SetFreeSpace(1457664);
    hw_ = MakeSimulatedHardware(clock, equipment, nullptr);
    services_ = std::make_unique<Services>(Services{tk_, *files, *hw_, printer_, clock});
  }
  ~Session() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // The picture is taken when the program next waits for input.
  HeadlessDisplay& Snap() {
    return display.Then([this] {
      shot_ = display.grid();
      cursor_ = display.cursor();
    });
  }
  // One run of drive (0 or 1) from the prompt to the saved note; empty note: the default.
  HeadlessDisplay& CompletedRun(int drive, const std::string& note = {}) {
    display.Alt(drive == 0 ? 'a' : 'b').Key(key::kEnter).Alt('c').Idle();
    if (!note.empty()) display.Type(note);
    return display.Key(key::kEnter).Idle();
  }
  // Runs the main window until the script closes it; the picture must have been taken and show `expect`.
  const Grid& Run(const std::string& expect) {
    MainWindow w(*services_);
    w.Show();
    try {
      tk_.Run();
    } catch (const Interrupted&) {
      throw std::runtime_error("the script ran out before the program ended");
    }
    if (!shot_) throw std::runtime_error("no picture was taken");
    std::string screen;
    for (int r = 0; r < shot_->rows(); ++r) screen += shot_->RowText(r) + "\n";
    if (screen.find(expect) == std::string::npos)
      throw std::runtime_error("the picture does not show \"" + expect + "\":\n" + screen);
    return *shot_;
  }
  std::optional<CursorPos> cursor() const { return cursor_; }

  HeadlessDisplay display;
  FakeClock clock;

 private:
  fs::path dir_;
  Toolkit tk_{display};
  FakePrinter printer_;
  std::unique_ptr<PosixFileServices> posix_;

 public:
  std::unique_ptr<FaultyFiles> files;  // wraps posix_

 private:
  std::unique_ptr<EmulatedBiosHardware> hw_;
  std::unique_ptr<Services> services_;
  std::optional<Grid> shot_;
  std::optional<CursorPos> cursor_;
};

// Statistics of a folder that has seen some use, for the windows that show them.
const std::string kUsedStatistics = "[Headsweep v1.0]\r\nMay 2, 1995\r\n2\r\n1\r\n";

struct Shot {
  const char* name;
  const char* title;
  std::uint8_t equipment;
  const char* expect;  // text the picture must show, so a script gone astray is noticed
  std::function<void(Session&)> script;
};

const Shot kShots[] = {
    {"main-one-drive", "Main window, one drive", 0x01, "Drive A: cleaned 2 Times",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.Snap().Key(key::kF10);
     }},
    {"main-two-drives", "Main window, two drives", 0x41, "Drive B: cleaned 1 Times",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.Snap().Key(key::kF10);
     }},
    {"cleaning-prompt", "Ready to clean drive A", 0x41, "Insert Cleaning disk into drive A",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.display.Alt('a');
       s.Snap().Key(key::kEscape).Key(key::kF10);
     }},
    {"progress", "Progress window, 12 seconds into a run", 0x41, "40%",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.display.Alt('a').Key(key::kEnter).Alt('c');
       // The run yields once a second; each check takes one of those turns.
       for (int second = 1; second < 12; ++second) s.display.Then([] {});
       s.Snap().Key(key::kEscape).Idle().Key(key::kF10);
     }},
    {"log-note", "Log note after a completed run", 0x41, "Routine Maintenance",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.display.Alt('a').Key(key::kEnter).Alt('c').Idle();
       s.Snap().Key(key::kEnter).Idle().Key(key::kF10);
     }},
    {"recording-error", "Recording error: drive not ready", 0x41, "Drive is Not Ready:",
     [](Session& s) {
       s.Write(kStatsFile, kUsedStatistics);
       s.files->Fail(FileOp::kReplace, 71, 1, kStatsFile);
       s.display.Alt('a').Key(key::kEnter).Alt('c').Idle().Key(key::kEnter);
       s.Snap().Key(key::kEscape).Idle().Key(key::kF10);
     }},
    {"viewer-log", "Viewer on the usage log", 0x41, "Read errors on old disks",
     [](Session& s) {
       s.display.Then([&s] { s.clock.today = Date{1995, 3, 14}; });
       s.CompletedRun(0);
       s.display.Then([&s] { s.clock.today = Date{1995, 5, 2}; });
       s.CompletedRun(1, "Read errors on old disks");
       s.display.Then([&s] { s.clock.today = Date{1995, 7, 4}; });
       s.CompletedRun(0, "Before archiving the 1994 backups");
       s.display.Key(key::F(2));
       s.Snap().Key(key::kEscape).Key(key::kF10);
     }},
    {"viewer-help", "Viewer on the help text", 0x41, "HEADSWEEP - HELP",
     [](Session& s) {
       s.display.Key(key::F(1));
       s.Snap().Key(key::kEscape).Key(key::kF10);
     }},
    {"about", "About window", 0x41, "Quillworks  Headsweep v1.0",
     [](Session& s) {
       s.display.Alt('h').Key(key::kEnter);
       s.Snap().Key(key::kEscape).Key(key::kF10);
     }},
};

int Main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: hs_screenshots OUTDIR [HELPFILE]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::string help = ReadBytes(argc > 2 ? argv[2] : HDSWEEP_HELP_FILE);
  fs::create_directories(out);
  int failed = 0;
  for (const Shot& shot : kShots) {
    try {
      Session s(help, shot.equipment);
      shot.script(s);
      const Grid& grid = s.Run(shot.expect);
      std::ofstream f(out / (std::string(shot.name) + ".svg"), std::ios::binary);
      f << Svg(grid, s.cursor(), std::string("Headsweep: ") + shot.title);
      if (!f.flush()) throw std::runtime_error("cannot write the picture");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hs_screenshots: %s: %s\n", shot.name, e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace hs

int main(int argc, char** argv) {
  try {
    return hs::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hs_screenshots: %s\n", e.what());
    return 1;
  }
}
