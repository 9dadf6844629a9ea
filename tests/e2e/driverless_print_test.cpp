// The real program printing to an IPP Everywhere printer model through a scheduler of our own, and
// the documents the printer received read back.
#ifdef HDSWEEP_HAVE_CUPS

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/printed_pdf.h"
#include "e2e/program_fixture.h"
#include "platform/printers/printers.h"
#include "platform/private_cupsd.h"

namespace hs::e2e {
namespace {

using printer_test::PrivateCupsd;

// Runs of blanks as one, so that the filter's margins and spacing do not matter.
std::string OneBlank(std::string s) {
  s.erase(std::unique(s.begin(), s.end(), [](char a, char b) { return a == ' ' && b == ' '; }), s.end());
  return s;
}

class DriverlessPrintTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "a private scheduler and network need root";
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/ippeveprinter", "/usr/bin/pdftotext", "/usr/bin/unshare",
                             "/usr/bin/dbus-daemon", "/usr/bin/fc-match", "/usr/lib/cups/filter/texttopdf"}) {
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    font_ = CommandOutput("fc-match -f '%{file}' monospace");
    glyphs_ = FontGlyphs(font_);
    ASSERT_FALSE(glyphs_.empty()) << "no character map in " << font_;
    cupsd_.emplace();
    ASSERT_EQ(cupsd_->Start(true), "");
    // Notes with accents, as the log keeps them (code page 437).
    WriteFile(Path("hdsweep.log"), LogHeader() + LogEntry('A', "December 24, 2026", "Caf\x82 cr\x8Ame, na\x8Bve \x9A" "ber") +
                                       LogEntry('B', "December 25, 2026", "Se\xA4or \xAB \x84 \x94 \xE1 \xF8"));
    WriteFile(Path("hdsweep.ini"), StatisticsFile("December 25, 2026", 1, 1));
  }

  // From the main window: opens a viewer, prints, waits until the print is over, closes the viewer.
  void PrintFrom(Key key, const char* title, const std::function<void()>& wait) {
    PtyHarness& h = *h_;
    h.Press(key);
    ASSERT_TRUE(h.WaitForText(title)) << title;
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    h.Alt('p');
    wait();
    ASSERT_TRUE(h.WaitQuiet(200ms, 20s));
    ASSERT_FALSE(h.HasText("Print Error Window")) << title;
    h.Alt('x');
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText(title) && h.HasText(kKeyLine); })) << title << " not closed";
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  }

  // The newest document the printer kept, as pdftotext gives it, blanks made plain.
  std::string NewestDocument(std::string* name) {
    std::filesystem::path newest;
    for (const auto& e : std::filesystem::directory_iterator(cupsd_->printed())) {
      if (newest.empty() || e.path().filename().string() > newest.filename().string()) newest = e.path();
    }
    if (name != nullptr) *name = newest.string();
    return Plain(CommandOutput("pdftotext -layout '" + newest.string() + "' -"));
  }

  // Glyph text with its blanks made plain: the blank's glyph, and those whose numbers are the
  // codes of tab, line feed, vertical tab, form feed and carriage return (' ( ) * &), which
  // pdftotext gives as blanks; then runs of blanks as one.
  std::string Plain(std::string glyph_text) {
    for (char& c : glyph_text) {
      if (c == static_cast<char>(glyphs_[U' ']) || (c >= '\t' && c <= '\r')) c = ' ';
    }
    return OneBlank(glyph_text);
  }

  std::string font_;
  std::map<char32_t, std::uint32_t> glyphs_;
  std::optional<PrivateCupsd> cupsd_;
};

TEST_F(DriverlessPrintTest, TheLogAndTheHelpArriveAsTheScreenShowsThemOneJobEach) {
  // What the program prints, taken from a print to a file first.
  LaunchMain();
  PrintFrom(Key::kF2, "Useage Log Viewer", [&] { h_->WaitQuiet(300ms, 5s); });
  PrintFrom(Key::kF1, "Help Viewer", [&] { h_->WaitQuiet(300ms, 5s); });
  ExitWithEsc();
  const std::string sent = PrintTextAsUtf8(ReadFile(Path("printer")));
  const std::size_t split = sent.find('\f');
  ASSERT_NE(split, std::string::npos);
  const std::string expected[] = {sent.substr(0, split), sent.substr(split + 1)};
  // The notes as the screen shows them, whatever the conversion on the way made of them.
  const std::vector<std::string> notes = {"Café crème, naïve Über", "Señor ½ ä ö ß °"};

  LaunchMain({{"HDSWEEP_PRINTER", std::string("cups:") + PrivateCupsd::kDriverlessQueue},
              {"CUPS_SERVER", cupsd_->socket()},
              {"HOME", Path("")}});
  int printed = 0;
  for (const auto& [key, title] : {std::pair{Key::kF2, "Useage Log Viewer"}, std::pair{Key::kF1, "Help Viewer"}}) {
    std::string format;
    ++printed;
    PrintFrom(key, title, [&] {
      ASSERT_TRUE(h_->WaitFor([&] { return cupsd_->JobCount(PrivateCupsd::kDriverlessQueue) == printed; }, 20s));
      EXPECT_EQ(cupsd_->WaitForLastJob(&format, PrivateCupsd::kDriverlessQueue), IPP_JSTATE_COMPLETED) << title;
    });
    EXPECT_EQ(format, "text/plain") << title;
    std::string document;
    const std::string text = NewestDocument(&document);
    const std::vector<std::string> lines = ShownLines(expected[printed - 1]);
    ASSERT_FALSE(lines.empty());
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = text.find(Plain(AsGlyphs(line, glyphs_)), at);
      EXPECT_NE(found, std::string::npos) << title << ": not printed, or out of order: " << line;
      if (found != std::string::npos) at = found;
    }
    for (const std::string& note : notes) {
      if (printed == 1) {
        EXPECT_NE(text.find(Plain(AsGlyphs(note, glyphs_))), std::string::npos) << note;
      }
    }
    std::cout << title << ": job format " << format << ", " << lines.size() << " lines, "
              << CommandOutput("pdfinfo '" + document + "' | grep -E '^(Pages|Creator):'") << FromGlyphs(text, glyphs_)
              << "\n";
  }
  EXPECT_EQ(cupsd_->JobCount(PrivateCupsd::kDriverlessQueue), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cupsd_->printed()), {}), 2);
  ExitWithEsc();
}

TEST_F(DriverlessPrintTest, RawDataIsRefusedBeforeAnyJobOrWhenThePrinterRefusesIt) {
  struct Case {
    const char* queue;
    const char* says;  // on the Print Error Window
    int jobs_left;     // in the queue afterwards
  };
  const Case cases[] = {
      // The driverless queue says it takes no raw data: no job is made.
      {PrivateCupsd::kDriverlessQueue, "takes no raw data; set HDSWEEP_PRINTER=cups:driverless", 0},
      // A raw queue takes it, and CUPS marks the job completed when the printer refuses it.
      {PrivateCupsd::kRawQueue, "not printed: Unable to add document to print job.", 1},
  };
  for (const Case& c : cases) {
    PtyHarness& h = LaunchMain({{"HDSWEEP_PRINTER", std::string("cups-raw:") + c.queue},
                                {"CUPS_SERVER", cupsd_->socket()},
                                {"HOME", Path("")}});
    h.Press(Key::kF1);
    ASSERT_TRUE(h.WaitForText("Help Viewer"));
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    h.Alt('p');
    ASSERT_TRUE(h.WaitForText("Print Error Window", 20s)) << c.queue;
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    EXPECT_TRUE(h.HasText(c.says)) << c.queue;
    std::cout << c.queue << ":\n";
    for (const std::string& row : h.ScreenRows()) std::cout << row << "\n";
    h.Press(Key::kEsc);  // Cancel
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Print Error Window"); })) << c.queue;
    EXPECT_EQ(cupsd_->WaitForLastJob(nullptr, c.queue), c.jobs_left ? IPP_JSTATE_COMPLETED : 0) << c.queue;
    EXPECT_EQ(cupsd_->JobCount(c.queue), c.jobs_left) << c.queue;
    h.Alt('x');
    ASSERT_TRUE(h.WaitFor([&] { return h.HasText(kKeyLine) && !h.HasText("Help Viewer"); }));
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    ExitWithEsc();
  }
}

}  // namespace
}  // namespace hs::e2e

#endif  // HDSWEEP_HAVE_CUPS
