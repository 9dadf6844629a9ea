// The terminfo reader on files the database should never hold, and its search of the database.
#include "platform/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/system/linux_syscalls.h"
#include "platform/terminal/terminfo_params.h"
#include "testing/strict_syscalls.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// A compiled entry built byte by byte: names, booleans, numbers and strings of the standard
// part (by index), then optionally an extended part.
struct EntryBytes {
  // Chooses the magic number and the width of every number, in the standard and the extended part
  // alike; counts and string offsets stay 16 bits.
  bool wide = false;
  std::string names = "t|test";
  // The position in each vector is the capability's index, so a value's place decides which name
  // it answers to.
  std::vector<int> bools, nums;
  std::vector<std::string> strs;  // "" absent
  struct Ext {
    std::vector<std::pair<std::string, int>> bools, nums;
    std::vector<std::pair<std::string, std::string>> strs;
  };
  // When unset, Build stops after the string table, and the file's last byte is then the last
  // string's NUL.
  std::optional<Ext> ext;

  // Low byte first, and negatives in two's complement: -1 (absent) becomes FF FF and -2
  // (cancelled) becomes FE FF.
  static void Short(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
  }
  // The wide form adds the upper half after the lower. 70000 is 0x11170, so it is written 70 11 01
  // 00; a negative value gets FF FF as its upper half, so -1 stays -1 in 32 bits.
  void Number(std::string& out, int v) const {
    Short(out, v);
    if (wide) Short(out, v < 0 ? 0xFFFF : v >> 16);
  }
  // Writes a six-field header of 12 bytes, then names, booleans, padding, numbers, string offsets
  // and string table. The offsets are collected first because the header needs the table's final
  // size.
  std::string Build() const {
    std::string table;
    std::vector<int> offsets;
    for (const auto& s : strs) {
      // An offset counts from the start of the table. In Sample, bel takes two bytes with its NUL,
      // so bel is at 0 and cup at 2; the empty strings around them take no table space and get -1.
      offsets.push_back(s.empty() ? -1 : static_cast<int>(table.size()));
      if (!s.empty()) table += s + '\0';
    }
    std::string out;
    // In octal as the format gives them: 0432 is 0x11A, stored 1A 01, and 01036 is 0x21E, stored
    // 1E 02.
    Short(out, wide ? 01036 : 0432);
    Short(out, static_cast<int>(names.size() + 1));
    Short(out, static_cast<int>(bools.size()));
    Short(out, static_cast<int>(nums.size()));
    Short(out, static_cast<int>(strs.size()));
    Short(out, static_cast<int>(table.size()));
    out += names + '\0';
    for (int b : bools) out.push_back(static_cast<char>(b));
    // Numbers must start at an even offset. Sample has 12 header bytes, 7 of names and 2 booleans,
    // 21 in all, so one zero byte follows and the numbers begin at 22.
    if (out.size() % 2) out.push_back('\0');
    for (int n : nums) Number(out, n);
    for (int o : offsets) Short(out, o);
    out += table;
    if (!ext) return out;
    // The extended header must start at an even offset too, and an odd-sized string table would
    // leave it one byte off.
    if (out.size() % 2) out.push_back('\0');
    std::string values, names_table;
    std::vector<int> value_at, name_at;
    for (const auto& [n, v] : ext->strs) {
      value_at.push_back(static_cast<int>(values.size()));
      values += v + '\0';
    }
    // Name offsets count from the start of the names, not from the start of the values that
    // precede them in the same table. Names are added booleans first, then numbers, then strings,
    // the order in which the values are written, since position alone pairs a name with its value.
    auto name = [&](const std::string& n) {
      name_at.push_back(static_cast<int>(names_table.size()));
      names_table += n + '\0';
    };
    for (const auto& [n, v] : ext->bools) name(n);
    for (const auto& [n, v] : ext->nums) name(n);
    for (const auto& [n, v] : ext->strs) name(n);
    Short(out, static_cast<int>(ext->bools.size()));
    Short(out, static_cast<int>(ext->nums.size()));
    Short(out, static_cast<int>(ext->strs.size()));
    // This field counts every offset that follows: one for each string value and one for each
    // name. Sample has one string and three names, so it is 4.
    Short(out, static_cast<int>(value_at.size() + name_at.size()));
    Short(out, static_cast<int>(values.size() + names_table.size()));
    for (const auto& [n, v] : ext->bools) out.push_back(static_cast<char>(v));
    // The extended part starts at an even offset and its header is 10 bytes, so the count of
    // booleans alone decides whether a padding byte is needed.
    if (ext->bools.size() % 2) out.push_back('\0');
    for (const auto& [n, v] : ext->nums) Number(out, v);
    for (int o : value_at) Short(out, o);
    for (int o : name_at) Short(out, o);
    return out + values + names_table;
  }
};

// am (boolean 1), cols (number 0), bel and cup (strings 1 and 10), and RGB, U8 and XM.
EntryBytes Sample(bool wide) {
  EntryBytes e;
  e.wide = wide;
  e.bools = {0, 1};
  e.nums = {80};
  // Eleven slots make index 10 the last one; the nine left empty are written as absent.
  e.strs.resize(11);
  e.strs[1] = "\a";
  e.strs[10] = "\x1b[%i%p1%d;%p2%dH";
  e.ext = EntryBytes::Ext{{{"RGB", 1}}, {{"U8", 1}}, {{"XM", "\x1b[?1006;1000%?%p1%{1}%=%th%el%;"}}};
  return e;
}

TEST(TerminfoFileTest, BothFormatsReadWithTheirExtendedCapabilities) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit numbers" : "16-bit numbers");
    EntryBytes e = Sample(wide);
    // 70000 does not fit in 16 bits, so reading it back shows that both halves of the wide number
    // are used.
    if (wide) e.nums = {70000};
    const auto t = Terminfo::Parse(e.Build());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->names(), "t|test");
    EXPECT_EQ(t->Flag("am"), 1);
    EXPECT_EQ(t->Flag("bw"), 0);
    EXPECT_EQ(t->Flag("xenl"), 0);  // beyond the file's booleans: absent
    EXPECT_EQ(t->Flag("RGB"), 1);
    EXPECT_EQ(t->Flag("cup"), -1);
    EXPECT_EQ(t->Number("cols"), wide ? 70000 : 80);
    EXPECT_EQ(t->Number("U8"), 1);
    EXPECT_EQ(t->Number("lines"), -1);
    // -2 says the name belongs to a capability of another type, while -1 for lines says a number
    // the entry lacks. Flag differs: there a missing boolean gives 0, and -1 means no such
    // boolean.
    EXPECT_EQ(t->Number("am"), -2);
    EXPECT_EQ(t->Str("cup"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(t->Str("bel"), "\a");
    EXPECT_EQ(t->Str("XM"), "\x1b[?1006;1000%?%p1%{1}%=%th%el%;");
    // The flag starts out opposite to the answer expected, so a call that left it untouched would
    // fail. It separates a string capability the entry lacks, such as smcup, from a name that is
    // no string at all, such as cols or the unknown Zz.
    bool is_string = true;
    EXPECT_FALSE(t->String("cols", &is_string).has_value());
    EXPECT_FALSE(is_string);
    EXPECT_FALSE(t->String("smcup", &is_string).has_value());
    EXPECT_TRUE(is_string);
    EXPECT_FALSE(t->String("Zz", &is_string).has_value());
    EXPECT_FALSE(is_string);
  }
}

TEST(TerminfoFileTest, CancelledCapabilitiesAreAbsent) {
  EntryBytes e = Sample(false);
  e.bools = {0, 2};     // only 1 sets a boolean
  e.nums = {-2};        // cancelled
  std::string bytes = e.Build();
  // cup's offset (string 10) made -2, cancelled.
  const std::size_t offsets = 12 + e.names.size() + 1 + 2 + 2;
  bytes[offsets + 20] = '\xfe';
  bytes[offsets + 21] = '\xff';
  const auto t = Terminfo::Parse(bytes);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Flag("am"), 0);
  EXPECT_EQ(t->Number("cols"), -1);
  bool is_string = false;
  EXPECT_FALSE(t->String("cup", &is_string).has_value());
  EXPECT_TRUE(is_string);
  EXPECT_EQ(t->Str("bel"), "\a");
}

// Every cut of a well-formed file, and damage of every kind: no read outside the bytes given
// (the sanitizers' build sees one), and nothing but well-formed answers.
TEST(TerminfoFileTest, CutOrDamagedFilesAreRefusedOrReadWithinTheirBytes) {
  for (bool wide : {false, true}) {
    const std::string whole = Sample(wide).Build();
    for (std::size_t n = 0; n < whole.size(); ++n) {
      // Each cut is copied into a vector of exactly its length, so a read one byte past the end
      // leaves the allocation. A view into the whole string would hide that read, because the
      // bytes after the cut would still be there.
      const std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      const auto t = Terminfo::Parse(std::string_view(cut.data(), cut.size()));
      // Cut inside the standard part: refused. Cut inside the extended part: refused, or read
      // without it when not even its header is there.
      if (t) {
        EXPECT_EQ(t->Str("cup"), "\x1b[%i%p1%d;%p2%dH") << n;
        EXPECT_EQ(t->Flag("RGB"), -1) << n;
      }
    }
  }
  // The bytes overwrite as many at offset at, so the file keeps its length and only the named
  // field goes bad. Cases containing a zero byte give their length explicitly, since a plain
  // literal would end at the zero. As 16-bit values, 00 80 reads as -32768, FF 7F as 32767 and 00
  // 40 as 16384.
  struct Damage {
    const char* what;
    std::size_t at;
    std::string bytes;
    bool readable;
  };
  const std::size_t names_at = 12, strs_at = 12 + 7 + 2 + 2 + 2;  // "t|test\0", bools, pad, cols
  const std::vector<Damage> cases = {
      {"bad magic", 0, std::string("\x1a\x02", 2), false},
      {"negative names size", 2, std::string("\x00\x80", 2), false},
      {"names longer than the file", 2, "\xff\x7f", false},
      {"more booleans than the file holds", 4, std::string("\x00\x40", 2), false},
      {"string table longer than the file", 10, "\xff\x7f", false},
      {"names without their NUL", names_at + 6, "x", true},
      {"a string offset past the table", strs_at + 2, "\xff\x10", true},
      {"a string offset of -3", strs_at + 2, "\xfd\xff", true},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::string bytes = Sample(false).Build();
    bytes.replace(d.at, d.bytes.size(), d.bytes);
    const auto t = Terminfo::Parse(bytes);
    EXPECT_EQ(t.has_value(), d.readable);
    if (t) {
      // Either answer is accepted for bel, absent or intact; what fails is a string made of other
      // bytes.
      EXPECT_FALSE(t->String("bel").has_value() && t->Str("bel") != "\a");
    }
  }
  // The last string of the table without its NUL: absent, not read past.
  EntryBytes e = Sample(false);
  // Without the extended part the file ends with cup's own NUL, so overwriting the last byte
  // leaves cup with no end inside the table.
  e.ext.reset();
  std::string bytes = e.Build();
  bytes.back() = 'H';
  const auto t = Terminfo::Parse(bytes);
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->String("cup").has_value());
  // Bigger than either format allows.
  EXPECT_FALSE(Terminfo::Parse(Sample(true).Build() + std::string(Terminfo::kMaxFileSize, '\0')).has_value());
}

// The evaluator on strings a hostile entry could hold: bounded output, no trap.
TEST(TerminfoParamsTest, HostileStringsGiveBoundedOutput) {
  // The smallest int divided by -1 is 2147483648, one more than an int holds, and the processor
  // may trap on it. The expected result wraps back to the smallest int, and the remainder below is
  // 0.
  EXPECT_EQ(ExpandParams("%p1%p2%/%d", {-2147483647 - 1, -1}), "-2147483648");
  EXPECT_EQ(ExpandParams("%p1%p2%m%d", {-2147483647 - 1, -1}), "0");
  // 2147483647 times 2 is 4294967294, which is 2 short of 2^32 and so wraps to -2.
  EXPECT_EQ(ExpandParams("%p1%{2}%*%d", {2147483647}), "-2");
  // Each field asks for a width of almost a hundred million characters, so the width has to be
  // capped for the result to stay this short.
  EXPECT_LE(ExpandParams("%99999999d%99999999d", {1, 2}).size(), 20002u);
  EXPECT_EQ(ExpandParams("%?%?%?%t", {}), "");
  // The constant is too large for an int; the test asks only for some output and leaves the value
  // open.
  EXPECT_EQ(ExpandParams("%{99999999999999}%d", {}).empty(), false);
  TerminfoStatics statics;
  // Stores 42 in the static variable A for the next call to read. Without a statics object there
  // is nothing to carry over, and A reads as 0.
  ExpandParams("%p1%PA", {42}, &statics);
  EXPECT_EQ(ExpandParams("%gA%d", {}, &statics), "42");
  EXPECT_EQ(ExpandParams("%gA%d", {}), "0");
}

class TerminfoSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders;
    // whatever an earlier run left under the same id is removed first.
    root_ = fs::temp_directory_path() / ("hs-terminfo-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // An entry named `name` whose names line says `says`, under `folder` in its letter or hex folder.
  void Put(const std::string& folder, const std::string& name, const std::string& says, bool hex = false) {
    EntryBytes e = Sample(false);
    e.names = says;
    char sub[3];
    // Two hex digits and the NUL fill the three bytes: a name starting with h goes under 68
    // instead of h.
    std::snprintf(sub, sizeof sub, "%02x", static_cast<unsigned char>(name[0]));
    const fs::path dir = root_ / folder / (hex ? std::string(sub) : name.substr(0, 1));
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << e.Build();
  }
  // Gives the names line of the entry found, which is how the tests tell apart entries of the same
  // name in different folders. Each @ in the environment stands for the test's root and a slash,
  // so @env becomes the env folder under it. The expansion works on a copy of the map and relies
  // on the root path holding no @ itself.
  std::string Found(const std::string& name, std::map<std::string, std::string> env, Syscalls& sys = RealSyscalls()) {
    for (auto& [k, v] : env)
      for (std::size_t at; (at = v.find('@')) != std::string::npos;) v.replace(at, 1, root_.string() + "/");
    const auto r = FindTerminfo(sys, name, [&env](const char* var) -> const char* {
      auto it = env.find(var);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    return r.entry ? std::string(r.entry->names()) : r.descriptor_error ? "(no descriptors)" : "(none)";
  }
  fs::path root_;
};

TEST_F(TerminfoSearchTest, TheFirstFolderInNcursesOrderWins) {
  Put("env", "hs-a", "from TERMINFO");
  Put("home/.terminfo", "hs-a", "from HOME");
  Put("home/.terminfo", "hs-b", "from HOME");
  Put("dirs1", "hs-b", "from TERMINFO_DIRS 1");
  Put("dirs1", "hs-c", "from TERMINFO_DIRS 1", true);
  Put("dirs2", "hs-d", "from TERMINFO_DIRS 2");
  Put("env", "hs-bad", "broken");
  // 20 bytes keep the header, the 7 bytes of names and only one of the two booleans. The entry is
  // refused as cut short, and the search has to go on to dirs2 instead of stopping at the first
  // file of that name.
  fs::resize_file(root_ / "env/h/hs-bad", 20);
  Put("dirs2", "hs-bad", "the next good one");
  const std::map<std::string, std::string> all = {
      {"TERMINFO", "@env"}, {"HOME", "@home"}, {"TERMINFO_DIRS", "@dirs1::@dirs2"}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* found;
  };
  // Names that are not plain file names must find nothing. Joined to dirs1 and its letter folder,
  // ../env/h/hs-a would lead to the entry that really exists under env, so only a refusal of the
  // name itself gives (none).
  const std::vector<Case> cases = {
      {"hs-a", all, "from TERMINFO"},
      {"hs-b", all, "from HOME"},
      {"hs-b", {{"TERMINFO_DIRS", "@dirs1"}}, "from TERMINFO_DIRS 1"},
      {"hs-c", all, "from TERMINFO_DIRS 1"},  // under its hex folder
      {"hs-d", all, "from TERMINFO_DIRS 2"},  // after the system folders the empty element stood for
      {"hs-bad", all, "the next good one"},
      {"xterm", {{"TERMINFO_DIRS", "@dirs1:"}}, "xterm|"},  // the system's own, whatever its names
      {"hs-a", {}, "(none)"},
      {"../env/h/hs-a", {{"TERMINFO", "@dirs1"}}, "(none)"},
      {"", all, "(none)"},
      {"..", all, "(none)"},
  };
  for (const Case& c : cases) {
    const std::string found = Found(c.name, c.env);
    // Only the start is compared, because the rest of the system's xterm names line differs
    // between installations.
    EXPECT_EQ(found.substr(0, std::string(c.found).size()), c.found) << "TERM=" << c.name << ": " << found;
  }
}

TEST_F(TerminfoSearchTest, AFifoOrFolderInTheDatabaseIsPassedOver) {
  fs::create_directories(root_ / "env/h");
  // Opening a FIFO for reading normally blocks until a writer comes, so a search that treated it
  // as a plain file could hang here. The folder below takes the hex place, 68 for h, so neither
  // place under env holds a regular file.
  ASSERT_EQ(mkfifo((root_ / "env/h/hs-a").c_str(), 0600), 0);
  fs::create_directories(root_ / "env/68/hs-a");
  Put("home/.terminfo", "hs-a", "from HOME");
  EXPECT_EQ(Found("hs-a", {{"TERMINFO", "@env"}, {"HOME", "@home"}}), "from HOME");
}

// The entry is read whole and the limit still holds, whatever length the file claims and however
// short each read is: a claim too small must not cut the entry, one too large must not let a
// file past the limit through.
TEST_F(TerminfoSearchTest, AnEntryIsReadWholeWhateverItsStatedLength) {
  // Passes the calls to the real system but can misstate the size and shorten the reads. The other
  // fields of the stat result stay true, so the file still shows as a regular one.
  struct Claiming : StrictSyscalls {
    Claiming(off_t claim, std::size_t chunk) : claim(claim), chunk(chunk) {}
    int Open(const char* path, int flags, mode_t mode) override { return RealSyscalls().Open(path, flags, mode); }
    int Close(int fd) override { return RealSyscalls().Close(fd); }
    int FStat(int fd, struct stat* st) override {
      const int r = RealSyscalls().FStat(fd, st);
      if (r == 0 && claim >= 0) st->st_size = claim;
      return r;
    }
    long Read(int fd, void* buf, std::size_t count) override {
      // A short read is not the end of the file: with a chunk of 7 the reader has to keep asking
      // until it gets 0.
      return RealSyscalls().Read(fd, buf, count < chunk ? count : chunk);
    }
    off_t claim;  // -1: the file's true length
    std::size_t chunk;
  };
  Put("env", "hs-a", "from TERMINFO");
  Put("env", "hs-full", "at the limit");
  // Growing the file appends zero bytes, so the entry at its start stays whole. One file is
  // exactly at the limit and must be read; the other is one byte longer and must be refused.
  fs::resize_file(root_ / "env/h/hs-full", Terminfo::kMaxFileSize);
  Put("env", "hs-over", "one byte over");
  fs::resize_file(root_ / "env/h/hs-over", Terminfo::kMaxFileSize + 1);
  const auto size = static_cast<off_t>(fs::file_size(root_ / "env/h/hs-a"));
  const off_t limit = Terminfo::kMaxFileSize;
  struct Case {
    const char* name;
    off_t claim;
    std::size_t chunk;
    const char* found;
  };
  // The claims cover the true length, nothing, one byte, one byte short, a thousand too many, and
  // 2^40, far above the limit. What is found depends on the name alone, never on the claim or the
  // chunk.
  const std::vector<Case> cases = {
      {"hs-a", -1, 1 << 20, "from TERMINFO"},
      {"hs-a", 0, 1 << 20, "from TERMINFO"},
      {"hs-a", 1, 7, "from TERMINFO"},
      {"hs-a", size - 1, 1 << 20, "from TERMINFO"},
      {"hs-a", size + 1000, 3, "from TERMINFO"},
      {"hs-a", off_t{1} << 40, 1 << 20, "from TERMINFO"},
      {"hs-full", -1, 1 << 20, "at the limit"},
      {"hs-full", 0, 1000, "at the limit"},
      {"hs-over", -1, 1 << 20, "(none)"},
      {"hs-over", 0, 1 << 20, "(none)"},
      {"hs-over", limit - 1, 4096, "(none)"},
      {"hs-over", off_t{1} << 40, 1 << 20, "(none)"},
  };
  for (const Case& c : cases) {
    Claiming sys(c.claim, c.chunk);
    EXPECT_EQ(Found(c.name, {{"TERMINFO", "@env"}}, sys), c.found)
        << c.name << " claiming " << c.claim << " bytes, read " << c.chunk << " at a time";
  }
}

// Opens refused for want of descriptors: the search says so, where another refusal does not.
TEST_F(TerminfoSearchTest, NoDescriptorLeftIsToldApart) {
  // Open reports failure as a negative errno value, so the error is returned as it stands.
  struct Refusing : StrictSyscalls {
    explicit Refusing(int error) : error(error) {}
    int Open(const char*, int, mode_t) override { return error; }
    int error;
  };
  // EMFILE is the process's own limit and ENFILE the whole system's; both must give the same
  // answer. The environment is empty, so the refusals come from the folders searched by default.
  for (int error : {-EMFILE, -ENFILE}) {
    Refusing sys(error);
    EXPECT_EQ(Found("xterm", {}, sys), "(no descriptors)");
  }
  Refusing denied(-EACCES);
  EXPECT_EQ(Found("xterm", {}, denied), "(none)");
}

}  // namespace
}  // namespace hs
