#pragma once
#include <memory>

#include "records/statistics.h"
#include "app/services.h"

namespace hs {

// The main window: drive buttons and menu, statistics, View Log, Help, About and Exit.
class MainWindow {
 public:
  explicit MainWindow(Services& s);
  ~MainWindow();
  // Shown without waiting; the event loop then runs until Exit unloads it.
  void Show();
  Form& form();
  // Fills the statistics labels from the statistics shown and today's date.
  void ShowStatistics();
  const Statistics& statistics() const { return stats_; }
  int drive_count() const { return drive_count_; }
  // True once Exit has ended the window, so the program knows to clear the screen on its way out.
  bool exited() const { return exited_; }

 private:
  void Load();
  void Exit();
  void CleanDrive(int d);
  void View(const std::string& name);
  Services& s_;
  std::unique_ptr<Form> form_;
  Statistics stats_;
  Statistics recorded_;  // what of stats_ is in the file, as far as this copy knows
  int drive_count_ = 1;
  bool exited_ = false;
};

}  // namespace hs
