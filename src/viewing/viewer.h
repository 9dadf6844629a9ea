#pragma once
// The full-screen viewer of the usage log and the help file.
#include <string>

#include "records/statistics.h"
#include "app/services.h"
#include "toolkit/toolkit.h"

namespace hs {

// What one view request shows.
struct ViewedText {
  std::string name;  // hdsweep.log or hdsweep.hlp
  std::string text;  // the file's lines, each followed by CR LF
  Statistics stats;  // for the block that follows the log
  int drive_count = 1;
};

// The form `Viewer`: shows the text, with the statistics block after the log.
class Viewer : public Form {
 public:
  Viewer(Services& s, ViewedText viewed);

 protected:
  void Load() override;
  void Resized() override;

 private:
  Services& s_;
  const ViewedText viewed_;
};

// The statistics block that follows the log; today is the long date text of the load.
std::string StatisticsBlock(const Statistics& stats, int drive_count, const std::string& today);

// Shows the viewer modally; returns once it has been closed.
void ShowViewer(Services& s, ViewedText viewed);

}  // namespace hs
