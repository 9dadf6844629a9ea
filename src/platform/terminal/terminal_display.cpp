#include "platform/terminal/terminal_display.h"

#include <termios.h>

#include <cstdlib>
#include <utility>

#include "platform/system/signals.h"

namespace hs {

TerminalDisplay::TerminalDisplay() : TerminalDisplay(Options{}) {}

TerminalDisplay::TerminalDisplay(const Options& options) : handle_signals_(options.handle_signals) {
  Syscalls& sys = *options.sys;
  auto env = [&options](const char* name) { return options.getenv ? options.getenv(name) : std::getenv(name); };
  TerminalInput::Options in;
  in.fd = options.in_fd;
  in.sys = &sys;
  in.clock = options.clock ? options.clock : &system_clock_;
  in.esc_delay = InputDecoder::EscDelay(env("ESCDELAY"));
  if (handle_signals_) {
    // Before the tty is changed: this is what a crash puts back.
    SaveTerminalMode(sys.IsTerminal(options.in_fd) ? options.in_fd : options.out_fd);
    termios t{};
    if (sys.GetTerminalMode(options.in_fd, &t) == 0) {
      if (t.c_cc[VINTR] != _POSIX_VDISABLE) in.intr_char = t.c_cc[VINTR];
      if (t.c_cc[VSUSP] != _POSIX_VDISABLE) in.susp_char = t.c_cc[VSUSP];
    }
  }
  TerminalOutput::Options out;
  out.in_fd = options.in_fd;
  out.out_fd = options.out_fd;
  out.term = options.term;
  out.utf8 = options.utf8;
  out.getenv = options.getenv;
  out.sys = &sys;
  output_ = std::make_unique<TerminalOutput>(out);
  if (handle_signals_) {
    // Once the terminal is set up, so a signal before then ends the process as it would anyway.
    SetTerminalExitSequence(output_->exit_sequence());
    InstallSignalHandlers();
    in.wake_fd = SignalWakeFd();
  }
  input_ = std::make_unique<TerminalInput>(in, static_cast<TerminalInput::Host&>(*this));
}

TerminalDisplay::~TerminalDisplay() { Shutdown(); }

void TerminalDisplay::Shutdown() {
  if (!output_->active()) return;
  output_->Shutdown();
  if (handle_signals_) SetTerminalExitSequence({});
}

void TerminalDisplay::Present(const Grid& grid, std::optional<CursorPos> cursor) {
  if (!output_->active()) return;
  HandleTerminalSignals(true);
  output_->Present(grid, cursor);
}

InputEvent TerminalDisplay::Wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!output_->active()) return InputEvent::Of(InputEvent::Type::kEnd);
  return input_->Wait(timeout);
}

bool TerminalDisplay::Hold(std::chrono::milliseconds timeout) {
  if (!output_->active()) return false;
  input_->Hold(timeout);
  return true;
}

void TerminalDisplay::HandleTerminalSignals(bool stops) {
  if (!handle_signals_) return;
  DrainSignalWake();  // first, so a signal landing after it leaves the pipe readable
  if (stops && TakeStopRequest()) output_->Suspend();
  if (stops && TakeContinued()) output_->Resume();
  // The program paints the new size once it hears of it; see TerminalOutput::Render.
  if (TakeResized() && output_->UpdateSize()) output_->SetResizePending(true);
}

bool TerminalDisplay::TakeTerminalSignals(bool stops) {
  HandleTerminalSignals(stops);
  if (!output_->resize_pending()) return false;
  output_->SetResizePending(false);
  return true;
}

bool TerminalDisplay::PaintNewSize() {
  const bool laid_out = ResizedNow();
  CatchUp();
  return laid_out;
}

void TerminalDisplay::CatchUp() {
  // Ask for a repaint, else show the last grid as it is.
  RepaintNow();
  if (!output_->painted()) output_->Render(true);
}

}  // namespace hs
