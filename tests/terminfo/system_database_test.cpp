// Our terminfo reader and parameter evaluator against the system's own library, over every entry
// of the system's database: each capability as tigetflag, tigetnum and tigetstr give it, and each
// parameterised string as tiparm expands it.
#include <term.h>

extern "C" void use_env(bool);  // curses.h has it, with macros that clash
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/terminal/terminfo.h"
#include "platform/terminal/terminfo_params.h"

#undef lines
#undef columns

namespace hs {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name, folder, bytes;
};

// Every entry file of the system's database, by its name, the first folder holding it.
std::vector<Entry> SystemEntries() {
  std::map<std::string, Entry> found;
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (const auto& sub : fs::directory_iterator(root, ec)) {
      if (!sub.is_directory()) continue;
      for (const auto& f : fs::directory_iterator(sub.path(), ec)) {
        if (!f.is_regular_file()) continue;
        const std::string name = f.path().filename().string();
        if (found.count(name)) continue;
        std::ifstream in(f.path(), std::ios::binary);
        found[name] = Entry{name, root, std::string(std::istreambuf_iterator<char>(in), {})};
      }
    }
  }
  std::vector<Entry> out;
  for (auto& [name, e] : found) out.push_back(std::move(e));
  return out;
}

// The system library set up for `e`, read from its own folder only; false when it refuses it.
bool LoadSystem(const Entry& e) {
  setenv("TERMINFO", e.folder.c_str(), 1);
  setenv("TERMINFO_DIRS", e.folder.c_str(), 1);
  use_env(false);  // lines and cols as the entry has them, not the window's size
  int err = 0;
  return setupterm(e.name.c_str(), STDERR_FILENO, &err) == 0;
}

void FreeSystem() {
  if (cur_term) del_curterm(cur_term);
  cur_term = nullptr;
}

std::string Shown(const char* s) {
  if (!s) return "(absent)";
  if (s == reinterpret_cast<char*>(-1)) return "(not a string)";
  return std::string("\"") + s + "\"";
}

std::string Shown(std::optional<std::string_view> s, bool is_string) {
  if (!is_string) return "(not a string)";
  if (!s) return "(absent)";
  return "\"" + std::string(*s) + "\"";
}

class SystemDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { entries_ = new std::vector<Entry>(SystemEntries()); }
  static void TearDownTestSuite() {
    delete entries_;
    entries_ = nullptr;
  }
  void TearDown() override {
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
  }
  static std::vector<Entry>* entries_;
};
std::vector<Entry>* SystemDatabase::entries_ = nullptr;

TEST_F(SystemDatabase, EveryCapabilityOfEveryEntryReadsAsTheSystemLibraryReadsIt) {
  ASSERT_FALSE(entries_->empty()) << "no terminfo database on this machine";
  bool xterm_seen = false;
  for (const Entry& e : *entries_) {
    SCOPED_TRACE(e.folder + " " + e.name);
    const auto ours = Terminfo::Parse(e.bytes);
    if (!LoadSystem(e)) {
      FreeSystem();
      continue;  // refused there too (generic or hard-copy entries), so never used
    }
    ASSERT_TRUE(ours.has_value());
    if (e.name == "xterm-256color") xterm_seen = true;
    for (int i = 0; boolnames[i]; ++i) EXPECT_EQ(ours->Flag(boolnames[i]), tigetflag(boolnames[i])) << boolnames[i];
    for (int i = 0; numnames[i]; ++i) {
      // Where the entry has no size the library makes one up (24 x 80).
      const std::string_view name(numnames[i]);
      if ((name == "cols" || name == "lines") && ours->Number(name) < 0) continue;
      EXPECT_EQ(ours->Number(name), tigetnum(numnames[i])) << name;
    }
    for (int i = 0; strnames[i]; ++i) {
      bool is_string = false;
      const auto s = ours->String(strnames[i], &is_string);
      EXPECT_EQ(Shown(s, is_string), Shown(tigetstr(strnames[i]))) << strnames[i];
    }
    const auto ext = ours->ExtendedNames();
    for (std::size_t k = 0; k < ext.size(); ++k) {
      const std::string name(ext[k]);
      if (k < ours->extended_booleans()) {
        EXPECT_EQ(ours->Flag(name), tigetflag(name.c_str())) << name;
      } else if (k < ours->extended_booleans() + ours->extended_numbers()) {
        EXPECT_EQ(ours->Number(name), tigetnum(name.c_str())) << name;
      } else {
        bool is_string = false;
        const auto s = ours->String(name, &is_string);
        EXPECT_EQ(Shown(s, is_string), Shown(tigetstr(name.c_str()))) << name;
      }
    }
    FreeSystem();
    if (HasFailure()) return;
  }
  EXPECT_TRUE(xterm_seen);
}

// Parameters for each capability that takes them: ordinary values, the edges a program meets
// (0, the last line of a big screen), and values no program sends, where the arithmetic shows.
struct ParamCase {
  const char* cap;
  std::vector<std::vector<int>> params;
};

const std::vector<ParamCase>& ParamCases() {
  static const std::vector<ParamCase> cases = {
      {"cup", {{0, 0}, {5, 17}, {23, 79}, {99, 299}, {1000, 2}, {-1, 3}}},
      {"csr", {{0, 23}, {3, 9}}},
      {"cuf", {{1}, {7}, {120}}},
      {"cub", {{1}, {40}}},
      {"cuu", {{1}, {12}}},
      {"cud", {{1}, {12}}},
      {"hpa", {{0}, {79}, {300}}},
      {"vpa", {{0}, {24}}},
      {"ech", {{1}, {18}, {255}}},
      {"ich", {{1}, {9}}},
      {"dch", {{3}}},
      {"il", {{2}}},
      {"dl", {{2}}},
      {"indn", {{4}}},
      {"rin", {{4}}},
      {"rep", {{'x', 14}, {0, 3}, {255, 1}}},
      {"setaf", {{0}, {1}, {7}, {8}, {15}, {16}, {88}, {231}, {255}, {256}, {0x123456}}},
      {"setab", {{0}, {4}, {9}, {15}, {100}, {248}, {255}, {0xabcdef}}},
      {"setf", {{0}, {1}, {6}, {15}}},
      {"setb", {{0}, {3}, {12}}},
      {"scp", {{0}, {5}}},
      {"initc", {{1, 1000, 0, 500}, {255, 0, 1000, 1000}}},
      {"initp", {{1, 10, 20, 30, 40, 50, 60}}},
      {"sgr", {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 0, 0},
               {0, 0, 1, 0, 1, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 0, 0}}},
      {"sgr1", {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 1}}},
      {"pfkey", {{1, 0}}},
      {"mvpa", {{3}}},
      {"Cs", {{1}}},
      {"Ms", {{0, 0}}},
      {"setal", {{1}, {42}}},
      {"Smulx", {{0}, {3}}},
      {"Tc", {{}}},
      {"XM", {{0}, {1}}},
      {"smglp", {{5}}},
      {"slines", {{24}}},
  };
  return cases;
}

std::string Tiparm(const char* cap, const std::vector<int>& p) {
  std::vector<int> a(p);
  a.resize(9, 0);
  const char* r = tiparm(cap, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  return r ? r : "(null)";
}

std::string Ours(const char* cap, const std::vector<int>& p, TerminfoStatics& statics) {
  std::vector<int> a(p);
  a.resize(9, 0);
  return ExpandParams(cap, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}, &statics);
}

TEST_F(SystemDatabase, EveryParameterisedStringExpandsAsTheSystemLibraryExpandsIt) {
  bool expanded = false;
  for (const Entry& e : *entries_) {
    SCOPED_TRACE(e.folder + " " + e.name);
    TerminfoStatics statics;  // the library keeps them from call to call, for each terminal
    if (!LoadSystem(e)) {
      FreeSystem();
      continue;
    }
    for (const ParamCase& c : ParamCases()) {
      const char* cap = tigetstr(c.cap);
      if (!cap || cap == reinterpret_cast<char*>(-1)) continue;
      const std::string_view text(cap);
      // String parameters (%s, %l) are none of ours: tiparm would take our numbers for pointers.
      if (text.find("%s") != std::string_view::npos || text.find("%l") != std::string_view::npos) continue;
      for (const auto& p : c.params) {
        EXPECT_EQ(Ours(cap, p, statics), Tiparm(cap, p)) << c.cap << "=" << cap;
        expanded = true;
      }
    }
    FreeSystem();
    if (HasFailure()) return;
  }
  EXPECT_TRUE(expanded);
}

// The corners of the language no common entry reaches: formats, arithmetic at its edges, the
// stack run dry, ill-formed and cut-off strings.
TEST_F(SystemDatabase, TheLanguagesCornersExpandAsTheSystemLibraryExpandsThem) {
  const Entry* xterm = nullptr;
  for (const Entry& e : *entries_)
    if (e.name == "xterm") xterm = &e;
  ASSERT_NE(xterm, nullptr);
  ASSERT_TRUE(LoadSystem(*xterm));  // the library's expansion state belongs to a terminal
  const std::vector<std::vector<int>> params = {{0, 0}, {7, 300}, {-12, 5}, {255, -1}, {2147483647, 1},
                                                {-2147483647 - 1, 2}, {65, 0}};  // INT_MIN / -1 kills the library (SIGFPE)
  const char* caps[] = {
      "%p1%d|%p2%d", "%p1%o %p1%x %p1%X", "%p1%#o %p1%#x %p1%#X", "[%p1%5d][%p2%-5d]", "[%p1%:-5d][%p2%:+d]",
      "[%p1%05d][%p2%.3d][%p1%8.4x]", "[%p1% d]", "%p1%c%p2%c", "%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d",
      "%p1%p2%/%d %p1%p2%m%d", "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", "%p1%p2%=%d %p1%p2%<%d %p1%p2%>%d",
      "%p1%p2%A%d %p1%p2%O%d %p1%!%d %p1%~%d", "%{123}%d %'A'%d %{0}%{0}%/%d", "%i%p1%d;%p2%d %p1%d",
      "%?%p1%t[one]%e%p2%t[two]%e[none]%;", "%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;",
      "%?%p1%?%p2%t(a)%e(b)%;%t{x}%e{y}%;", "%p1%Pa%p2%Pb%ga%gb%+%d", "%p1%PZ%gZ%d", "%d%d%+%d",
      "%", "%p", "%{12", "%'", "%'x", "%?%p1%t", "%?%p1%tA%e", "%p1%?%t%e%;%;%;%d", "%z%p1%d", "%p0%p1%d",
      "%gq%d", "%P?%d", "%10000d", "100%%", "%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%p1%p2%d",
  };
  for (const char* cap : caps) {
    for (const auto& p : params) {
      TerminfoStatics statics;
      EXPECT_EQ(Ours(cap, p, statics), Tiparm(cap, p)) << cap << " with " << p[0] << ", " << p[1];
    }
  }
  FreeSystem();
}

}  // namespace
}  // namespace hs
