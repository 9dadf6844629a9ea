/*
 * Gives each test its own temporary folder with file services over it, and helpers that write raw
 * bytes and read lines back.
 */
#pragma once
// A folder of files for one test, with the services over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files/posix_files.h"
#include "support/temp_dir.h"

namespace hs {

inline void WriteRaw(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(support::WriteFile(path, bytes)) << path;
}

inline std::vector<std::string> ReadAllLines(TextFile& file) {
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  return lines;
}

class FilesTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  // Must stay declared after dir_, whose path it is built from; members are destroyed in reverse
  // order, so the folder outlives the services.
  PosixFileServices files_{dir_.path()};

  std::unique_ptr<TextFile> OpenWith(const std::string& bytes) {
    WriteRaw(dir_ / "IN.TXT", bytes);
    return files_.Open("IN.TXT", OpenMode::kInput);
  }
};

}  // namespace hs
