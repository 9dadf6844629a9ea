// Printing while the printer keeps the print waiting, and the printer's own word on a failure.
#include <csignal>

#include <gtest/gtest.h>

#include "viewing/print.h"
#include "viewing/viewer.h"
#include "viewing_fixture.h"

namespace hs::testing {
namespace {

const std::string kHelp = "Cleaning the heads\r\n\r\n  Put the diskette in.\r\n";
// The line the printer supplies about a failure; the error window is expected to show it below its
// own text.
const std::string kDetail = "queue office: stopped waiting for the print server";

// Builds an interrupt event that carries the given signal number, as opposed to a kEnd event, for
// which no number is set.
InputEvent Interrupt(int sig) {
  InputEvent e = InputEvent::Of(InputEvent::Type::kInterrupt);
  e.signal = sig;
  return e;
}

TEST_F(ViewingTest, EscGivesUpAWaitingPrintAndRetryPrintsItAll) {
  // Has to come before ShowModal, as it is the next print that is made to wait.
  printer.HangNext();
  printer.detail = kDetail;
  Viewer v(s, Viewed("hdsweep.log", kHelp));
  std::vector<Shown> seen;
  display.Alt('p');
  // Typed while the print waits: none of it may act, and the viewer must not close.
  display.Type("q").Alt('x').Click(1, 1).Key(key::kTab);
  // Esc during the wait gives the print up rather than closing the viewer. That is reported as
  // error 24, with the printer's line added.
  display.Key(key::kEscape);
  See(seen);
  display.Key(key::kEnter);  // Retry
  display.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(printer.waits, 1) << "one look reads all the input that has arrived";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Shown{"Print Error Window", PrintErrorWindow(24).text + "\r\n" + kDetail, {"Retry", "Cancel"}}));
  EXPECT_EQ(display.bells, 1);
  // Only the start and the final form feed are compared; the statistics block of the log lies
  // between them.
  EXPECT_EQ(printer.output.substr(0, kHelp.size()), kHelp);
  EXPECT_EQ(printer.output.substr(printer.output.size() - 1), "\f");
  EXPECT_EQ(printer.closes, 1);
  EXPECT_FALSE(printer.HasKeepWaiting()) << "no watch is left behind after the print";
}

TEST_F(ViewingTest, ATerminatingSignalDuringAWaitEndsTheProgramWithoutAWindow) {
  // Each ending leaves ShowModal by an exception, so each round gets its own display, toolkit,
  // printer and viewer, and nothing carries over to the next.
  for (const InputEvent& ending : {Interrupt(SIGINT), Interrupt(SIGTERM), InputEvent::Of(InputEvent::Type::kEnd)}) {
    HeadlessDisplay screen;
    Toolkit kit(screen);
    FakePrinter lpt;
    Services q{kit, files, *hw, lpt, clock};
    lpt.HangNext();
    Viewer v(q, Viewed("hdsweep.log", kHelp));
    screen.Alt('p').Event(ending);
    // Stays 0 if ShowModal returns normally, which matches none of the expected signals and so
    // fails the check below.
    int signal = 0;
    try {
      v.ShowModal();
    } catch (const Interrupted& i) {
      signal = i.signal;
    }
    // An end of input has no signal of its own and is expected to surface as SIGHUP.
    EXPECT_EQ(signal, ending.type == InputEvent::Type::kEnd ? SIGHUP : ending.signal);
    EXPECT_EQ(screen.bells, 0) << "no error window before the end";
    EXPECT_EQ(lpt.waits, 1);
  }
}

TEST_F(ViewingTest, APendingSignalStopsTheWaitBeforeAnyInputIsRead) {
  int pending = 0;
  // Captured by reference, so the script step below can raise the signal while the print is
  // already waiting. Zero means that none is pending.
  tk.pending_signal = [&] { return pending; };
  printer.HangNext();
  Viewer v(s, Viewed("hdsweep.log", kHelp));
  display.Alt('p').Then([&] { pending = SIGTERM; });
  int signal = 0;
  try {
    v.ShowModal();
  } catch (const Interrupted& i) {
    signal = i.signal;
  }
  EXPECT_EQ(signal, SIGTERM);
  // The signal is raised by a script step during the first wait and ends the print at the second.
  EXPECT_EQ(printer.waits, 2);
}

TEST_F(ViewingTest, EveryPrintErrorWindowGetsThePrintersLineCutToTheScreen) {
  struct Case {
    int error;
    std::string detail;
    std::string last_line;
  };
  // The last case shows the cut: "queue office: " has 14 characters, and with 60 of the 80 w's the
  // line stops at 74. The shorter lines must come through whole.
  const Case cases[] = {
      {68, "queue office: The printer or class does not exist.", "queue office: The printer or class does not exist."},
      {27, "/dev/lp0: No space left on device", "/dev/lp0: No space left on device"},
      {57, "/dev/sdb: a disk, not a printer", "/dev/sdb: a disk, not a printer"},
      {25, "queue office: " + std::string(80, 'w'), "queue office: " + std::string(60, 'w')},
  };
  for (const Case& c : cases) {
    // Failure and detail are set anew in each round, since Retry lets the print of that round
    // complete.
    printer.FailNext(c.error);
    printer.detail = c.detail;
    Viewer v(s, Viewed("hdsweep.log", kHelp));
    std::vector<Shown> seen;
    display.Alt('p');
    See(seen);
    display.Key(key::kEnter).Key(key::kEscape);
    v.ShowModal();
    ASSERT_EQ(seen.size(), 1u) << c.error;
    EXPECT_EQ(seen[0].text, PrintErrorWindow(c.error).text + "\r\n" + c.last_line) << c.error;
  }
}

TEST_F(ViewingTest, CancelTellsThePrinterTheDocumentIsGivenUp) {
  // Fails the first call, which for a log is the whole text, so nothing reaches the output.
  printer.FailNext(25);
  Viewer v(s, Viewed("hdsweep.log", kHelp));
  display.Alt('p').Key(key::kEscape).Alt('x');
  v.ShowModal();
  EXPECT_EQ(printer.cancels, 1);
  EXPECT_EQ(printer.output, "");

  // A print that succeeds gives nothing up.
  Viewer w(s, Viewed("hdsweep.log", kHelp));
  display.Alt('p').Key(key::kEscape);
  w.ShowModal();
  // Still the one from the first viewer; the count runs on across both prints.
  EXPECT_EQ(printer.cancels, 1);
}

}  // namespace
}  // namespace hs::testing
