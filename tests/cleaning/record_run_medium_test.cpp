#include "cleaning/recording_fixture.h"

namespace hs::recording_test {
namespace {

// ---------------------------------------------------------------------------------------------
// A real full disk and a real write-protected medium, inside a private mount namespace.

void CheckOnASmallMedium(const std::string& dir) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
    SkipFromChild(std::string("cannot mount tmpfs: ") + std::strerror(errno));
  }
  Program1 m(dir);
  m.Record();
  const std::string ini = ReadFile(dir + "/hdsweep.ini");
  const std::string log = ReadFile(dir + "/hdsweep.log");
  ASSERT_EQ(log, kHeader + kLineA);
  auto whole = [&](const std::set<std::string>& entries) {
    EXPECT_EQ(ReadFile(dir + "/hdsweep.ini"), ini);
    EXPECT_EQ(ReadFile(dir + "/hdsweep.log"), log);
    EXPECT_EQ(DataEntries(dir), entries) << "no temporary file is left behind";
  };

  // Full: the free-space check refuses before anything is touched.
  support::FillMedium(dir + "/FILL.DAT");
  std::int32_t free_space = m.disk.FreeSpace();
  ASSERT_LT(free_space, 400);
  m.clock.today = {1995, 7, 6};
  m.Answer(Expected(61, free_space), key::kEnter, m.display.bells);
  m.Record();
  EXPECT_EQ(m.stats.last_run_date, "July 5, 1995");
  whole({"FILL.DAT", "hdsweep.ini", "hdsweep.log"});

  // Full, but the measurement said otherwise: the write itself finds the disk full.
  m.files.SetFreeSpace(100000);
  m.Answer(Expected(61, 100000), key::kEnter, m.display.bells);
  m.Record();
  whole({"FILL.DAT", "hdsweep.ini", "hdsweep.log"});
  m.files.SetFreeSpace(std::nullopt);
  ASSERT_EQ(::unlink((dir + "/FILL.DAT").c_str()), 0);

  // Write-protected: Cancel keeps the files whole; Retry after the protection is removed completes.
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
  m.Answer(Expected(70, m.disk.FreeSpace()), key::kEscape, m.display.bells);
  m.Record();
  whole({"hdsweep.ini", "hdsweep.log"});

  std::int32_t before = m.disk.FreeSpace();
  m.display.Then([&] {
    EXPECT_EQ(TopWindow(m.tk), Expected(70, before));
    EXPECT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, "size=64k"), 0) << std::strerror(errno);
  });
  m.display.Key(key::kEnter);
  m.Record();
  EXPECT_TRUE(m.display.ScriptDone());
  EXPECT_EQ(ReadFile(dir + "/hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 6, 1995\r\n1\r\n0\r\n");
  EXPECT_EQ(ReadFile(dir + "/hdsweep.log"), log + " A:    July 6, 1995         Routine Maintenance\r\n");
  EXPECT_EQ(m.files.open_files(), 0);
  ::umount2(dir.c_str(), MNT_DETACH);
}

TEST(RecordRunMediumTest, FullAndWriteProtectedMedium) {
  support::MountRun run = support::InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  if (run.dir) CheckOnASmallMedium(*run.dir);
}

}  // namespace
}  // namespace hs::recording_test
