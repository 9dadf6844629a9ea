#pragma once
#include <memory>

#include "records/program.h"

namespace hs {

// The main window: drive buttons and menu, statistics, View Log, Help, About and Exit.
class MainWindow {
 public:
  explicit MainWindow(Program& p);
  ~MainWindow();
  // Shown without waiting; the event loop then runs until Exit unloads it.
  void Show();
  Form& form();
  // Fills the statistics labels from the shared values and today's date.
  void ShowStatistics();
  // True once Exit has ended the window, so the program knows to clear the screen on its way out.
  bool exited() const { return exited_; }

 private:
  void Load();
  void Exit();
  void CleanDrive(int d);
  void View(const std::string& name);
  Program& p_;
  std::unique_ptr<Form> form_;
  bool exited_ = false;
};

}  // namespace hs
