#pragma once
// Module VIEWER: the full-screen viewer of the usage log and the help file.
#include "records/program.h"
#include "toolkit/toolkit.h"

namespace hs {

// The form `Viewer`: shows ViewText, with the statistics block after the log.
class Viewer : public Form {
 public:
  explicit Viewer(Program& p);

 protected:
  void Load() override;

 private:
  Program& p_;
};

// The statistics block that follows the log; today is the long date text of the load.
std::string StatisticsBlock(const SharedValues& v, const std::string& today);

// Shows the viewer modally; returns once it has been closed.
void ShowViewer(Program& p);

}  // namespace hs
