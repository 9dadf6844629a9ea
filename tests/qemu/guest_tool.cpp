// Runs inside the emulated PC, linked statically: acts at an event the test can see instead of
// after a guessed delay.
//
//   guest_tool at TRACE TEXT N PID ACTION [--in-ioctl|--settled]
//       waits for the Nth trace line containing TEXT, then optionally until PID is inside
//       ioctl(2) (the floppy driver's spin-up wait), or until the motor is on in the register and
//       PID is out of any ioctl (waiting for the countdown), then ACTION: TERM, KILL, WINCH (a real resize of
//       /dev/ttyS0, one row more and back). After TERM or KILL it also waits for the motors to go off, as the
//       controller's own register reads back. Prints what it saw. Also STOP (SIGSTOP, the motor-off
//       waited for, SIGCONT 2 s after the stop), KILLALL (SIGKILL to every process named hdsweep,
//       by its name or its executable's, as killall and pidof match) and GUARDIAN-SIGNALS (16
//       signals that end an ordinary process sent to the guardian, which must live on, then
//       SIGKILL to the program).
//   guest_tool mark N          writes N to port 0x3F3, which separates cases in QEMU's trace
//   guest_tool motor-off MS    waits up to MS ms until no motor bit is set in 0x3F2; prints the wait
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void Nap(long us) {
  timespec ts{0, us * 1000};
  nanosleep(&ts, nullptr);
}

int CountLines(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  int n = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) n += std::strstr(line, text) != nullptr;
  std::fclose(f);
  return n;
}

// The number of the system call PID is blocked in, or -1 when it is running or unknown.
long SyscallOf(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  long nr = -1;
  if (std::fscanf(f, "%ld", &nr) != 1) nr = -1;
  std::fclose(f);
  return nr;
}

// Polls the digital output register, which QEMU's controller reads back, until no motor runs.
int MotorOff(double start, int limit_ms) {
  int fd = open("/dev/port", O_RDONLY);
  if (fd < 0) {
    std::perror("/dev/port");
    return 1;
  }
  unsigned char dor = 0xFF;
  while (NowMs() - start < limit_ms) {
    if (pread(fd, &dor, 1, 0x3F2) == 1 && (dor & 0xF0) == 0) {
      std::printf("motor-off: after %.0f ms (DOR %02X)\n", NowMs() - start, dor);
      close(fd);
      return 0;
    }
    Nap(2000);
  }
  close(fd);
  std::printf("motor-off: still on after %d ms (DOR %02X)\n", limit_ms, dor);
  return 1;
}

std::string ReadSmall(const std::string& path) {
  char buf[4096] = {};
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  long n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// SIGKILL to every process whose name or executable is hdsweep: killall -9 hdsweep, and pidof's
// rule besides. Returns how many.
int KillAllNamed(const char* name) {
  int killed = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 1 || pid == getpid()) continue;
    std::string comm = ReadSmall("/proc/" + std::string(e->d_name) + "/comm");
    char exe[4096] = {};
    readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
    const char* base = std::strrchr(exe, '/');
    if (comm == std::string(name) + "\n" || (base && std::strcmp(base + 1, name) == 0)) {
      kill(pid, SIGKILL);
      ++killed;
    }
  }
  closedir(proc);
  return killed;
}

// The program's child named hs-motor-guard, or -1.
int GuardianOf(int pid) {
  std::string children = ReadSmall("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = std::atoi(children.c_str());
  if (child <= 0 || ReadSmall("/proc/" + std::to_string(child) + "/comm") != "hs-motor-guard\n") return -1;
  return child;
}

bool Alive(int pid) {
  std::string stat = ReadSmall("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

int At(int argc, char** argv) {
  if (argc < 7) return 2;
  std::string trace = argv[2];
  const char* text = argv[3];
  int want = std::atoi(argv[4]);
  int pid = std::atoi(argv[5]);
  std::string action = argv[6];
  bool in_ioctl = argc > 7 && std::strcmp(argv[7], "--in-ioctl") == 0;
  bool settled = argc > 7 && std::strcmp(argv[7], "--settled") == 0;

  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, trace.c_str(), IN_MODIFY) < 0) {
    std::perror("inotify");
    return 1;
  }
  while (CountLines(trace, text) < want) {
    char buf[4096];
    if (read(in, buf, sizeof buf) < 0) return 1;
    if (kill(pid, 0) != 0) {
      std::printf("at: process %d ended before line %d of '%s'\n", pid, want, text);
      return 1;
    }
  }
  double seen = NowMs();
  bool inside = false;
  if (in_ioctl) {
    // The line is written just before the spin command; wait until the call is in the kernel.
    while (NowMs() - seen < 2000) {
      if (SyscallOf(pid) == 16) {  // ioctl on x86-64
        inside = true;
        break;
      }
      Nap(200);
    }
  }
  if (settled) {
    // The trace line comes just before the register write or the spin command.
    int port = open("/dev/port", O_RDONLY);
    while (NowMs() - seen < 2000) {
      unsigned char dor = 0;
      // Blocked in a call other than ioctl: the spin is done and the step counts down. A
      // running process reads as -1 and might be on its way into the driver.
      long nr = SyscallOf(pid);
      if (pread(port, &dor, 1, 0x3F2) == 1 && (dor & 0xF0) && nr >= 0 && nr != 16) {
        inside = true;
        break;
      }
      Nap(200);
    }
    close(port);
  }
  double acted = NowMs();
  if (action == "TERM") kill(pid, SIGTERM);
  if (action == "KILL") kill(pid, SIGKILL);
  if (action == "STOP") kill(pid, SIGSTOP);
  if (action == "KILLALL") std::printf("killall: %d process(es) named hdsweep killed\n", KillAllNamed("hdsweep"));
  if (action == "GUARDIAN-SIGNALS") {
    // What the program's child is called and how the OOM killer ranks it, read mid-step on a
    // kernel that lets root lower the score.
    std::string children = ReadSmall("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    const std::string child = std::to_string(std::atoi(children.c_str()));
    std::string comm = ReadSmall("/proc/" + child + "/comm");
    std::string oom = ReadSmall("/proc/" + child + "/oom_score_adj");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!oom.empty() && oom.back() == '\n') oom.pop_back();
    std::printf("child: comm=%s oom_score_adj=%s\n", comm.c_str(), oom.c_str());
    const int guardian = GuardianOf(pid);
    const int sigs[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR, SIGHUP, SIGINT,
                        SIGTERM, SIGQUIT, SIGTSTP, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
    for (int sig : sigs) kill(guardian, sig);
    Nap(100000);
    std::printf("guardian: %s after 16 signals\n", guardian > 0 && Alive(guardian) ? "alive" : "GONE");
    acted = NowMs();
    kill(pid, SIGKILL);
  }
  if (action == "WINCH") {
    int fd = open("/dev/ttyS0", O_RDWR | O_NOCTTY);
    winsize ws{};
    ioctl(fd, TIOCGWINSZ, &ws);
    // One row more and back: each change sends SIGWINCH to the terminal's foreground group,
    // and the program ends up on the 80 x 25 it needs.
    winsize bigger = ws;
    bigger.ws_row = static_cast<unsigned short>(ws.ws_row + 1);
    ioctl(fd, TIOCSWINSZ, &bigger);
    ioctl(fd, TIOCSWINSZ, &ws);
    close(fd);
  }
  const char* where = "";
  if (in_ioctl) where = inside ? ", inside ioctl" : ", NOT inside ioctl";
  if (settled) where = inside ? ", motor on, counting down" : ", NOT settled";
  std::printf("at: %s %.1f ms after the line%s\n", action.c_str(), acted - seen, where);
  int rc = (in_ioctl || settled) && !inside ? 1 : 0;
  if (action != "WINCH") rc |= MotorOff(acted, 8000);
  if (action == "STOP") {
    Nap(2000000);
    std::printf("stopped: %s for 2 s\n", SyscallOf(pid) >= 0 ? "still" : "?");
    kill(pid, SIGCONT);
  }
  return rc;
}

int Mark(int value) {
  int fd = open("/dev/port", O_WRONLY);
  unsigned char b = static_cast<unsigned char>(value);
  if (fd < 0 || pwrite(fd, &b, 1, 0x3F3) != 1) {
    std::perror("/dev/port");
    return 1;
  }
  close(fd);
  return 0;
}


}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "at") return At(argc, argv);
  if (cmd == "mark" && argc == 3) return Mark(std::atoi(argv[2]));
  if (cmd == "motor-off" && argc == 3) return MotorOff(NowMs(), std::atoi(argv[2]));
  std::fprintf(stderr, "usage: guest_tool at|mark|motor-off ...\n");
  return 2;
}
