// Two copies of the program working in one folder, as two terminals on one machine would.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

using namespace std::chrono_literals;

// Both copies read the statistics when they start; each then records a run of its own. The
// second recording adds its run to the first copy's instead of writing back what it read.
TEST_F(ProgramTest, TwoCopiesInOneFolderBothHaveTheirRunsCounted) {
  WriteFile(Path("hdsweep.ini"), StatisticsFile("July 4, 1995", 3, 5));
  LaunchMain({{"HDSWEEP_PORT_TRACE", Path("trace1")}});
  std::unique_ptr<PtyHarness> first = std::move(h_);
  LaunchMain({{"HDSWEEP_PORT_TRACE", Path("trace2")}});
  std::unique_ptr<PtyHarness> second = std::move(h_);

  h_ = std::move(first);
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "first copy"));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 4, 5));
  first = std::move(h_);

  h_ = std::move(second);
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "second copy"));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 5, 5));
  EXPECT_TRUE(h_->HasText("Drive A: cleaned 5 Times")) << "the second copy shows both runs";
  EXPECT_EQ(ReadFile(Path("hdsweep.log")),
            LogHeader() + LogEntry('A', today_, "first copy") + LogEntry('A', today_, "second copy"));
  ExitWithEsc();
  h_ = std::move(first);
  ExitWithEsc();
  // No temporary file of either copy is left behind.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.path().extension() == ".$$$";
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace hs::e2e
