/*
 * The tests drive InputDecoder with raw terminal bytes and check the key, character and mouse
 * events that come out. Times are passed in as offsets from a fixed instant, so timeouts are
 * exercised without waiting. Each table row is fed chunk by chunk and drained by one Take, after
 * which the actual and the expected events are both turned into text and compared. Separate tests
 * cover the deadline, the emptying of the queue, a long paste, and random bytes fed whole against
 * the same bytes fed singly.
 */
#include "platform/terminal/input_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hs {
namespace {

using std::chrono::milliseconds;
using T = InputDecoder::TimePoint;

// A fixed instant replaces the clock, so a run gives the same result however fast the machine is.
const T t0{std::chrono::seconds(1000)};
T At(int ms) { return t0 + milliseconds(ms); }

// Comparing text instead of events makes a failed check readable, but a field left out here is not
// compared, such as the shift of a mouse event. An event that is neither key nor mouse shows just
// its type number, so two of the same type compare equal.
std::string Describe(const InputEvent& e) {
  using Type = InputEvent::Type;
  switch (e.type) {
    case Type::kKey:
      // The Meta letter is appended only when set, so a plain character and one that may also be
      // Meta give different text.
      return "key " + std::to_string(e.code) + " shift " + std::to_string(e.shift) + " ch " + std::to_string(e.ch) +
             (e.meta_letter ? std::string(" meta ") + e.meta_letter : "");
    case Type::kMouse:
      return "mouse " + std::to_string(e.row) + "," + std::to_string(e.col) + " button " +
             std::to_string(static_cast<int>(e.button)) + (e.pressed ? " down" : " up");
    default:
      return "type " + std::to_string(static_cast<int>(e.type));
  }
}

std::vector<std::string> DescribeAll(const std::vector<InputEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(Describe(e));
  return out;
}

InputEvent K(int code, int sh = 0, std::uint8_t ch = 0) { return InputEvent::Key(code, sh, ch); }
InputEvent C(std::uint8_t ch) { return InputEvent::Char(ch); }
// A character that may also be 8-bit Meta+letter.
InputEvent M(char letter, std::uint8_t ch = 0) {
  // With no code page 437 character the event carries the letter as its key code instead. The
  // letter is upper case: U+00E3 less the eighth bit is 0x63, 'c', so the table expects M('C').
  InputEvent e = ch ? InputEvent::Char(ch) : InputEvent::Key(letter);
  e.meta_letter = letter;
  return e;
}
// Row comes first and both count from 0, while an SGR report sends the column first and counts
// from 1: "10;5" is expected as row 4, column 9.
InputEvent Mouse(int row, int col, MouseButton b, bool down) { return InputEvent::Mouse(row, col, b, down); }

// One Feed call: the bytes a single read returned, and when, in milliseconds after t0.
struct Chunk {
  int ms;
  std::string bytes;
};

struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  int take_ms;  // Take() once, at this time
  std::vector<InputEvent> expected;
};

// Short names for the masks, combined with |. The modifier number in a sequence is one more than
// the sum of Shift 1, Alt 2 and Ctrl 4, so "1;6D" is 1 + 1 + 4 and expects S | Ctl.
constexpr int S = shift::kShift, A = shift::kAlt, Ctl = shift::kCtrl;
// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1b1" would be one escape, not Esc and '1'. It must stay above kCases, whose initializer uses
// it.
const std::string E = "\x1b";

// X10 mouse bytes are offset by 32 and positions also count from 1, so 0x2a 0x25 is column 42 - 33
// = 9 and row 37 - 33 = 4. Literals are split where a letter after a hex escape would be read as
// one more digit, as in "\x80" "b".
const std::vector<Case> kCases = {
    // Plain keys and characters.
    {"ascii", {{0, "aZ1 ~"}}, 0, {C('a'), C('Z'), C('1'), C(' '), C('~')}},
    {"enter_cr_and_lf", {{0, "\r\n"}}, 0, {K(13, 0, 13), K(13, 0, 13)}},
    {"backspace_del_and_bs", {{0, "\x7f\x08"}}, 0, {K(8, 0, 8), K(8, 0, 8)}},
    {"tab", {{0, "\t"}}, 0, {K(9, 0, 9)}},
    {"ctrl_letters", {{0, "\x01\x03\x1a"}}, 0, {K('A', Ctl), K('C', Ctl), K('Z', Ctl)}},
    {"shift_tab", {{0, E + "[Z"}}, 0, {K(key::kTab, S)}},

    // Cursor and editing keys in all their spellings.
    {"csi_arrows", {{0, E + "[A" + E + "[B" + E + "[C" + E + "[D"}}, 0,
     {K(key::kUp), K(key::kDown), K(key::kRight), K(key::kLeft)}},
    {"ss3_arrows", {{0, E + "OA" + E + "OB" + E + "OC" + E + "OD"}}, 0,
     {K(key::kUp), K(key::kDown), K(key::kRight), K(key::kLeft)}},
    {"home_end",
     {{0, E + "[H" + E + "[F" + E + "OH" + E + "OF" + E + "[1~" + E + "[4~" + E + "[7~" + E + "[8~"}},
     0,
     {K(key::kHome), K(key::kEnd), K(key::kHome), K(key::kEnd), K(key::kHome), K(key::kEnd), K(key::kHome),
      K(key::kEnd)}},
    {"ins_del_pgup_pgdn", {{0, E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~"}}, 0,
     {K(key::kInsert), K(key::kDelete), K(key::kPageUp), K(key::kPageDown)}},
    {"f1_f4_ss3", {{0, E + "OP" + E + "OQ" + E + "OR" + E + "OS"}}, 0,
     {K(key::F(1)), K(key::F(2)), K(key::F(3)), K(key::F(4))}},
    {"f1_f4_tilde", {{0, E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~"}}, 0,
     {K(key::F(1)), K(key::F(2)), K(key::F(3)), K(key::F(4))}},
    {"f1_f4_modified_csi", {{0, E + "[1;2P" + E + "[1;5S"}}, 0, {K(key::F(1), S), K(key::F(4), Ctl)}},
    {"f5_f10",
     {{0, E + "[15~" + E + "[17~" + E + "[18~" + E + "[19~" + E + "[20~" + E + "[21~"}},
     0,
     {K(key::F(5)), K(key::F(6)), K(key::F(7)), K(key::F(8)), K(key::F(9)), K(key::F(10))}},
    {"linux_console_f1_f5", {{0, E + "[[A" + E + "[[E"}}, 0, {K(key::F(1)), K(key::F(5))}},
    {"modified_keys",
     {{0, E + "[1;2A" + E + "[1;3B" + E + "[1;5C" + E + "[1;6D" + E + "[1;7H" + E + "[2;2~" + E + "[3;5~"}},
     0,
     {K(key::kUp, S), K(key::kDown, A), K(key::kRight, Ctl), K(key::kLeft, S | Ctl), K(key::kHome, A | Ctl),
      K(key::kInsert, S), K(key::kDelete, Ctl)}},
    {"ss3_modified", {{0, E + "O2P" + E + "O1;5A"}}, 0, {K(key::F(1), S), K(key::kUp, Ctl)}},
    {"keypad_application_mode", {{0, E + "OM" + E + "Ok" + E + "Op" + E + "Oy"}}, 0,
     {K(13, 0, 13), C('+'), C('0'), C('9')}},

    // Esc against Alt+letter.
    {"alt_letter_same_read", {{0, E + "x" + E + "Q"}}, 0, {K('X', A), K('Q', A)}},
    {"alt_letter_within_timeout", {{0, E}, {5, "x"}}, 5, {K('X', A)}},
    {"alt_digit_and_enter", {{0, E + "1" + E + "\r"}}, 0, {K('1', A), K(13, A)}},
    {"esc_alone_pending", {{0, E}}, 24, {}},
    {"esc_alone_resolves", {{0, E}}, 30, {K(27, 0, 27)}},
    {"esc_then_late_letter", {{0, E}, {30, "x"}}, 30, {K(27, 0, 27), C('x')}},
    {"esc_esc", {{0, E + E}}, 30, {K(27, 0, 27), K(27, 0, 27)}},
    {"esc_esc_then_arrow", {{0, E + E + "[A"}}, 0, {K(27, 0, 27), K(key::kUp)}},
    {"lone_csi_introducer_is_alt_bracket", {{0, E + "["}}, 30, {K('[', A)}},
    {"lone_ss3_introducer_is_alt_o", {{0, E + "O"}}, 30, {K('O', A)}},

    // Mouse.
    {"sgr_press_release", {{0, E + "[<0;10;5M" + E + "[<0;10;5m"}}, 0,
     {Mouse(4, 9, MouseButton::kLeft, true), Mouse(4, 9, MouseButton::kLeft, false)}},
    {"sgr_middle_right_corner", {{0, E + "[<1;1;1M" + E + "[<2;80;25M"}}, 0,
     {Mouse(0, 0, MouseButton::kMiddle, true), Mouse(24, 79, MouseButton::kRight, true)}},
    {"sgr_wheel_press_only", {{0, E + "[<64;3;4M" + E + "[<64;3;4m" + E + "[<65;3;4M"}}, 0,
     {Mouse(3, 2, MouseButton::kWheelUp, true), Mouse(3, 2, MouseButton::kWheelDown, true)}},
    {"sgr_motion_ignored", {{0, E + "[<32;5;5M" + E + "[<35;6;5M" + E + "[<0;0;5M" + "a"}}, 0, {C('a')}},
    {"sgr_with_modifier_bits", {{0, E + "[<16;2;3M"}}, 0, {Mouse(2, 1, MouseButton::kLeft, true)}},
    {"x10_press_release_remembers_button", {{0, E + "[M" + "\x22\x2a\x25" + E + "[M" + "\x23\x2a\x25"}}, 0,
     {Mouse(4, 9, MouseButton::kRight, true), Mouse(4, 9, MouseButton::kRight, false)}},
    {"x10_wheel", {{0, E + "[M" + "\x60\x21\x21" + E + "[M" + "\x61\x21\x21"}}, 0,
     {Mouse(0, 0, MouseButton::kWheelUp, true), Mouse(0, 0, MouseButton::kWheelDown, true)}},
    {"x10_high_coordinates", {{0, E + "[M" + " \xff\xf9"}}, 0, {Mouse(216, 222, MouseButton::kLeft, true)}},

    // UTF-8 to CP437.
    {"utf8_latin_and_shade", {{0, "\xc3\xa9\xe2\x96\x91\xc3\x91"}}, 0, {M('I', 0x82), C(0xB0), M('Q', 0xA5)}},
    // What code page 437 cannot hold types nothing but is told apart, for the bell; C1 controls are silent.
    {"utf8_unmapped_is_untypable", {{0, "a\xf0\x9f\x98\x80" "b\xe2\x82\xac" "c\xc2\x85" "d"}}, 0,
     {C('a'), K(key::kUntypable), C('b'), K(key::kUntypable), C('c'), C('d')}},
    {"utf8_low_glyphs_are_not_keys", {{0, "\xe2\x97\x98\xe2\x86\x90\xe2\x8c\x82\xe2\x96\xb2"}}, 0, {}},
    {"utf8_invalid_resynchronises",
     {{0, "a\xdb(b\x80\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80" "c\xe2\x96" "d"}},
     0,
     {C('a'), C('('), C('b'), C('c'), C('d')}},
    {"alt_utf8", {{0, E + "\xc3\x9f"}}, 0, {K(0xE1, A)}},
    // Esc held back by a multiplexer and sent with the next key, 8-bit Meta (Alt+V is U+00F6).
    {"esc_glued_to_meta_is_esc_then_the_key", {{0, E + "\xc3\xb6" + E + "\xc3\xa9" + E + "\xe1"}}, 30,
     {C(key::kEscape), M('V', 0x94), C(key::kEscape), M('I', 0x82), C(key::kEscape), M('A')}},

    // 8-bit Meta: Latin-1 letters with the eighth bit, in UTF-8 or as raw bytes.
    {"meta_in_utf8_with_and_without_a_cp437_letter", {{0, "\xc3\xa3\xc3\xa1\xc3\x9a\xc3\xba"}}, 0,
     {M('C'), M('A', 0xA0), M('Z'), M('Z', 0xA3)}},
    {"meta_raw_bytes", {{0, "\xe3" "a\xc1\xfa\xe1"}}, 30, {M('C'), C('a'), M('A'), M('Z'), M('A')}},
    {"meta_raw_byte_waits_like_a_split_utf8_lead", {{0, "\xe3"}}, 24, {}},
    {"meta_letters_only", {{0, "\xc3\x97\xc3\xb7\xc2\xb0\xdb\xc0"}}, 30, {M('W'), M('W', 0xF6), C(0xF8)}},

    // Junk is swallowed whole.
    {"unknown_sequences_dropped",
     {{0, E + "[?1;2c" + E + "[200~" + E + "[I" + E + "[99~" + E + "[1 q" + E + "[>0;95;0c" + E + "Oz" + "a"}},
     0,
     {C('a')}},
    {"overlong_sequence_skipped", {{0, E + "[" + std::string(200, '1') + "Ab"}}, 0, {C('b')}},
    {"control_byte_breaks_sequence", {{0, E + "[1" + E + "[A" + E + "[2\rx"}}, 0, {K(key::kUp), K(13, 0, 13), C('x')}},
    {"incomplete_sequence_times_out", {{0, E + "[1;"}, {30, "a"}}, 30, {C('a')}},
    {"incomplete_utf8_times_out", {{0, "\xe2\x96"}, {30, "a"}}, 30, {C('a')}},

    // Reads that end inside a unit.
    {"split_csi", {{0, E + "[1"}, {1, ";5"}, {2, "A"}}, 2, {K(key::kUp, Ctl)}},
    {"split_after_esc", {{0, E}, {3, "[B"}}, 3, {K(key::kDown)}},
    {"split_utf8", {{0, "\xe2"}, {1, "\x96"}, {2, "\x91"}}, 2, {C(0xB0)}},
    {"split_sgr_mouse", {{0, E + "[<0;1"}, {4, "2;7"}, {8, "M"}}, 8, {Mouse(6, 11, MouseButton::kLeft, true)}},
    {"split_x10_mouse", {{0, E + "[M "}, {2, "!"}, {4, "!"}}, 4, {Mouse(0, 0, MouseButton::kLeft, true)}},
    {"slow_split_still_within_timeout_of_last_byte", {{0, E + "["}, {20, "1;2"}, {40, "B"}}, 40, {K(key::kDown, S)}},
};

// The fixture is empty because each test builds its own decoder, so nothing carries over from one
// row to the next.
class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, Decodes) {
  const Case& c = GetParam();
  InputDecoder d;
  // All chunks go in before the single Take, so a wait that runs out between two chunks has to be
  // noticed by Feed itself: Esc at 0 and "x" at 30 must give Esc and then 'x', not Alt+X.
  for (const Chunk& ch : c.chunks) d.Feed(ch.bytes, At(ch.ms));
  // An empty expected list is a real check: Take must return nothing, either because the input is
  // still pending or because it was dropped.
  EXPECT_EQ(DescribeAll(d.Take(At(c.take_ms))), DescribeAll(c.expected));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(InputDecoder, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The times pin the wait at 25 ms from the last byte: Esc at 10 gives 35, and "[1" at 20 moves it
// to 45.
TEST(InputDecoderTest, DeadlineFollowsThePendingSequence) {
  InputDecoder d;
  EXPECT_FALSE(d.Deadline());
  d.Feed("a", At(0));
  EXPECT_FALSE(d.Deadline()) << "complete input leaves nothing pending";
  d.Feed(E, At(10));
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), At(35));
  d.Feed("[1", At(20));
  EXPECT_EQ(*d.Deadline(), At(45)) << "each byte of a sequence restarts the wait";
  // One millisecond early, the finished 'a' comes out while the open sequence stays pending.
  EXPECT_EQ(DescribeAll(d.Take(At(44))), DescribeAll({C('a')}));
  // The deadline itself counts as expired. A sequence cut off after a parameter yields no event,
  // so the result is empty although the wait has ended.
  EXPECT_TRUE(d.Take(At(45)).empty());
  EXPECT_FALSE(d.Deadline());
}

// A second Take at the same instant must find nothing, or a caller would handle the same keys
// twice.
TEST(InputDecoderTest, TakeEmptiesTheQueue) {
  InputDecoder d;
  d.Feed("ab", At(0));
  EXPECT_EQ(d.Take(At(0)).size(), 2u);
  EXPECT_TRUE(d.Take(At(0)).empty());
}

TEST(InputDecoderTest, LargePasteInReadSizedChunks) {
  // 10,000 characters, a third of them two-byte, cut at arbitrary 4096-byte read boundaries.
  std::string paste;
  std::vector<InputEvent> expected;
  for (int i = 0; i < 10000; ++i) {
    if (i % 3 == 0) {
      paste += "\xc3\xa9";
      // U+00E9 has two readings, and the event carries both: 0x82 in code page 437, and Meta+I,
      // since 0xE9 less 0x80 is 'i'.
      expected.push_back(M('I', 0x82));
    } else {
      char c = static_cast<char>('a' + i % 26);
      paste += c;
      expected.push_back(C(static_cast<std::uint8_t>(c)));
    }
  }
  InputDecoder d;
  std::vector<InputEvent> got;
  // Three characters take four bytes, which makes 13,334 bytes in all and four feeds, the last of
  // 1,046 bytes.
  for (std::size_t at = 0; at < paste.size(); at += 4096) {
    d.Feed(paste.substr(at, 4096), At(0));
    // Draining after each feed, as a read loop would, also checks that events keep their order
    // across calls.
    for (auto& e : d.Take(At(0))) got.push_back(e);
  }
  EXPECT_FALSE(d.Deadline());
  EXPECT_EQ(DescribeAll(got), DescribeAll(expected));
}

// The seed is fixed, so a failing round number leads back to the same bytes on the next run.
TEST(InputDecoderTest, ChunkingDoesNotChangeTheResult) {
  // Random bytes biased towards the interesting ones, fed whole and byte by byte at one instant.
  std::mt19937 rng(12345);
  const std::string alphabet = "\x1b[O<;0123456789~ABCDHFPZMmx\xc3\xa9\xe2\x96\x91\x80\xff\r\x7f";
  for (int round = 0; round < 50; ++round) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
      // One byte in four is arbitrary and the rest come from the alphabet, so that real sequences
      // form often and are also broken in odd places.
      bytes.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()]);
    }
    InputDecoder whole, split;
    whole.Feed(bytes, At(0));
    // Every byte carries the same time, so no wait can run out between two of them and the cutting
    // is the only difference.
    for (char b : bytes) split.Feed(std::string(1, b), At(0));
    // 100 ms is well past the 25 ms wait, so an unfinished tail is settled in both decoders before
    // they are compared.
    EXPECT_EQ(DescribeAll(whole.Take(At(100))), DescribeAll(split.Take(At(100)))) << "round " << round;
    EXPECT_FALSE(whole.Deadline());
  }
}

}  // namespace
}  // namespace hs
