#pragma once
// A fresh folder for one test, removed with everything in it, and whole-file helpers for
// setting up and checking what lands there.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hs::support {

// Replaces the file with exactly these bytes; false when they did not all get written.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// The whole file, or nothing when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The names in a folder, so a test can show no temporary file was left behind.
inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The names in a folder apart from the recording lock file, which holds no data and stays once
// made, so a test can show that nothing else was written.
inline std::set<std::string> DataEntries(const std::string& dir) {
  std::set<std::string> out = Entries(dir);
  out.erase("hdsweep.lck");
  return out;
}

class TempDir {
 public:
  // The prefix names the test that made the folder, should one ever be left behind.
  explicit TempDir(const std::string& prefix = "hs_", const std::string& parent = "/tmp") {
    std::string tmpl = parent + "/" + prefix + "XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  bool Write(const std::string& name, const std::string& bytes) const { return WriteFile(*this / name, bytes); }
  std::string Read(const std::string& name) const { return ReadFile(*this / name); }
  std::set<std::string> Entries() const { return support::Entries(path_); }

 private:
  std::string path_;
};

}  // namespace hs::support
