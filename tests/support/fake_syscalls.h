/*
 * Stands in for the system calls so that hardware code can run without devices, processes or real
 * time. Overridden calls mostly add a line to `calls` and answer from the public fields, which a
 * test fills in beforehand; failures come back as negative error numbers. The free functions build
 * the same lines for a test's expectations, so both sides must keep one format. Setting `clock`
 * switches Read, Poll and ReceiveWaiting to the scripted guardian peer, and with it time moves
 * only as the script or a timeout says.
 */
#pragma once
#include <fcntl.h>
// A Syscalls double for the hardware back ends: records every call in order, as text, and
// answers from small tables of files, errors and scripted results.
#include <linux/fd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware/motor_guardian.h"
#include "platform/system/syscalls.h"
#include "support/fake_guardian_peer.h"
#include "testing/fake_clock.h"
#include "testing/strict_syscalls.h"

namespace hs::support {

// The # flag adds 0x except for zero: 255 gives "0xff" and 0 gives "0".
inline std::string Hex(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%#lx", v);
  return buf;
}
inline std::string OpenCall(const std::string& path, int flags) { return "open " + path + " flags=" + Hex(flags); }
// The count in the text is fixed at 0. Ioctl appends " BAD count N" for any other count, so such a
// command cannot match this line.
inline std::string RawCmd(int fd, int flags) {
  return "ioctl fd=" + std::to_string(fd) + " FDRAWCMD flags=" + Hex(flags) + " cmd_count=0";
}
// The start-up question whether the driver has the raw command: a command too long to take.
constexpr int kProbeCount = FD_RAW_CMD_FULLSIZE + 1;
inline std::string ProbeCall(int fd) {
  return "ioctl fd=" + std::to_string(fd) + " FDRAWCMD probe cmd_count=" + std::to_string(kProbeCount);
}
// Has the port built in and must stay in step with the format in OutByte, which prints any port as
// four hex digits.
inline std::string OutB(std::uint8_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "outb %02X 03F2", value);
  return buf;
}
inline std::string PWriteCall(int fd, std::uint8_t value, long offset) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "pwrite fd=%d %02X @%#lx", fd, value, offset);
  return buf;
}

// Calls not overridden here, and some unexpected forms of those that are, go to StrictSyscalls.
// The peer's script and its timer and count state come from FakeGuardianPeer.
class FakeSyscalls final : public StrictSyscalls, public FakeGuardianPeer {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int> open_error;  // path -> errno
  std::set<std::string> existing;         // for Access
  std::map<off_t, std::uint8_t> dev_mem;
  int ioctl_error = 0;                    // every raw command but the probe
  std::deque<int> ioctl_results;          // taken first, one per raw command but the probe
  int probe_result = -EINVAL;             // what a driver with the raw command answers
  int ioperm_error = 0;
  int pread_error = 0;
  std::map<int, std::string> written;  // fd -> bytes
  int pipe_error = 0;
  int fork_result = 100;               // the child's pid; 0 runs the child's side here
  std::deque<std::string> reads;       // one per Read; "" is end of file. Empty: end of file
  int exits = 0;

  // The guardian's socket, timer and count, once `clock` is set: see FakeGuardianPeer. Sends are
  // recorded in calls as "send fd=N K VALUE @MS" (kind, register value, deadline in ms; then
  // " offs=N" for a count of motor-offs that is not 0), SetTimer
  // as "settimer fd=N @MS" or "settimer fd=N off", and additions to the count as "count fd=N +1".
  // Poll with two descriptors waits for the socket (the first) and the timer or the count.
  int socketpair_error = 0;
  int timer_error = 0;
  int counter_error = 0;
  int exec_error = 0;
  std::string self_exe = "/opt/hs/bin/hdsweep";

  // A refused open is still recorded, but uses up no descriptor number.
  int Open(const char* path, int flags, mode_t) override {
    calls.push_back(OpenCall(path, flags));
    auto e = open_error.find(path);
    if (e != open_error.end()) return -e->second;
    return NewFd(path);
  }
  // Forgetting the number makes a second close of it return -EBADF, and lets OpenFds show what was
  // left open.
  int Close(int fd) override {
    calls.push_back("close fd=" + std::to_string(fd));
    return paths_.erase(fd) ? 0 : -EBADF;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    // Other requests answer from ioctl_error alone and take nothing from ioctl_results.
    if (request != FDRAWCMD) {
      calls.push_back("ioctl fd=" + std::to_string(fd) + " request=" + Hex(static_cast<long>(request)));
      return ioctl_error ? -ioctl_error : 0;
    }
    auto* cmd = static_cast<floppy_raw_cmd*>(arg);
    // The probe is answered before the scripted results are looked at, so a test need not allow
    // for it in ioctl_results.
    if (cmd->cmd_count == kProbeCount && cmd->flags == 0) {
      calls.push_back(ProbeCall(fd));
      return probe_result;
    }
    calls.push_back(RawCmd(fd, static_cast<int>(cmd->flags)) +
                    (cmd->cmd_count == 0 ? "" : " BAD count " + std::to_string(cmd->cmd_count)));
    // Scripted results are returned as they stand, so a failure must be entered negative, whereas
    // ioctl_error is entered positive and negated below.
    if (!ioctl_results.empty()) {
      int r = ioctl_results.front();
      ioctl_results.pop_front();
      return r;
    }
    return ioctl_error ? -ioctl_error : 0;
  }
  long PRead(int fd, void* buf, std::size_t count, off_t offset) override {
    calls.push_back("pread fd=" + std::to_string(fd) + " " + std::to_string(count) + " @" + Hex(offset));
    if (pread_error) return -pread_error;
    // Gives at most one byte per call, whatever the count. An address without an entry in dev_mem
    // reads as 0, like the end of a file.
    if (paths_[fd] != "/dev/mem" || !dev_mem.count(offset)) return 0;
    *static_cast<std::uint8_t*>(buf) = dev_mem[offset];
    return 1;
  }
  long Write(int fd, const void* buf, std::size_t count) override {
    // An addition to the counter is recorded but does not change `offs`, which grows through the
    // script's kCountsOff arrivals.
    if (clock != nullptr && fd == off_count_fd && count == sizeof offs) {
      std::uint64_t n;
      std::memcpy(&n, buf, sizeof n);
      calls.push_back("count fd=" + std::to_string(fd) + " +" + std::to_string(n));
      return static_cast<long>(count);
    }
    std::string data(static_cast<const char*>(buf), count);
    calls.push_back("write fd=" + std::to_string(fd) + " " + data);
    written[fd] += data;
    return static_cast<long>(count);
  }
  int Access(const char* path) override {
    calls.push_back(std::string("access ") + path);
    return existing.count(path) ? 0 : -ENOENT;
  }
  int CanExecute(const char*) override { return -execute_error; }
  int execute_error = 0;
  int IoPermission(unsigned long from, unsigned long count, int on) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ioperm %04lX %lu %d", from, count, on);
    calls.push_back(buf);
    return ioperm_error ? -ioperm_error : 0;
  }
  void OutByte(std::uint8_t value, std::uint16_t port) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "outb %02X %04X", value, port);
    calls.push_back(buf);
  }
  long PWrite(int fd, const void* buf, std::size_t count, off_t offset) override {
    // Shows just the first byte, with any count other than 1 marked, so a longer write cannot pass
    // for a single register write.
    calls.push_back(PWriteCall(fd, count ? *static_cast<const std::uint8_t*>(buf) : 0, offset) +
                    (count == 1 ? "" : " BAD count " + std::to_string(count)));
    return static_cast<long>(count);
  }
  // With a clock set, the descriptor picks the source: the timer, the count, or the socket for any
  // other number. These reads are not recorded in `calls`. Without a clock, the text comes from
  // `reads`.
  long Read(int fd, void* buf, std::size_t count) override {
    if (clock != nullptr && fd == timer_fd) {
      if (!TimerExpired() || count < sizeof(std::uint64_t)) return -EAGAIN;
      // Reading uses up the expiry, so a second read gives -EAGAIN until the timer is set again
      // and runs out.
      timer_at.reset();
      const std::uint64_t expiries = 1;
      std::memcpy(buf, &expiries, sizeof expiries);
      return sizeof expiries;
    }
    if (clock != nullptr && fd == off_count_fd) {
      // Brings in the motor-offs due by now before looking at the count. Reading clears `offs` but
      // leaves offs_counted, the running total that kArmed messages carry.
      TakeSideEffects();
      if (offs == 0 || count < sizeof offs) return -EAGAIN;
      std::memcpy(buf, &offs, sizeof offs);
      offs = 0;
      return sizeof offs;
    }
    if (clock != nullptr) return TakeMessage(buf, count);
    calls.push_back("read fd=" + std::to_string(fd));
    if (reads.empty()) return 0;
    std::string data = reads.front();
    reads.pop_front();
    // What does not fit is dropped, not kept for the next read.
    if (data.size() > count) data.resize(count);
    data.copy(static_cast<char*>(buf), data.size());
    return static_cast<long>(data.size());
  }
  int Pipe(int fds[2]) override {
    calls.push_back("pipe");
    if (pipe_error) return -pipe_error;
    fds[0] = NewFd("pipe read end");
    fds[1] = NewFd("pipe write end");
    return 0;
  }
  int Spawn(void (*child)(Syscalls&, void*), void* arg) override {
    calls.push_back("fork");
    // The child's side runs to its end on this same object before Spawn returns, so its calls
    // stand in `calls` right after "fork".
    if (fork_result == 0) child(*this, arg);
    return fork_result;
  }
  void AwaitSpawned() override {}  // the child above has run to its end already
  int WaitPid(int pid) override {
    calls.push_back("waitpid " + std::to_string(pid));
    return pid;
  }
  int Detach() override {
    calls.push_back("detach");
    return 0;
  }
  // Unlike the real call this one returns, so the caller's code after it still runs; `exits` lets
  // a test count the calls.
  void Exit(int status) override {
    calls.push_back("exit " + std::to_string(status));
    ++exits;
  }

  int SocketPair(int fds[2]) override {
    calls.push_back("socketpair");
    if (socketpair_error) return -socketpair_error;
    fds[0] = NewFd("program's end");
    fds[1] = NewFd("guardian's end");
    return 0;
  }
  long Send(int fd, const void* buf, std::size_t count) override {
    const auto* m = static_cast<const GuardianMessage*>(buf);
    char line[96];
    // The deadline is cut to whole milliseconds: 1500000000 ns is shown as @1500.
    std::snprintf(line, sizeof line, "send fd=%d %c %02X @%lld", fd, m->kind, m->dor,
                  static_cast<long long>(m->deadline_ns / 1000000));
    calls.push_back(line + (m->offs == 0 ? std::string() : " offs=" + std::to_string(m->offs)));
    // Due timer and count entries are taken out first, or one of them at the front would hide the
    // peer's end behind it. The send is already recorded by then, so a refused one shows too.
    TakeSideEffects();
    if (!socket_in.empty() && socket_in.front().kind == 0 && Due()) return -EPIPE;
    return static_cast<long>(count);
  }
  // What has arrived by now; after the last one, the peer's end is closed.
  int ReceiveWaiting(int fd, void* buf, std::size_t size, std::size_t count, std::size_t* lengths) override {
    if (clock == nullptr) return StrictSyscalls::ReceiveWaiting(fd, buf, size, count, lengths);
    std::size_t n = 0;
    // An empty script also enters the loop, to report the closed end as a length of 0. With two
    // messages due, nothing after them and room for four, the result is 3 and the third length is
    // 0. If the next arrival is still to come, the loop stops, and with nothing taken the answer
    // is -EAGAIN.
    for (; n < count && (TakeSideEffects(), socket_in.empty() || Due()); ++n) {
      if (socket_in.empty() || socket_in.front().kind == 0) {
        lengths[n++] = 0;
        break;
      }
      // Descriptor -1 is meant to match neither the timer nor the count, so Read goes on to the
      // socket's messages. Each message gets its own slot of `size` bytes.
      const long got = Read(-1, static_cast<char*>(buf) + n * size, size);
      lengths[n] = static_cast<std::size_t>(got);
    }
    return n == 0 ? -EAGAIN : static_cast<int>(n);
  }
  int MakeTimer() override {
    calls.push_back("timerfd");
    if (timer_error) return -timer_error;
    // From here on Read and PollTwo know the timer by this number instead of the preset one.
    timer_fd = NewFd("timer");
    return timer_fd;
  }
  int MakeCounter() override {
    calls.push_back("eventfd");
    if (counter_error) return -counter_error;
    off_count_fd = NewFd("count");
    return off_count_fd;
  }
  int SetTimer(int fd, Clock::TimePoint at) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    calls.push_back("settimer fd=" + std::to_string(fd) + (at == Clock::TimePoint{} ? " off" : " @" + std::to_string(ms)));
    // The zero time point means "off", so it cannot serve as a real expiry time.
    if (at == Clock::TimePoint{}) {
      timer_at.reset();
    } else {
      timer_at = at;
    }
    return 0;
  }
  int TimerPending(int) override { return timer_at && !TimerExpired() ? 1 : 0; }
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override {
    if (clock != nullptr && count == 2) return PollTwo(fds, timeout_ms);
    if (clock == nullptr || count != 1) return StrictSyscalls::Poll(fds, count, timeout_ms);
    fds[0].revents = 0;
    TakeSideEffects();
    // A used-up script counts as a closed peer, while a scripted end that is due shows as POLLIN
    // and is then read as length 0.
    if (socket_in.empty()) return fds[0].revents = POLLHUP, 1;
    if (Due()) return fds[0].revents = POLLIN, 1;
    const Clock::TimePoint next = At(socket_in.front().at_ms);
    // At 100 ms with the next arrival at 200, a timeout of 50 moves the clock to 150 and returns
    // 0. A timeout of 100 reaches the arrival, which wins the tie. A negative timeout waits for
    // the arrival however far off it is.
    if (timeout_ms >= 0 && clock->now + std::chrono::milliseconds(timeout_ms) < next) {
      clock->now += std::chrono::milliseconds(timeout_ms);
      return 0;
    }
    clock->now = next;
    return fds[0].revents = POLLIN, 1;
  }
  // Copies to the lowest free number from `arg` up: here 100, 101, ... in turn.
  int Fcntl(int fd, int command, int arg) override {
    if (command != F_DUPFD) return StrictSyscalls::Fcntl(fd, command, arg);
    calls.push_back("dupfd " + std::to_string(fd) + " >=" + std::to_string(arg));
    // A failure does not advance the counter, so later copies fail as well: with dupfd_fails_at =
    // 1 the first copy is 100 and the rest give -EINVAL.
    if (duplicates_made == dupfd_fails_at) return -EINVAL;  // `arg` past the descriptor limit
    const int copy = 100 + duplicates_made++;
    paths_[copy] = "copy of " + std::to_string(fd);  // so that one left open shows in OpenFds()
    return copy;
  }
  int duplicates_made = 0;
  int dupfd_fails_at = -1;  // the copy that fails, counted from 0
  // Recorded only: neither this nor CloseFrom changes the table behind OpenFds.
  int Dup2(int from, int to) override {
    calls.push_back("dup2 " + std::to_string(from) + " " + std::to_string(to));
    return to;
  }
  int CloseFrom(int lowest) override {
    calls.push_back("closefrom " + std::to_string(lowest));
    return 0;
  }
  int ChangeFolder(const char* path) override {
    calls.push_back(std::string("chdir ") + path);
    return 0;
  }
  // Like readlink, returns the length copied, cut to `size`, and adds no terminating zero.
  long ReadLink(const char*, char* buf, std::size_t size) override {
    return static_cast<long>(self_exe.copy(buf, size));
  }
  // Returns even on success, with 0, where a real exec would not come back. Both arrays must end
  // in a null pointer; the environment's contents are not recorded, just that it was not empty.
  int Exec(const char* path, char* const argv[], char* const envp[]) override {
    std::string line = std::string("exec ") + path;
    for (int i = 0; argv[i]; ++i) line += std::string(" ") + argv[i];
    if (envp[0]) line += " WITH ENVIRONMENT";
    calls.push_back(line);
    return -exec_error;
  }
  uid_t euid = 0;
  std::map<std::string, int> id_error;  // "setresuid" etc. -> errno
  uid_t EffectiveUser() override { return euid; }
  int SetGroups(std::size_t count, const gid_t* groups) override {
    std::string line = "setgroups";
    for (std::size_t i = 0; i < count; ++i) line += " " + std::to_string(groups[i]);
    return IdCall("setgroups", line);
  }
  std::map<uid_t, std::vector<gid_t>> user_groups;  // -ENOENT for a uid not in it
  int UserGroups(uid_t uid, const char* name, gid_t, std::vector<gid_t>& groups) override {
    calls.push_back("groups of " + std::to_string(uid) + (name ? std::string(" ") + name : ""));
    auto it = user_groups.find(uid);
    if (it == user_groups.end()) return -ENOENT;
    groups = it->second;
    return 0;
  }
  int SetResGid(gid_t r, gid_t e, gid_t s) override { return IdCall("setresgid", "setresgid" + Ids(r, e, s)); }
  int SetResUid(uid_t r, uid_t e, uid_t s) override {
    const int result = IdCall("setresuid", "setresuid" + Ids(r, e, s));
    // Later EffectiveUser calls must see the new user. An id of -1 means "leave as it is", so it
    // is not stored.
    if (result == 0 && e != static_cast<uid_t>(-1)) euid = e;
    return result;
  }
  int DropCapabilities() override { return IdCall("capset", "capset none"); }
  int WaitPidNoHang(int pid) override {
    calls.push_back("waitpid nohang " + std::to_string(pid));
    return 0;
  }
  void ReapWhenEnded(int pid) override { calls.push_back("reap when ended " + std::to_string(pid)); }

  // Empties the record too, so the next check sees just the calls made since.
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
  // Counts files, pipe ends, sockets, timers, counters and Fcntl copies alike; 0 after a run means
  // all of them were closed.
  std::size_t OpenFds() const { return paths_.size(); }

 private:
  static std::string Ids(unsigned r, unsigned e, unsigned s) {
    // An id of -1 is shown as a dash: -1, 1000, -1 becomes " - 1000 -".
    auto one = [](unsigned v) { return v == static_cast<unsigned>(-1) ? std::string(" -") : " " + std::to_string(v); };
    return one(r) + one(e) + one(s);
  }
  // The error is looked up by the bare call name, not by the recorded line with its arguments.
  int IdCall(const std::string& name, const std::string& line) {
    calls.push_back(line);
    auto e = id_error.find(name);
    return e == id_error.end() ? 0 : -e->second;
  }
  int NewFd(const std::string& path) {
    int fd = next_fd_++;
    paths_[fd] = path;
    return fd;
  }
  // Starts above the three standard streams and only goes up, so a closed number is not handed out
  // again and a stale use stays visible.
  int next_fd_ = 3;
  std::map<int, std::string> paths_;
};

}  // namespace hs::support
