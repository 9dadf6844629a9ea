#pragma once
// A scheduler of our own for the printer tests, and a print server that never answers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "printer_support.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hs::printer_test {

using support::ReadFile;

// Polls the outside world (a scheduler starting, a job finishing): only these helpers wait.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs a program with stdout and stderr going to `log`; returns its exit status.
inline int Run(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Run in a network of its own, beside a private scheduler: two IPP Everywhere printer models on
// its loopback, so nothing is announced or heard on the machine's own interfaces, and their D-Bus
// (which the models need even when they announce nothing) on a socket in the folder. The shell
// stays to end them all with the scheduler.
inline constexpr const char* kDriverlessScript = R"(d=$1
ip link set lo up || exit 1
bus=unix:path=$d/dbus.sock
dbus=$(dbus-daemon --system --address=$bus --fork --nopidfile --print-pid) || exit 1
DBUS_SYSTEM_BUS_ADDRESS=$bus ippeveprinter -r off -p 8631 -k -d "$d/printed" -f application/pdf,image/pwg-raster,image/urf "Headsweep Test" &
good=$!
DBUS_SYSTEM_BUS_ADDRESS=$bus ippeveprinter -r off -p 8632 -k -d "$d/refused" -f application/pdf,image/pwg-raster,image/urf "Headsweep Refuser" &
refuser=$!
/usr/sbin/cupsd -f -c "$2" -s "$3" &
cupsd=$!
end() { kill $cupsd $good $refuser $dbus 2>/dev/null; wait; }
trap 'end; exit 0' TERM
wait $cupsd
end
)";

// A scheduler of our own in a temporary folder, with one queue writing to a file; with the
// driverless printers, also a driverless queue on one and a raw queue on the other.
class PrivateCupsd {
 public:
  static constexpr const char* kQueue = "hstest";
  static constexpr const char* kDriverlessQueue = "driverless";
  // Raw data to an IPP Everywhere printer: the printer refuses the document.
  static constexpr const char* kRawQueue = "rawipp";

  // Empty on success, else why it could not start.
  std::string Start(bool driverless = false) {
    driverless_ = driverless;
    fs::path d = dir_.path();
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log", "printed", "refused"})
      fs::create_directory(d / sub);
    // The filters run as lp and must reach the pass-through filter.
    chmod(d.c_str(), 0755);
    chmod((d / "tmp").c_str(), 01777);
    socket_ = (d / "cups.sock").string();
    out_ = d / "out";
    log_ = d / "log" / "run_log";

    std::ofstream(d / "etc" / "cups-files.conf")
        << "ServerRoot " << (d / "etc").string() << "\nRequestRoot " << (d / "spool").string()
        << "\nTempDir " << (d / "tmp").string() << "\nCacheDir " << (d / "cache").string()
        << "\nStateDir " << (d / "state").string() << "\nAccessLog " << (d / "log" / "access_log").string()
        << "\nErrorLog " << (d / "log" / "error_log").string() << "\nPageLog "
        << (d / "log" / "page_log").string() << "\nSystemGroup root\nFileDevice Yes\n";
    std::ofstream(d / "etc" / "cupsd.conf")
        << "LogLevel info\nListen " << socket_ << "\nBrowsing No\nWebInterface No\n"
        << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
        << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
        << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    fs::path filter = d / "passthru";
    std::ofstream(filter) << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n";
    chmod(filter.c_str(), 0755);
    fs::path ppd = d / "passthru.ppd";
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                       << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                       << "*PCFileName: \"HSTEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
                       << "*ModelName: \"Pass Through\"\n*ShortNickName: \"Pass Through\"\n"
                       << "*NickName: \"Pass Through\"\n*PSVersion: \"(3010.000) 0\"\n"
                       << "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
                       << "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
                       << "*TTRasterizer: Type42\n"
                       << "*cupsFilter: \"application/vnd.cups-raw 0 " << filter.string() << "\"\n"
                       << "*cupsFilter: \"text/plain 0 " << filter.string() << "\"\n"
                       << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"\"\n"
                       << "*CloseUI: *PageSize\n*DefaultImageableArea: Letter\n"
                       << "*ImageableArea Letter: \"0 0 612 792\"\n*DefaultPaperDimension: Letter\n"
                       << "*PaperDimension Letter: \"612 792\"\n";

    std::string conf = (d / "etc" / "cupsd.conf").string();
    std::string files = (d / "etc" / "cups-files.conf").string();
    if (Run({"/usr/sbin/cupsd", "-t", "-c", conf, "-s", files}, log_) != 0) {
      return "cupsd rejects the configuration: " + ReadFile(log_);
    }
    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    if (driverless) args = {"/usr/bin/unshare", "-n", "/bin/sh", "-c", kDriverlessScript, "sh", d.string(), conf, files};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = 0;
      return std::string("cannot run cupsd: ") + strerror(rc);
    }
    if (!WaitUntil([&] { return Exited() || Accepts(); }, std::chrono::seconds(20)) || Exited()) {
      return "cupsd did not come up: " + ReadFile(log_) + ReadFile(d / "log" / "error_log");
    }

    env_.emplace("CUPS_SERVER", socket_.c_str());  // for lpadmin and friends
    cupsSetServer(socket_.c_str());                // for this process, whatever it cached before
    if (Admin({"/usr/sbin/lpadmin", "-p", kQueue, "-v", "file://" + out_.string(), "-P", ppd.string(),
               "-E"}) != 0) {
      return "lpadmin failed: " + ReadFile(log_);
    }
    if (driverless) {
      // The everywhere model asks the printer, which may still be starting.
      const std::vector<std::string> add = {"/usr/sbin/lpadmin", "-p", kDriverlessQueue, "-v",
                                            "ipp://localhost:8631/ipp/print", "-m", "everywhere", "-E"};
      if (!WaitUntil([&] { return Admin(add) == 0; }, std::chrono::seconds(20)))
        return "lpadmin -m everywhere failed: " + ReadFile(log_);
      if (Admin({"/usr/sbin/lpadmin", "-p", kRawQueue, "-v", "ipp://localhost:8632/ipp/print", "-m", "raw", "-E"}) != 0)
        return "lpadmin -m raw failed: " + ReadFile(log_);
    }
    return {};
  }

  ~PrivateCupsd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    cupsSetServer(nullptr);
  }

  // In the printers' network, where a queue's printer can be reached.
  int Admin(const std::vector<std::string>& args) {
    if (!driverless_) return Run(args, log_);
    std::vector<std::string> in_network = {"/usr/bin/nsenter", "--net=/proc/" + std::to_string(pid_) + "/ns/net"};
    in_network.insert(in_network.end(), args.begin(), args.end());
    return Run(in_network, log_);
  }

  // Ends the scheduler as a crash would: its socket file stays behind.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // SIGSTOP freezes it: connections are taken and never answered.
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // Waits for the queue to go quiet; returns the state of its newest job (0 when none), and
  // its document format in `format`.
  int WaitForLastJob(std::string* format = nullptr, const char* queue = kQueue) {
    int state = 0;
    bool quiet = WaitUntil(
        [&] {
          cups_job_t* jobs = nullptr;
          int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
          int newest = 0;
          state = 0;
          bool active = false;
          for (int i = 0; i < n; ++i) {
            if (jobs[i].state < IPP_JSTATE_STOPPED) active = true;
            if (jobs[i].id > newest) {
              newest = jobs[i].id;
              state = jobs[i].state;
              if (format != nullptr) *format = jobs[i].format != nullptr ? jobs[i].format : "";
            }
          }
          cupsFreeJobs(n, jobs);
          return !active;
        },
        std::chrono::seconds(30));
    return quiet ? state : -1;
  }

  const fs::path& out() const { return out_; }
  const std::string& socket() const { return socket_; }
  // The documents the driverless printer received, as it keeps them.
  fs::path printed() const { return fs::path(dir_.path()) / "printed"; }

  // The jobs of a queue, in any state.
  int JobCount(const char* queue) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
  }

 private:
  bool Exited() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = 0;
    return pid_ == 0;
  }

  bool Accepts() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  TempDir dir_;
  bool driverless_ = false;
  pid_t pid_ = 0;
  std::string socket_;
  fs::path out_;
  fs::path log_;
  std::optional<ScopedEnv> env_;
};

// A Unix socket that takes connections and never says a word: a hung print server.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace hs::printer_test
