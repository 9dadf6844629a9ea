#pragma once
// A statistics file's old and new contents, and the file services over a folder whose every
// data-safety system call is logged and can be made to fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files/posix_files.h"
#include "scripted_file_syscalls.h"
#include "support/temp_dir.h"

namespace hs {

inline const std::string kOld = "[Headsweep v1.0]\r\nJuly 4, 1995\r\n3\r\n5\r\n";
inline const std::vector<std::string> kNew = {"[Headsweep v1.0]", "December 23, 2026", "4", "5"};
inline const std::string kNewBytes = "[Headsweep v1.0]\r\nDecember 23, 2026\r\n4\r\n5\r\n";

class ReplaceTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  ScriptedFileSyscalls sys_;
  PosixFileServices files_{dir_.path(), sys_};
  std::string Folder() const { return std::filesystem::path(dir_.path()).filename().string(); }

  // The seam's log with the temporary file's random name as <temp>; false if it is not 8.3.
  std::vector<std::string> Steps() const {
    static const std::regex temp("HS[0-9A-Z]{6}\\.\\$\\$\\$");
    std::vector<std::string> out;
    for (const std::string& s : sys_.log()) out.push_back(std::regex_replace(s, temp, "<temp>"));
    return out;
  }
};

}  // namespace hs
