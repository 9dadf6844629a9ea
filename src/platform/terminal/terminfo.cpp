#include "platform/terminal/terminfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace hs {
namespace {

// The standard capabilities, in the compiled format's order, each name ended by a NUL.
constexpr char kBooleans[] =
  "bw\0am\0xsb\0xhp\0xenl\0eo\0gn\0hc\0km\0hs\0in\0da\0db\0mir\0msgr\0os\0eslok\0xt\0hz\0ul\0xon\0"
  "nxon\0mc5i\0chts\0nrrmc\0npc\0ndscr\0ccc\0bce\0hls\0xhpa\0crxm\0daisy\0xvpa\0sam\0cpix\0lpix\0"
  "OTbs\0OTns\0OTnc\0OTMT\0OTNL\0OTpt\0OTxr\0";
constexpr char kNumbers[] =
  "cols\0it\0lines\0lm\0xmc\0pb\0vt\0wsl\0nlab\0lh\0lw\0ma\0wnum\0colors\0pairs\0ncv\0bufsz\0"
  "spinv\0spinh\0maddr\0mjump\0mcs\0mls\0npins\0orc\0orl\0orhi\0orvi\0cps\0widcs\0btns\0bitwin\0"
  "bitype\0OTug\0OTdC\0OTdN\0OTdB\0OTdT\0OTkn\0";
constexpr char kStrings[] =
  "cbt\0bel\0cr\0csr\0tbc\0clear\0el\0ed\0hpa\0cmdch\0cup\0cud1\0home\0civis\0cub1\0mrcup\0cnorm\0"
  "cuf1\0ll\0cuu1\0cvvis\0dch1\0dl1\0dsl\0hd\0smacs\0blink\0bold\0smcup\0smdc\0dim\0smir\0invis\0"
  "prot\0rev\0smso\0smul\0ech\0rmacs\0sgr0\0rmcup\0rmdc\0rmir\0rmso\0rmul\0flash\0ff\0fsl\0is1\0"
  "is2\0is3\0if\0ich1\0il1\0ip\0kbs\0ktbc\0kclr\0kctab\0kdch1\0kdl1\0kcud1\0krmir\0kel\0ked\0kf0\0"
  "kf1\0kf10\0kf2\0kf3\0kf4\0kf5\0kf6\0kf7\0kf8\0kf9\0khome\0kich1\0kil1\0kcub1\0kll\0knp\0kpp\0"
  "kcuf1\0kind\0kri\0khts\0kcuu1\0rmkx\0smkx\0lf0\0lf1\0lf10\0lf2\0lf3\0lf4\0lf5\0lf6\0lf7\0lf8\0"
  "lf9\0rmm\0smm\0nel\0pad\0dch\0dl\0cud\0ich\0indn\0il\0cub\0cuf\0rin\0cuu\0pfkey\0pfloc\0pfx\0"
  "mc0\0mc4\0mc5\0rep\0rs1\0rs2\0rs3\0rf\0rc\0vpa\0sc\0ind\0ri\0sgr\0hts\0wind\0ht\0tsl\0uc\0hu\0"
  "iprog\0ka1\0ka3\0kb2\0kc1\0kc3\0mc5p\0rmp\0acsc\0pln\0kcbt\0smxon\0rmxon\0smam\0rmam\0xonc\0"
  "xoffc\0enacs\0smln\0rmln\0kbeg\0kcan\0kclo\0kcmd\0kcpy\0kcrt\0kend\0kent\0kext\0kfnd\0khlp\0"
  "kmrk\0kmsg\0kmov\0knxt\0kopn\0kopt\0kprv\0kprt\0krdo\0kref\0krfr\0krpl\0krst\0kres\0ksav\0"
  "kspd\0kund\0kBEG\0kCAN\0kCMD\0kCPY\0kCRT\0kDC\0kDL\0kslt\0kEND\0kEOL\0kEXT\0kFND\0kHLP\0kHOM\0"
  "kIC\0kLFT\0kMSG\0kMOV\0kNXT\0kOPT\0kPRV\0kPRT\0kRDO\0kRPL\0kRIT\0kRES\0kSAV\0kSPD\0kUND\0rfi\0"
  "kf11\0kf12\0kf13\0kf14\0kf15\0kf16\0kf17\0kf18\0kf19\0kf20\0kf21\0kf22\0kf23\0kf24\0kf25\0"
  "kf26\0kf27\0kf28\0kf29\0kf30\0kf31\0kf32\0kf33\0kf34\0kf35\0kf36\0kf37\0kf38\0kf39\0kf40\0"
  "kf41\0kf42\0kf43\0kf44\0kf45\0kf46\0kf47\0kf48\0kf49\0kf50\0kf51\0kf52\0kf53\0kf54\0kf55\0"
  "kf56\0kf57\0kf58\0kf59\0kf60\0kf61\0kf62\0kf63\0el1\0mgc\0smgl\0smgr\0fln\0sclk\0dclk\0rmclk\0"
  "cwin\0wingo\0hup\0dial\0qdial\0tone\0pulse\0hook\0pause\0wait\0u0\0u1\0u2\0u3\0u4\0u5\0u6\0u7\0"
  "u8\0u9\0op\0oc\0initc\0initp\0scp\0setf\0setb\0cpi\0lpi\0chr\0cvr\0defc\0swidm\0sdrfq\0sitm\0"
  "slm\0smicm\0snlq\0snrmq\0sshm\0ssubm\0ssupm\0sum\0rwidm\0ritm\0rlm\0rmicm\0rshm\0rsubm\0rsupm\0"
  "rum\0mhpa\0mcud1\0mcub1\0mcuf1\0mvpa\0mcuu1\0porder\0mcud\0mcub\0mcuf\0mcuu\0scs\0smgb\0smgbp\0"
  "smglp\0smgrp\0smgt\0smgtp\0sbim\0scsd\0rbim\0rcsd\0subcs\0supcs\0docr\0zerom\0csnm\0kmous\0"
  "minfo\0reqmp\0getm\0setaf\0setab\0pfxl\0devt\0csin\0s0ds\0s1ds\0s2ds\0s3ds\0smglr\0smgtb\0"
  "birep\0binel\0bicr\0colornm\0defbi\0endbi\0setcolor\0slines\0dispc\0smpch\0rmpch\0smsc\0rmsc\0"
  "pctrm\0scesc\0scesa\0ehhlm\0elhlm\0elohlm\0erhlm\0ethlm\0evhlm\0sgr1\0slength\0OTi2\0OTrs\0"
  "OTnl\0OTbc\0OTko\0OTma\0OTG2\0OTG3\0OTG1\0OTG4\0OTGR\0OTGL\0OTGU\0OTGD\0OTGH\0OTGV\0OTGC\0"
  "meml\0memu\0box1\0";

// Where each name of a table above starts and how long it is, worked out once at compile time:
// a lookup compares lengths first and never measures a name again. Offsets, not pointers, so
// the loader has nothing to relocate in it.
struct NameAt {
  std::uint16_t at, size;
};

template <std::size_t N>
constexpr std::size_t CountNames(const char (&table)[N]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) n += table[i] == '\0';
  return n;
}

template <std::size_t Count, std::size_t N>
constexpr std::array<NameAt, Count> Names(const char (&table)[N]) {
  static_assert(N <= 0xFFFF, "offsets are 16 bits");
  std::array<NameAt, Count> out{};
  std::size_t at = 0;
  for (NameAt& name : out) {
    std::size_t size = 0;
    while (table[at + size] != '\0') ++size;
    name = {static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(size)};
    at += size + 1;
  }
  return out;
}

constexpr auto kBooleanNames = Names<CountNames(kBooleans)>(kBooleans);
constexpr auto kNumberNames = Names<CountNames(kNumbers)>(kNumbers);
constexpr auto kStringNames = Names<CountNames(kStrings)>(kStrings);

// A table's indices in the order of their names, sorted at compile time: setting a terminal up
// looks up some forty names, and a scan of the four hundred string names for each cost nearly
// as much as parsing the entry.
template <std::size_t N, std::size_t Count>
constexpr std::array<std::uint16_t, Count> Sorted(const char (&table)[N], const std::array<NameAt, Count>& names) {
  std::array<std::uint16_t, Count> order{};
  for (std::size_t i = 0; i < Count; ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
    const std::string_view x(table + names[a].at, names[a].size), y(table + names[b].at, names[b].size);
    return x != y ? x < y : a < b;  // the first of equal names, as a scan finds it
  });
  return order;
}

constexpr auto kBooleanOrder = Sorted(kBooleans, kBooleanNames);
constexpr auto kNumberOrder = Sorted(kNumbers, kNumberNames);
constexpr auto kStringOrder = Sorted(kStrings, kStringNames);

// The index of `name` in `table`, whose names are `names` in the order `order`, or -1.
template <std::size_t N, std::size_t Count>
int IndexOf(const char (&table)[N], const std::array<NameAt, Count>& names, const std::array<std::uint16_t, Count>& order,
            std::string_view name) {
  auto at = [&](std::uint16_t i) { return std::string_view(table + names[i].at, names[i].size); };
  const auto it = std::lower_bound(order.begin(), order.end(), name,
                                   [&](std::uint16_t i, std::string_view n) { return at(i) < n; });
  return it != order.end() && at(*it) == name ? static_cast<int>(*it) : -1;
}

// A little-endian reader that never reads past its end: a read beyond it fails the reader.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  std::size_t left() const { return data_.size() - at_; }
  // Whether `n` more bytes are there; when not, the reader fails.
  bool Need(std::size_t n) {
    if (!ok_ || n > left()) ok_ = false;
    return ok_;
  }
  void Skip(std::size_t n) {
    if (Need(n)) at_ += n;
  }
  int U8() {
    if (!Need(1)) return 0;
    return static_cast<unsigned char>(data_[at_++]);
  }
  int S16() {
    if (!Need(2)) return 0;
    const int v = U8() | U8() << 8;
    return v >= 0x8000 ? v - 0x10000 : v;
  }
  std::int32_t S32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  void AlignEven() {
    if (at_ % 2 && left() > 0) ++at_;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// A count from the header: -1 means none; anything else negative, or beyond what the format
// allows, is a broken file.
bool Count(int v, int most, std::size_t& out) {
  if (v == -1) v = 0;
  if (v < 0 || v > most) return false;
  out = static_cast<std::size_t>(v);
  return true;
}

// Booleans as ncurses reads them: set only when the byte is 1.
void ReadBooleans(Bytes& in, std::size_t count, std::vector<std::int8_t>& out) {
  out.resize(count);
  for (auto& b : out) b = in.U8() == 1 ? 1 : 0;
}

void ReadNumbers(Bytes& in, std::size_t count, bool wide, std::vector<int>& out) {
  out.resize(count);
  for (auto& n : out) {
    const int v = wide ? in.S32() : in.S16();
    n = v < 0 ? (v == -2 ? -2 : -1) : v;  // -2 cancelled; any other negative is no value
  }
}

void ReadOffsets(Bytes& in, std::size_t count, std::vector<std::int32_t>& out) {
  out.resize(count);
  for (auto& o : out) o = in.S16();
}

// Offsets into a string table of `size` bytes at `base` in the file, made absolute; one that
// points outside it, or at a string that does not end inside it, is absent.
void Locate(const std::string& file, std::size_t base, std::size_t size, std::vector<std::int32_t>& offsets) {
  for (auto& o : offsets) {
    if (o < 0) {
      o = o == -2 ? -2 : -1;
      continue;
    }
    const auto rel = static_cast<std::size_t>(o);
    if (rel >= size || !std::memchr(file.data() + base + rel, '\0', size - rel)) {
      o = -1;
      continue;
    }
    o = static_cast<std::int32_t>(base + rel);
  }
}

}  // namespace

std::optional<Terminfo> Terminfo::Parse(std::string_view file) {
  if (file.size() > kMaxFileSize) return std::nullopt;
  Terminfo t;
  t.file_.assign(file.data(), file.size());
  Bytes in(t.file_);
  const int magic = in.S16();
  if (!in.ok() || (magic != 0432 && magic != 01036)) return std::nullopt;
  const bool wide = magic == 01036;
  std::size_t names = 0, bools = 0, nums = 0, strs = 0, table = 0;
  constexpr int kMost = static_cast<int>(kMaxFileSize);
  if (!Count(in.S16(), kMost, names) || names == 0 || !Count(in.S16(), kMost, bools) ||
      !Count(in.S16(), kMost, nums) || !Count(in.S16(), kMost, strs) || !Count(in.S16(), kMost, table) ||
      !in.Need(names))
    return std::nullopt;
  // The names end inside their section, whatever the file says.
  t.file_[kNamesAt + names - 1] = '\0';
  in.Skip(names);
  ReadBooleans(in, bools, t.bools_);
  if ((names + bools) % 2) in.Skip(1);
  ReadNumbers(in, nums, wide, t.nums_);
  ReadOffsets(in, strs, t.strs_);
  const std::size_t table_at = in.at();
  if (!in.Need(table)) return std::nullopt;
  in.Skip(table);
  Locate(t.file_, table_at, table, t.strs_);
  if (!in.ok()) return std::nullopt;

  // The extended capabilities, when the file goes on: a header of five counts, the values, the
  // strings' offsets and the names' offsets, then one table of the strings followed by the names.
  in.AlignEven();
  if (in.left() < 10) return t;
  std::size_t ebools = 0, enums = 0, estrs = 0, eitems = 0, etable = 0;
  if (!Count(in.S16(), kMost, ebools) || !Count(in.S16(), kMost, enums) || !Count(in.S16(), kMost, estrs) ||
      !Count(in.S16(), kMost, eitems) || !Count(in.S16(), kMost, etable))
    return std::nullopt;
  (void)eitems;  // the offsets' count follows from the three counts above
  ReadBooleans(in, ebools, t.ext_bools_);
  if (ebools % 2) in.Skip(1);
  ReadNumbers(in, enums, wide, t.ext_nums_);
  ReadOffsets(in, estrs, t.ext_strs_);
  ReadOffsets(in, ebools + enums + estrs, t.ext_names_);
  const std::size_t etable_at = in.at();
  if (!in.Need(etable)) return std::nullopt;
  // The names start after the values, which take their lengths and a NUL each.
  std::vector<std::int32_t> values = t.ext_strs_;
  Locate(t.file_, etable_at, etable, values);
  std::size_t names_at = 0;
  for (std::int32_t v : values)
    if (v >= 0) names_at += std::strlen(t.file_.c_str() + v) + 1;
  if (names_at > etable) return std::nullopt;
  t.ext_strs_ = std::move(values);
  Locate(t.file_, etable_at + names_at, etable - names_at, t.ext_names_);
  for (std::int32_t n : t.ext_names_)
    if (n < 0) return std::nullopt;  // a capability without a name cannot be asked for
  return t;
}

std::vector<std::string_view> Terminfo::ExtendedNames() const {
  std::vector<std::string_view> out;
  out.reserve(ext_names_.size());
  for (std::int32_t n : ext_names_) out.push_back(At(n));
  return out;
}

int Terminfo::Flag(std::string_view name) const {
  const int i = IndexOf(kBooleans, kBooleanNames, kBooleanOrder, name);
  if (i >= 0) return static_cast<std::size_t>(i) < bools_.size() ? bools_[static_cast<std::size_t>(i)] : 0;
  for (std::size_t e = 0; e < ext_bools_.size(); ++e)
    if (At(ext_names_[e]) == name) return ext_bools_[e];
  return -1;
}

int Terminfo::Number(std::string_view name) const {
  const int i = IndexOf(kNumbers, kNumberNames, kNumberOrder, name);
  auto value = [](int v) { return v < 0 ? -1 : v; };
  if (i >= 0) return static_cast<std::size_t>(i) < nums_.size() ? value(nums_[static_cast<std::size_t>(i)]) : -1;
  for (std::size_t e = 0; e < ext_nums_.size(); ++e)
    if (At(ext_names_[ext_bools_.size() + e]) == name) return value(ext_nums_[e]);
  return -2;
}

std::optional<std::string_view> Terminfo::String(std::string_view name, bool* is_string) const {
  if (is_string) *is_string = true;
  const int i = IndexOf(kStrings, kStringNames, kStringOrder, name);
  if (i >= 0) {
    if (static_cast<std::size_t>(i) >= strs_.size()) return std::nullopt;
    return Value(strs_[static_cast<std::size_t>(i)]);
  }
  const std::size_t first = ext_bools_.size() + ext_nums_.size();
  for (std::size_t e = 0; e < ext_strs_.size(); ++e)
    if (At(ext_names_[first + e]) == name) return Value(ext_strs_[e]);
  if (is_string) *is_string = false;
  return std::nullopt;
}

}  // namespace hs
