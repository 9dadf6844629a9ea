#pragma once
// What every part of the emulated-PC test shares: the checks it counts, and small helpers.
#include <cstdio>
#include <string>

namespace hs::qemu {

constexpr double kTick = 65536.0 / 1193182.0;  // s
constexpr const char* kKeyLine = "Press F1 for Help / F2 for Log / F10 to Quit";

inline int g_passed = 0;
inline int g_failed = 0;

inline bool Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  (ok ? g_passed : g_failed)++;
  return ok;
}

inline bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

inline std::string Fmt(const char* f, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// ---- cases ----

}  // namespace hs::qemu
