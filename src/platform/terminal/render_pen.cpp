/*
 * Turns wanted looks and cursor positions into terminal bytes, appended to the pass's output, and
 * records the result in TermState so that later calls send just the difference. SetPen, SetAcs,
 * ShowCursor and Move write; PenBytes and MoveFrom give the price of the same steps, which the
 * ordering code compares before anything is drawn. PenBytes has to follow SetPen branch for
 * branch, or orders are chosen on wrong costs. A new direct write to the output must update the
 * recorded state too.
 */
#include "platform/terminal/render_pass.h"

namespace hs::render {

void Pass::ResetPen() {
  SetAcs(false);
  Put(caps_.sgr0);
  // Colour -1 is the terminal's default, so any real colour wanted next differs from it and is
  // sent.
  s_.pen = Look{0, -1, -1, 0};
  s_.pen_known = true;
  s_.in_acs = false;  // sgr0 leaves the line-drawing set on some terminals (vt100)
}

void Pass::SetPen(const Look& look, bool fg_matters) {
  // The differences below are taken from s_.pen, which means nothing until a reset has made it
  // true.
  if (!s_.pen_known) ResetPen();
  Look to = look;
  to.ch = 0;
  if (!fg_matters) {
    // A blank shows no foreground and no boldness, unless reverse video shows its foreground.
    if (!(to.attrs & attr::kReverse)) to.fg = s_.pen.fg;
    // Keeping the pen's bold and dim avoids needless switches: a plain blank after a bold letter
    // on the same background ends up equal to the pen and costs no bytes.
    to.attrs = static_cast<std::uint8_t>((to.attrs & kVisibleOnBlank) | (s_.pen.attrs & (attr::kBold | attr::kDim)));
  }
  Look& cur = s_.pen;
  if (to == cur) return;
  const std::uint8_t off = cur.attrs & ~to.attrs;
  if (caps_.combined_sgr) {
    // Straight into the output: a 256-colour pair is too long for a string kept inline.
    out += "\x1b[";
    bool first = true;
    auto add = [this, &first](const std::string& s) {
      if (!first) out.push_back(';');
      first = false;
      out += s;
    };
    // With colours only bold ever turns off, and 22 does it; a terminal without colours may
    // not know 22, 24 or 27, so it starts from a reset.
    if (off && (caps_.colors == 0 || (off & ~attr::kBold))) {
      add("0");
      // The reset drops the colours as well. Going from underlined 2 on 4 to plain 2 on 4
      // therefore sends 0 and then both colours again, in the one sequence.
      cur = Look{0, -1, -1, 0};
    } else if (off & attr::kBold) {
      add("22");
      cur.attrs &= static_cast<std::uint8_t>(~attr::kBold);
    }
    const std::uint8_t on = to.attrs & ~cur.attrs;
    if (on & attr::kBold) add(caps_.bold_param);
    if (on & attr::kDim) add(caps_.dim_param);
    if (on & attr::kUnderline) add(caps_.smul_param);
    if (on & attr::kReverse) add(caps_.rev_param);
    if (to.fg != cur.fg && to.fg >= 0) add(caps_.fg_param[static_cast<std::size_t>(to.fg)]);
    if (to.bg != cur.bg && to.bg >= 0) add(caps_.bg_param[static_cast<std::size_t>(to.bg)]);
    out.push_back('m');
  } else {
    // cur refers to s_.pen, so this reset changes it too, and what must be turned on is worked out
    // from the cleared pen.
    if (off) ResetPen();
    const std::uint8_t on = to.attrs & ~cur.attrs;
    if (on & attr::kBold) Put(caps_.bold);
    if (on & attr::kDim) Put(caps_.dim);
    if (on & attr::kUnderline) Put(caps_.smul);
    if (on & attr::kReverse) Put(caps_.rev);
    if (to.fg != cur.fg && to.fg >= 0) Put(Tp(caps_.setaf, to.fg));
    if (to.bg != cur.bg && to.bg >= 0) Put(Tp(caps_.setab, to.bg));
  }
  cur = to;
}

// What SetPen would write, counted: the same choices, no strings made.
std::size_t Pass::PenBytes(PenState& st, const Look& look, bool fg_matters) const {
  std::size_t n = 0;
  if (!st.known) {
    // ResetPen leaves the line-drawing set before sending sgr0, so rmacs counts when that set is
    // on.
    n += (st.acs ? caps_.rmacs.size() : 0) + caps_.sgr0.size();
    st = PenState{Look{0, -1, -1, 0}, true, false};
  }
  Look to = look;
  to.ch = 0;
  if (!fg_matters) {
    if (!(to.attrs & attr::kReverse)) to.fg = st.pen.fg;
    to.attrs = static_cast<std::uint8_t>((to.attrs & kVisibleOnBlank) | (st.pen.attrs & (attr::kBold | attr::kDim)));
  }
  Look& cur = st.pen;
  if (to == cur) return n;
  const std::uint8_t off = cur.attrs & ~to.attrs;
  if (!caps_.combined_sgr) {
    if (off) {
      n += (st.acs ? caps_.rmacs.size() : 0) + caps_.sgr0.size();
      cur = Look{0, -1, -1, 0};
      st.acs = false;
    }
    const std::uint8_t on = to.attrs & ~cur.attrs;
    if (on & attr::kBold) n += caps_.bold.size();
    if (on & attr::kDim) n += caps_.dim.size();
    if (on & attr::kUnderline) n += caps_.smul.size();
    if (on & attr::kReverse) n += caps_.rev.size();
    if (to.fg != cur.fg && to.fg >= 0) n += Tp(caps_.setaf, to.fg).size();
    if (to.bg != cur.bg && to.bg >= 0) n += Tp(caps_.setab, to.bg).size();
    cur = to;
    return n;
  }
  std::size_t params = 0;
  // Every parameter but the first pays for a semicolon: lengths 1 and 2 give 1 + 3 = 4, and 7 with
  // the three framing bytes.
  auto add = [&](std::size_t len) { n += len + (params++ ? 1 : 0); };
  if (off && (caps_.colors == 0 || (off & ~attr::kBold))) {
    add(1);
    // st.acs stays as it is, since SetPen's combined branch does not touch the character set.
    cur = Look{0, -1, -1, 0};
  } else if (off & attr::kBold) {
    add(2);
    cur.attrs &= static_cast<std::uint8_t>(~attr::kBold);
  }
  const std::uint8_t on = to.attrs & ~cur.attrs;
  if (on & attr::kBold) add(caps_.bold_param.size());
  if (on & attr::kDim) add(caps_.dim_param.size());
  if (on & attr::kUnderline) add(caps_.smul_param.size());
  if (on & attr::kReverse) add(caps_.rev_param.size());
  if (to.fg != cur.fg && to.fg >= 0) add(caps_.fg_param[static_cast<std::size_t>(to.fg)].size());
  if (to.bg != cur.bg && to.bg >= 0) add(caps_.bg_param[static_cast<std::size_t>(to.bg)].size());
  cur = to;
  return n + 3;  // ESC [ ... m
}

void Pass::SetAcs(bool on) {
  if (on == s_.in_acs) return;
  Put(on ? caps_.smacs : caps_.rmacs);
  s_.in_acs = on;
}

// With a = 4 and b = 9, "%i%p1%d;%p2%d" gives "5;10". On false, out may hold a partial expansion
// and must not be used.
bool PlainParams(const std::string& cap, int a, int b, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < cap.size(); ++i) {
    const char ch = cap[i];
    if (ch == '$' && i + 1 < cap.size() && cap[i + 1] == '<') return false;  // padding
    if (ch != '%') {
      out.push_back(ch);
      continue;
    }
    if (++i >= cap.size()) return false;
    if (cap[i] == '%') {
      out.push_back('%');
    } else if (cap[i] == 'i') {
      ++a;
      ++b;
    } else if (cap[i] == 'p' && i + 3 < cap.size() && (cap[i + 1] == '1' || cap[i + 1] == '2') && cap[i + 2] == '%' &&
               cap[i + 3] == 'd') {
      const int v = cap[i + 1] == '1' ? a : b;
      if (v < 0) return false;
      char digits[12];
      int n = 0;
      // Digits come out lowest first and are reversed below; the n == 0 test makes zero yield one
      // digit.
      for (int x = v; n == 0 || x > 0; x /= 10) digits[n++] = static_cast<char>('0' + x % 10);
      while (n) out.push_back(digits[--n]);
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// A parameterised capability for one number, worked out once per terminal.
const std::string& Pass::Param(std::vector<std::string>& cache, const std::string& cap, int n) const {
  static const std::string kNone;
  if (cap.empty() || n < 0) return kNone;
  const auto i = static_cast<std::size_t>(n);
  // Growing the cache can move its strings, so a reference from an earlier call may not outlive
  // this one.
  if (i >= cache.size()) cache.resize(i + 1);
  if (cache[i].empty()) cache[i] = Tp(cap, n);
  return cache[i];
}

// Starts from the absolute move and takes a candidate only if strictly shorter. The target must
// not be negative; a negative row or col means the cursor is unknown, which rules out the relative
// moves.
const std::string& Pass::MoveFrom(int row, int col, int r, int c) const {
  MoveCache& m = s_.moves;
  if (static_cast<std::size_t>(r) >= m.cup.size()) m.cup.resize(static_cast<std::size_t>(r) + 1);
  std::vector<std::string>& cups = m.cup[static_cast<std::size_t>(r)];
  if (static_cast<std::size_t>(c) >= cups.size()) cups.resize(static_cast<std::size_t>(c) + 1);
  std::string& cup = cups[static_cast<std::size_t>(c)];
  if (cup.empty()) cup = Tp(caps_.cup, r, c);
  const std::string* best = &cup;
  auto consider = [&best](const std::string& s) {
    if (!s.empty() && (best->empty() || s.size() < best->size())) best = &s;
  };
  if (r == 0 && c == 0) consider(caps_.home);
  if (r == row && col >= 0) {
    if (c > col) consider(Param(m.cuf, caps_.cuf, c - col));
    if (c < col) consider(c == col - 1 && !caps_.cub1.empty() ? caps_.cub1 : Param(m.cub, caps_.cub, col - c));
    static const std::string kCr = "\r";
    if (c == 0) consider(kCr);
    consider(Param(m.hpa, caps_.hpa, c));
  }
  // CR LF reaches the next line whether or not the tty adds a CR of its own; never on the last
  // line, where it would scroll.
  static const std::string kCrLf = "\r\n";
  if (c == 0 && row >= 0 && col >= 0 && r == row + 1) consider(kCrLf);
  return *best;
}

void Pass::Move(int r, int c) {
  if (r == s_.row && c == s_.col) return;
  Put(MoveString(r, c));
  s_.row = r;
  s_.col = c;
}

void Pass::ShowCursor(bool on) {
  if (on == s_.cursor_visible) return;
  Put(on ? caps_.cnorm : caps_.civis);
  s_.cursor_visible = on;
}

void Pass::Notice(const std::vector<std::string>& lines) {
  ResetPen();
  ShowCursor(false);
  // The pen is reset first because a bce terminal clears to the current background.
  Put(caps_.clear);
  s_.row = s_.col = 0;
  const int rows = s_.size.rows, cols = s_.size.cols;
  const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
    // Never the last column, so no terminal wraps or scrolls.
    std::string text = lines[i].substr(0, static_cast<std::size_t>(std::max(0, cols - 1)));
    if (text.empty()) continue;
    // Centres within cols - 1: 19 characters on 80 columns start at (79 - 19) / 2 = 30.
    const int col = (cols - 1 - static_cast<int>(text.size())) / 2;
    Move(top + static_cast<int>(i), col);
    Put(text);
    s_.col += static_cast<int>(text.size());
  }
  // Forget marks the cursor unknown along with the cells, though its place is known here, so it is
  // saved and put back. The next Paint then clears and redraws everything.
  const int row = s_.row, col = s_.col;
  s_.Forget(s_.size);
  s_.row = row;
  s_.col = col;
}

}  // namespace hs::render
