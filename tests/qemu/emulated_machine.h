/*
 * Boots a guest under QEMU and gives tests two channels into it: tty() for the program's terminal
 * and Run for shell commands. The constructor starts QEMU, then Connect joins the command socket
 * and waits until the guest answers in step. Run sends a line and gathers ReadLine's lines until
 * the return code. ReadLine also pumps the terminal, so a long command does not leave the
 * program's output standing. PowerOff comes last, as no command is answered after it.
 */
#pragma once
// The emulated PC: QEMU with the program's terminal on the first serial port, run in a
// pseudo-terminal under libvterm, and the guest's init (tests/qemu/init) taking one line of
// shell at a time on the second, answered with its output and "@@rc N".
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/pty_harness.h"

namespace hs::qemu {

using namespace std::chrono_literals;

// An rc of -1 means no return code came: with no lines the command could not be sent, with a
// closing remark the time ran out.
struct Reply {
  int rc = -1;
  std::vector<std::string> lines;
  // Each line gets its newline, the last one too, so callers that want a bare value cut at the
  // first one.
  std::string Text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
  // The prefix is cut off: With("status ") turns "status 0" into "0".
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }
};

class Machine {
 public:
  // `extra` goes to QEMU's command line, `append` to the kernel's.
  Machine(const std::string& images, const std::string& out, const std::string& name, int drives,
          const std::vector<std::string>& extra = {}, const std::string& append = "")
      : out_(out) {
    sock_path_ = out + "/" + name + ".sock";
    fdc_log_ = out + "/" + name + ".fdc.log";
    unlink(sock_path_.c_str());
    // PowerOff reads this file back, so lines of an earlier run must not be in it.
    unlink(fdc_log_.c_str());
    e2e::LaunchOptions o;
    o.path = "/usr/bin/qemu-system-x86_64";
    // The order of the -serial options decides the ports: the terminal becomes ttyS0, the command
    // socket the second. signal=off lets Ctrl+C reach the guest instead of ending QEMU. With
    // panic=-1 and -no-reboot a kernel panic ends QEMU rather than starting the guest again.
    o.args = {"-machine", "pc", "-accel", "tcg", "-m", "256", "-display", "none", "-monitor", "none", "-no-reboot",
              "-nic", "none", "-kernel", images + "/vmlinuz", "-initrd", images + "/initrd.gz", "-append",
              "console=ttyS0 quiet panic=-1" + append,
              "-chardev", "stdio,id=s0,signal=off", "-serial", "chardev:s0",
              "-chardev", "socket,id=c1,path=" + sock_path_ + ",server=on,wait=off", "-serial", "chardev:c1",
              "-trace", "fdc_ioport_write", "-msg", "timestamp=on", "-D", fdc_log_};
    for (int unit = 0; unit < drives; ++unit) {
      std::string id = "f" + std::to_string(unit);
      // snapshot=on sends writes to a temporary file, so both drives can use the one image and it
      // stays unchanged between runs.
      o.args.insert(o.args.end(), {"-drive", "if=none,id=" + id + ",format=raw,snapshot=on,file=" + images + "/floppy.img",
                                   "-device", "floppy,unit=" + std::to_string(unit) + ",drive=" + id});
    }
    // A caller's own monitor replaces the default "-monitor none"; the option and its value are
    // erased together, before `extra` is added.
    if (std::find(extra.begin(), extra.end(), "-monitor") != extra.end()) {
      auto none = std::find(o.args.begin(), o.args.end(), "-monitor");
      o.args.erase(none, none + 2);
    }
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.workdir = out;
    h_ = std::make_unique<e2e::PtyHarness>(o);
    Connect();
  }

  e2e::PtyHarness& tty() { return *h_; }
  const std::string& fdc_log() const { return fdc_log_; }

  // Runs one line of shell in the guest.
  Reply Run(const std::string& line, std::chrono::milliseconds timeout = 30s) {
    // `line` must hold no newline of its own, since the guest answers each line with its own
    // return code and this stops at the first.
    std::string msg = line + "\n";
    if (write(fd_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return {};
    Reply r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string l;
      if (!ReadLine(l, 50ms)) continue;
      if (l.rfind("@@rc ", 0) == 0) {
        r.rc = std::atoi(l.c_str() + 5);
        return r;
      }
      // Output marked with "| " cannot be mistaken for the return code, even if a command prints
      // "@@rc 0" itself.
      r.lines.push_back(l.rfind("| ", 0) == 0 ? l.substr(2) : l);
    }
    r.rc = -1;
    r.lines.push_back("(no answer from the guest within the time)");
    return r;
  }

  // Powers the guest off, so QEMU closes its trace, and returns the trace.
  std::vector<std::string> PowerOff() {
    std::string msg = "poweroff -f\n";
    [[maybe_unused]] ssize_t w = write(fd_, msg.data(), msg.size());
    // The trace is complete only once QEMU has exited, so the file is read after this.
    h_->WaitExit(30s);
    std::vector<std::string> lines;
    std::ifstream in(fdc_log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  ~Machine() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  void Connect() {
    // If no try succeeds, fd_ stays -1 and the object is still built; each Run then returns an rc
    // of -1.
    for (int i = 0; i < 200 && fd_ < 0; ++i) {
      h_->Pump(50ms);
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock_path_.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fd_ = fd;
      else close(fd);
    }
    // Lines sent before init listens are lost: ask until one is answered, then a unique one.
    for (int i = 0; i < 120; ++i) {
      Reply r = Run("echo ready", 1s);
      if (r.rc == 0) break;
    }
    Run("echo synced", 5s);
    // Late answers to the tries that timed out may still be coming. They are read away until 300
    // ms pass without a line, so the first real Run sees only its own.
    while (true) {
      std::string l;
      if (!ReadLine(l, 300ms)) break;
    }
  }

  bool ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is looked at before the clock, so a line already received is returned even when
      // the time is up.
      std::size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, nl + 1);
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      h_->Pump();  // keep the program's terminal drained
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char b[4096];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) return false;
        buf_.append(b, static_cast<std::size_t>(n));
      }
    }
  }

  std::string out_;
  std::string sock_path_;
  std::string fdc_log_;
  std::unique_ptr<e2e::PtyHarness> h_;
  int fd_ = -1;
  // Bytes received but not yet returned; a half line waits here for the next call.
  std::string buf_;
};

}  // namespace hs::qemu
