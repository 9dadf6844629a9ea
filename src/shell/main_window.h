#pragma once
#include "records/statistics.h"
#include "app/services.h"

namespace hs {

// The main window: drive buttons and menu, statistics, View Log, Help, About and Exit. Shown
// without waiting; the event loop then runs until Exit unloads it.
class MainWindow : public Form {
 public:
  explicit MainWindow(Services& s);
  // True once Exit has ended the window, so the program knows to clear the screen on its way out.
  bool exited() const { return exited_; }

 protected:
  void Load() override;

 private:
  // Fills the statistics labels from the tally's statistics shown and today's date.
  void ShowStatistics();
  void Exit();
  void CleanDrive(int d);
  void View(const std::string& name);
  Services& s_;
  Tally tally_;
  int drive_count_ = 1;
  bool exited_ = false;
};

}  // namespace hs
