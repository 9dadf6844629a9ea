#include "platform/terminal/terminfo_params.h"

#include <algorithm>
#include <cstdint>

namespace hs {
namespace {

// The evaluation stack, as deep as tparm's; popping an empty one gives 0.
class Stack {
 public:
  void Push(int v) {
    if (size_ < kDepth) values_[size_++] = v;
  }
  int Pop() { return size_ > 0 ? values_[--size_] : 0; }

 private:
  static constexpr int kDepth = 20;
  std::array<int, kDepth> values_{};
  int size_ = 0;
};

// Arithmetic wraps as the two's-complement machine tparm runs on does, without undefined
// behaviour.
int Wrap(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// A printf conversion's flags, width and precision, as %[[:]flags][width[.precision]] gives them.
struct Format {
  bool left = false, space = false, alt = false, zero = false;
  int width = 0, precision = -1;
};

// The largest width or precision taken; a bigger one is an error in tparm too.
constexpr int kMaxWidth = 10000;

void Pad(std::string& out, const std::string& body, const Format& f) {
  const std::size_t width = static_cast<std::size_t>(f.width);
  if (body.size() >= width) {
    out += body;
  } else if (f.left) {
    out += body;
    out.append(width - body.size(), ' ');
  } else {
    out.append(width - body.size(), ' ');
    out += body;
  }
}

void Number(std::string& out, int value, char conv, const Format& f) {
  const bool is_signed = conv == 'd';
  std::uint32_t mag = static_cast<std::uint32_t>(value);
  bool negative = false;
  if (is_signed && value < 0) {
    negative = true;
    mag = 0u - mag;
  }
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string d;
  for (std::uint32_t m = mag; m; m /= base) d.insert(d.begin(), digits[m % base]);
  if (f.precision < 0 && d.empty()) d = "0";
  if (f.precision >= 0 && d.size() < static_cast<std::size_t>(f.precision))
    d.insert(0, static_cast<std::size_t>(f.precision) - d.size(), '0');
  std::string prefix;
  if (is_signed) prefix = negative ? "-" : f.space ? " " : "";
  if (f.alt && base == 8 && (d.empty() || d[0] != '0')) d.insert(d.begin(), '0');
  if (f.alt && base == 16 && mag != 0) prefix = conv == 'X' ? "0X" : "0x";
  if (f.zero && !f.left && f.precision < 0 && prefix.size() + d.size() < static_cast<std::size_t>(f.width))
    d.insert(0, static_cast<std::size_t>(f.width) - prefix.size() - d.size(), '0');
  Pad(out, prefix + d, f);
}

}  // namespace

std::string ExpandParams(std::string_view cap, std::initializer_list<int> params, TerminfoStatics* statics) {
  std::array<int, 9> p{};
  std::size_t n = 0;
  for (int v : params)
    if (n < p.size()) p[n++] = v;
  TerminfoStatics local;
  TerminfoStatics& vars = statics ? *statics : local;
  std::array<int, 26> dynamic{};
  Stack stack;
  bool incremented = false;
  std::string out;
  const std::size_t end = cap.size();
  // A string that names no parameter (termcap's way) takes them in order, one per conversion.
  if (cap.find("%p") == std::string_view::npos) {
    std::size_t conversions = 0;
    for (std::size_t i = 0; i + 1 < end; ++i) {
      if (cap[i] != '%') continue;
      ++i;
      while (i + 1 < end && std::string_view(":#- .0123456789").find(cap[i]) != std::string_view::npos) ++i;
      const char c = cap[i];
      if (c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 'c' || c == 's') ++conversions;
    }
    for (std::size_t k = std::min(conversions, p.size()); k > 0; --k) stack.Push(p[k - 1]);
  }
  auto at = [&](std::size_t i) { return i < end ? cap[i] : '\0'; };
  // Skips from after %t (else_too) or %e to just after the matching %e or %;, or to the end.
  auto skip = [&](std::size_t i, bool else_too) {
    int level = 0;
    while (i < end) {
      if (cap[i] == '%' && i + 1 < end) {
        const char c = cap[++i];
        if (c == '?') {
          ++level;
        } else if (c == ';') {
          if (level == 0) return i + 1;
          --level;
        } else if (c == 'e' && else_too && level == 0) {
          return i + 1;
        }
      }
      ++i;
    }
    return end;
  };
  for (std::size_t i = 0; i < end;) {
    if (cap[i] != '%') {
      out.push_back(cap[i++]);
      continue;
    }
    ++i;
    // Flags, width and precision; '-' is subtraction unless a ':' came first, '+' always is.
    Format f;
    bool dot = false, allow_minus = false, formatted = false;
    for (bool done = false; !done && i < end;) {
      const char c = cap[i];
      if (c == ':' && !formatted) {
        allow_minus = true;
        formatted = true;
        ++i;
      } else if (c == '#' || c == ' ' || (c == '-' && allow_minus)) {
        (c == '#' ? f.alt : c == ' ' ? f.space : f.left) = true;
        formatted = true;
        ++i;
      } else if (c >= '0' && c <= '9') {
        int& v = dot ? f.precision : f.width;
        if (v < 0) v = 0;
        if (!dot && v == 0 && c == '0' && !formatted) f.zero = true;
        v = v * 10 + (c - '0');
        if (v > kMaxWidth) v = kMaxWidth;
        formatted = true;
        ++i;
      } else if (c == '.' && !dot) {
        dot = true;
        f.precision = 0;
        formatted = true;
        ++i;
      } else {
        done = true;
      }
    }
    const char op = at(i);
    if (i < end) ++i;
    switch (op) {
      case '%': out.push_back('%'); break;
      case 'd': case 'o': case 'x': case 'X': Number(out, stack.Pop(), op, f); break;
      case 'c': {
        // A NUL would end the string: tparm sends 0200 for it.
        const int c = stack.Pop();
        out.push_back(c == 0 ? '\200' : static_cast<char>(c));
        break;
      }
      case 's': stack.Pop(); Pad(out, std::string(), f); break;  // numbers only: no strings to show
      case 'l': stack.Pop(); stack.Push(0); break;
      case 'p': {
        const char d = at(i);
        if (d >= '1' && d <= '9') stack.Push(p[static_cast<std::size_t>(d - '1')]);
        if (i < end) ++i;
        break;
      }
      case 'P': case 'g': {
        const char v = at(i);
        int* slot = v >= 'A' && v <= 'Z' ? &vars.value[static_cast<std::size_t>(v - 'A')]
                    : v >= 'a' && v <= 'z' ? &dynamic[static_cast<std::size_t>(v - 'a')]
                                           : nullptr;
        if (slot && op == 'P') *slot = stack.Pop();
        if (slot && op == 'g') stack.Push(*slot);
        if (i < end) ++i;
        break;
      }
      case '\'': {
        stack.Push(static_cast<unsigned char>(at(i)));
        i = i + 2 < end ? i + 2 : end;  // the character and its closing quote
        break;
      }
      case '{': {
        std::int64_t v = 0;
        while (i < end && cap[i] >= '0' && cap[i] <= '9') v = Wrap(v * 10 + (cap[i++] - '0'));
        stack.Push(static_cast<int>(v));
        if (at(i) == '}') ++i;
        break;
      }
      case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
      case '=': case '<': case '>': case 'A': case 'O': {
        const std::int64_t y = stack.Pop(), x = stack.Pop();
        std::int64_t r = 0;
        switch (op) {
          case '+': r = x + y; break;
          case '-': r = x - y; break;
          case '*': r = x * y; break;
          case '/': r = y ? x / y : 0; break;
          case 'm': r = y ? x % y : 0; break;
          case '&': r = x & y; break;
          case '|': r = x | y; break;
          case '^': r = x ^ y; break;
          case '=': r = x == y; break;
          case '<': r = x < y; break;
          case '>': r = x > y; break;
          case 'A': r = x && y; break;
          case 'O': r = x || y; break;
        }
        stack.Push(Wrap(r));
        break;
      }
      case '!': stack.Push(!stack.Pop()); break;
      case '~': stack.Push(~stack.Pop()); break;
      case 'i':
        // Once per expansion, however often it is written.
        if (!incremented) {
          p[0] = Wrap(std::int64_t{p[0]} + 1);
          p[1] = Wrap(std::int64_t{p[1]} + 1);
          incremented = true;
        }
        break;
      case 't': if (!stack.Pop()) i = skip(i, true); break;
      case 'e': i = skip(i, false); break;
      case '?': case ';': break;
      default: break;  // an unknown operator is dropped, as tparm drops it
    }
  }
  // tparm's answer is a C string: a %c of a multiple of 256 ends it.
  if (const std::size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  return out;
}

}  // namespace hs
