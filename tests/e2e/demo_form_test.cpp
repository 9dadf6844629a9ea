// The toolkit's demo form in a real terminal: drawn, driven by keys and mouse, and ended.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "e2e/harness/pty_harness.h"
#include "e2e/printable.h"

namespace hs::e2e {
namespace {

// Where the demo's description table puts things (the form at row 3, column 10, 16 x 60).
constexpr int kFormTop = 3, kFormLeft = 10, kFormBottom = 18, kFormRight = 69;

// Each test starts its own demo process in SetUp, so no state passes from one test to the next.
class DemoForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path skips the test before anything is launched, and h_ then stays null.
    if (std::string_view(HDSWEEP_DEMO_BINARY).empty()) GTEST_SKIP() << "demo form not built";
    LaunchOptions o;
    o.path = HDSWEEP_DEMO_BINARY;
    h_ = std::make_unique<PtyHarness>(o);
    // The button and the status label must both show, and the output then fall quiet, so that no
    // test reads a half-drawn frame.
    ASSERT_TRUE(h_->WaitFor([&] { return h_->HasText("Press me") && h_->HasText("Waiting"); })) << h_->Dump();
    ASSERT_TRUE(h_->WaitQuiet()) << h_->Dump();
  }
  void TearDown() override {
    // h_ is null after a skip, hence the check before the dump.
    if (h_ && HasFailure()) std::cout << h_->Dump();
  }

 public:
  // Clicks the middle of the first place the text shows.
  void ClickOn(std::string_view text) {
    // The click lands one cell right of the text's start, for "OK" on the K. A failed assertion
    // here returns from ClickOn alone; the calling test goes on.
    Pos p = h_->Find(text);
    ASSERT_TRUE(p.found()) << text << "\n" << h_->Dump();
    h_->Click(p.row, p.col + 1);
  }
  // Public, like ClickOn, because the lambdas in OpensTheFileMenu reach it through a DemoForm&,
  // which protected access would not allow from a derived test class.
  std::unique_ptr<PtyHarness> h_;
};

TEST_F(DemoForm, DrawsTheFormOnTheAlternateScreen) {
  PtyHarness& h = *h_;
  std::cout << "first frame: " << h.TotalBytes() << " bytes\n";
  EXPECT_TRUE(h.AltScreen());
  EXPECT_GT(h.MouseMode(), 0) << "mouse reporting not requested";
  struct Corner {
    int row, col;
    const char* ch;
  } corners[] = {
      {kFormTop, kFormLeft, "╔"},
      {kFormTop, kFormRight, "╗"},
      {kFormBottom, kFormLeft, "╚"},
      {kFormBottom, kFormRight, "╝"},
      {kFormTop, kFormLeft + 1, "═"},
      {kFormTop + 1, kFormLeft, "║"},
  };
  // The far corners follow from the form's size: 3 + 16 - 1 = 18 and 10 + 60 - 1 = 69.
  for (const auto& c : corners) EXPECT_EQ(h.CharAt(c.row, c.col), c.ch) << c.row << "," << c.col << "\n" << h.Dump();
  Pos caption = h.Find("Harness Demo");
  EXPECT_EQ(caption.row, kFormTop) << h.Dump();
  Pos file = h.Find("File");
  EXPECT_EQ(file.row, kFormTop + 1) << h.Dump();

  // The label keeps its own colours (CGA 14 on 1) against the form's black on grey.
  Pos label = h.Find("Yellow on blue");
  ASSERT_TRUE(label.found()) << h.Dump();
  // The text has 14 characters; the label is 20 wide, and its blank rest is not looked at.
  for (int i = 0; i < 14; ++i) {
    Cell c = h.CellAt(label.row, label.col + i);
    // The terminal numbers colours with the red and blue bits swapped: CGA 14 is 8 + 4 (red) + 2
    // (green), here 8 + 2 + 1 = 11, and CGA blue 1 becomes 4.
    EXPECT_EQ(c.fg, 11) << "col " << label.col + i << ": " << h.DumpColors(label.row);
    EXPECT_EQ(c.bg, 4) << "col " << label.col + i << ": " << h.DumpColors(label.row);
    EXPECT_EQ(c.cga_fg(), 14);
    EXPECT_EQ(c.cga_bg(), 1);
  }
  // A blank cell just above the bottom border. Grey is 7 in both numberings, since it has all
  // three colour bits set.
  Cell body = h.CellAt(kFormBottom - 1, kFormLeft + 5);
  EXPECT_EQ(body.bg, 7) << h.DumpColors(kFormBottom - 1);
  Pos waiting = h.Find("Waiting");
  // This label gives -1 for both colours in the layout and shows the form's 0 on 7.
  Cell status = h.CellAt(waiting.row, waiting.col);
  EXPECT_EQ(status.fg, 0);
  EXPECT_EQ(status.bg, 7);
}

TEST_F(DemoForm, OpensTheFileMenu) {
  struct Case {
    const char* what;
    std::function<void(DemoForm&)> open;
  } cases[] = {
      {"Alt+F", [](DemoForm& t) { t.h_->Alt('f'); }},
      {"click on the title", [](DemoForm& t) { t.ClickOn("File"); }},
  };
  // Both cases use the same running program, so each must close the menu again before the next
  // opens it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyHarness& h = *h_;
    c.open(*this);
    ASSERT_TRUE(h.WaitFor([&] { return h.HasText("Say hello") && h.HasText("Exit"); })) << h.Dump();
    // The drop-down opens below its title.
    EXPECT_GT(h.Find("Say hello").row, h.Find("File").row);
    EXPECT_TRUE(h.HasText("F10")) << h.Dump();
    h.Press(Key::kEsc);
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Say hello"); })) << h.Dump();
    EXPECT_TRUE(h.HasText("Yellow on blue")) << "the label under the drop-down is not restored\n" << h.Dump();
  }
}

TEST_F(DemoForm, MenuItemRunsItsHandler) {
  PtyHarness& h = *h_;
  h.Alt('f');
  ASSERT_TRUE(h.WaitForText("Say hello")) << h.Dump();
  // The access letter of "&Say hello", which needs no Alt while the menu is open.
  h.Type("s");
  ASSERT_TRUE(h.WaitForText("Hello to you")) << h.Dump();
  EXPECT_FALSE(h.HasText("Say hello")) << h.Dump();
}

TEST_F(DemoForm, ButtonClickOpensMessageWindowAndOkCloses) {
  PtyHarness& h = *h_;
  ClickOn("Press me");
  ASSERT_TRUE(h.WaitFor([&] { return h.HasText("Hello") && h.HasText("OK"); })) << h.Dump();
  Pos hello = h.Find("Hello");
  EXPECT_GT(hello.row, kFormTop);
  EXPECT_LT(hello.row, kFormBottom);
  // The handler sets the caption only once MessageBox has returned kOk, so "Waiting" must stay
  // while the window is open.
  EXPECT_TRUE(h.HasText("Waiting")) << "the label changed before OK\n" << h.Dump();
  ClickOn("OK");
  ASSERT_TRUE(h.WaitForText("Pressed")) << h.Dump();
  EXPECT_FALSE(h.HasText("Hello")) << h.Dump();
  EXPECT_FALSE(h.HasText("OK")) << h.Dump();
  EXPECT_TRUE(h.HasText("Press me")) << h.Dump();
}

// Load puts the focus on the button, so its key handler gets the Esc and changes the label.
TEST_F(DemoForm, LoneEscReachesTheProgram) {
  PtyHarness& h = *h_;
  h.Mark();
  auto sent = std::chrono::steady_clock::now();
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitForText("Escaped")) << h.Dump();
  auto shown = std::chrono::steady_clock::now();
  // The time is already taken, so this wait does not count in it; it lets the rest of the output
  // arrive before the bytes are counted.
  ASSERT_TRUE(h.WaitQuiet()) << h.Dump();
  std::cout << "lone Esc to visible effect: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(shown - sent).count() << " ms\n";
  std::cout << "one-label change: " << h.BytesSinceMark() << " bytes: " << Printable(h.LogSinceMark()) << "\n";
  EXPECT_FALSE(h.HasText("Waiting")) << h.Dump();
}

TEST_F(DemoForm, F10ExitsAndRestoresTheTerminal) {
  PtyHarness& h = *h_;
  // The shortcut runs the Exit item's handler with the menu closed; the form unloads, the
  // toolkit's loop returns and the program ends with 0.
  h.Press(Key::kF10);
  ExitStatus st = h.WaitExit();
  EXPECT_TRUE(st.Exited(0)) << st.ToString();
  EXPECT_FALSE(h.AltScreen()) << h.Dump();
  EXPECT_EQ(h.AltScreenExits(), 1);
  EXPECT_TRUE(h.CursorVisible());
  EXPECT_EQ(h.MouseMode(), 0) << "mouse reporting left on";
  EXPECT_FALSE(h.HasText("Harness Demo")) << h.Dump();
}

}  // namespace
}  // namespace hs::e2e
