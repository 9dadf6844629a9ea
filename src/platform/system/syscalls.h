#pragma once
// Every system call the program makes, in one table, so tests can record, script and fail any
// of them. Each returns its result, or -errno on failure: no errno global is involved, which
// also keeps the emergency motor-off path free of errno clobbering.
//
// EINTR, the one rule, applied by RestartInterrupted below and nowhere else:
// - A call interrupted by a signal is made again, until it completes or a terminating signal
//   is pending (PendingSignal). Then -EINTR reaches the caller, which gives up with an error,
//   so no call that blocks (a lock another copy holds, a stalled FIFO) holds off the end.
// - Poll is never restarted: a signal is a reason for its caller to look around.
// - Close is never restarted: Linux has released the descriptor whatever it reports, and
//   EINTR is no failure there, so Close answers 0 for it.
// A double that fails a call with EINTR stands for the system and applies the same rule.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/signals.h"

namespace hs {

template <class Call>
auto RestartInterrupted(Call&& call) {
  for (;;) {
    auto r = call();
    if (r != -EINTR || PendingSignal() != 0) return r;
  }
}

// Close's answer under the rule: EINTR is no failure.
constexpr int ClosedAnyway(int r) { return r == -EINTR ? 0 : r; }

class Syscalls {
 public:
  virtual ~Syscalls() = default;

  // Descriptors and their data.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual long Read(int fd, void* buf, std::size_t count) = 0;
  virtual long Write(int fd, const void* buf, std::size_t count) = 0;
  virtual long PRead(int fd, void* buf, std::size_t count, off_t offset) = 0;
  virtual long PWrite(int fd, const void* buf, std::size_t count, off_t offset) = 0;
  virtual long Seek(int fd, off_t offset, int whence) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // fcntl with an int argument (F_GETFL, F_SETFL, F_SETFD...).
  virtual int Fcntl(int fd, int command, int arg) = 0;
  virtual int Flock(int fd, int operation) = 0;
  virtual int Dup(int fd) = 0;
  virtual int Pipe(int fds[2]) = 0;  // both ends close on exec
  // A connected pair of datagram sockets (SOCK_SEQPACKET), both ends closed on exec.
  virtual int SocketPair(int fds[2]) = 0;
  // send(2) without SIGPIPE: a gone peer is -EPIPE.
  virtual long Send(int fd, const void* buf, std::size_t count) = 0;
  // The datagrams already waiting on `fd`, taken in one call without waiting (recvmmsg): up to
  // `count` of them, each into its own `size` bytes of `buf` and its length into `lengths` (0:
  // the peer has closed its end). How many were taken; -EAGAIN when none was waiting.
  virtual int ReceiveWaiting(int fd, void* buf, std::size_t size, std::size_t count, std::size_t* lengths) = 0;
  // Opens a stream connection to `address` and closes it at once: 0 when it was taken, else
  // -errno; an answer that takes longer than timeout_ms is -ETIMEDOUT.
  virtual int TryConnect(const sockaddr* address, socklen_t length, int timeout_ms) = 0;
  virtual int Dup2(int from, int to) = 0;  // the copy stays open on exec
  virtual int CloseFrom(int lowest) = 0;   // closes every descriptor from `lowest` up
  // Waits up to timeout_ms for the events of `count` descriptors: how many have revents set,
  // 0 on timeout.
  virtual int Poll(pollfd* fds, std::size_t count, int timeout_ms) = 0;
  // A timer on the monotonic clock (timerfd), non-blocking and closed on exec. It is readable
  // once it expires; a read takes the expiry (its 8-byte count), -EAGAIN before one.
  virtual int MakeTimer() = 0;
  // Sets the timer to expire at `at`, on the clock Clock::Now reads; TimePoint{} disarms it.
  // Either way an expiry not yet read is dropped.
  virtual int SetTimer(int fd, Clock::TimePoint at) = 0;
  // 1 while the timer is set and has not expired yet, 0 when not, or -errno.
  virtual int TimerPending(int fd) = 0;
  // A count another process can add to (eventfd), non-blocking and closed on exec: a write of
  // an 8-byte number adds it; a read takes the whole count, -EAGAIN while it is 0. Readable
  // while it is not 0.
  virtual int MakeCounter() = 0;

  // Files and folders by name. A name relative to `dir` (a folder's descriptor, or AT_FDCWD)
  // is reached from that folder, so its length never counts against PATH_MAX and a folder
  // renamed or replaced since it was opened is not the one reached.
  virtual int OpenAt(int dir, const char* path, int flags, mode_t mode) = 0;
  virtual int Stat(const char* path, struct stat* st) = 0;
  // fstatat: AT_SYMLINK_NOFOLLOW for the entry itself, a link included.
  virtual int StatAt(int dir, const char* path, struct stat* st, int flags) = 0;
  virtual int FStat(int fd, struct stat* st) = 0;
  virtual int FChmod(int fd, mode_t mode) = 0;
  virtual int FChown(int fd, uid_t owner, gid_t group) = 0;
  // The file system holding the open descriptor (a folder's O_PATH one will do).
  virtual int FFileSystemStat(int fd, struct statvfs* st) = 0;
  virtual long ReadLink(const char* path, char* buf, std::size_t size) = 0;
  virtual long ReadLinkAt(int dir, const char* path, char* buf, std::size_t size) = 0;
  virtual int RenameAt(int from_dir, const char* from, int to_dir, const char* to) = 0;
  virtual int UnlinkAt(int dir, const char* path) = 0;  // files only
  virtual int MakeFolderAt(int dir, const char* path, mode_t mode) = 0;
  virtual int ChangeFolder(const char* path) = 0;
  virtual int CurrentFolder(std::string& path) = 0;
  // The names in a folder, "." and ".." left out, in the order the system gives them.
  virtual int ListFolderAt(int dir, const char* path, std::vector<std::string>& names) = 0;
  virtual int Access(const char* path) = 0;  // 0 if the path exists (F_OK)
  // 0 if an exec could start the regular file at `path` as far as it can be told without one
  // (its execute permission, for the effective ids, on a mount that allows it), else -errno.
  virtual int CanExecute(const char* path) = 0;
  // The DOS attribute bits of the regular file at `path`, read without opening anything else
  // (a device swapped in is not opened for long, and is -ENODEV); -ENOTTY off FAT.
  virtual int FatAttributesAt(int dir, const char* path, std::uint32_t& attributes) = 0;

  // The terminal.
  virtual bool IsTerminal(int fd) = 0;
  virtual int GetTerminalMode(int fd, termios* mode) = 0;
  virtual int SetTerminalMode(int fd, int when, const termios* mode) = 0;

  // Signals.
  virtual int SignalAction(int sig, const struct sigaction* action, struct sigaction* old) = 0;
  virtual int SignalMask(int how, const sigset_t* set, sigset_t* old) = 0;
  virtual int Raise(int sig) = 0;

  // The process.
  // A new process that shares this one's memory until it execs or ends, so nothing of this
  // process is copied for it: child(sys, arg) runs in it with a `sys` of its own, fit for a
  // process that shares this one's memory (it touches no errno), and ends in Exec or Exit, with
  // every signal blocked until it sets its own. Returns at once with the child's pid, or -errno;
  // `arg` and all it points to must stay until AwaitSpawned. A double may run the child itself
  // and answer 0.
  virtual int Spawn(void (*child)(Syscalls& sys, void* arg), void* arg) = 0;
  // Returns once the child of the last Spawn has exec'd or ended (at once if it has).
  virtual void AwaitSpawned() = 0;
  virtual int WaitPid(int pid) = 0;
  // Without blocking: the pid of the ended child, 0 while it runs.
  virtual int WaitPidNoHang(int pid) = 0;
  // From now on the child is reaped the moment it ends, by the SIGCHLD handler, so it never
  // lingers as a zombie (a container's init may never reap it); reaped now if it has ended.
  virtual void ReapWhenEnded(int pid) = 0;
  // Leaves the terminal's session and ignores every signal that can be ignored (SIGCHLD keeps
  // its default).
  virtual int Detach() = 0;
  // execve(2); returns only on failure.
  virtual int Exec(const char* path, char* const argv[], char* const envp[]) = 0;
  virtual void Exit(int status) = 0;  // _exit; a double returns
  virtual int ProcessId() = 0;
  virtual uid_t EffectiveUser() = 0;
  // Giving up root once the hardware is ours.
  virtual int SetGroups(std::size_t count, const gid_t* groups) = 0;
  // The groups login would give user `uid` (getgrouplist), `gid` among them: looked up by
  // `name` when that is the name of this uid, else by the uid's own name. -ENOENT without one.
  virtual int UserGroups(uid_t uid, const char* name, gid_t gid, std::vector<gid_t>& groups) = 0;
  virtual int SetResGid(gid_t real, gid_t effective, gid_t saved) = 0;
  virtual int SetResUid(uid_t real, uid_t effective, uid_t saved) = 0;
  // Clears every capability of the process (capset with empty sets).
  virtual int DropCapabilities() = 0;
  // Random bytes without waiting for the pool: the count given, or -errno.
  virtual long Random(void* buf, std::size_t count) = 0;

  // I/O ports. -ENOSYS where there are none (anything but x86).
  virtual int IoPermission(unsigned long from, unsigned long count, int turn_on) = 0;
  virtual void OutByte(std::uint8_t value, std::uint16_t port) = 0;

  // One descriptor's wait: the revents seen, 0 on timeout, or -errno.
  int PollOne(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    const int r = Poll(&p, 1, timeout_ms);
    return r > 0 ? p.revents : r;
  }
};

// Owns a descriptor and closes it through the seam.
class Fd {
 public:
  Fd(Syscalls& sys, int fd) : sys_(&sys), fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) sys_->Close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  Syscalls* sys_;
  int fd_;
};

// Writes all of `data`, taking short writes in turn: 0, or -errno; -EIO when a write makes no
// progress, so a device that takes nothing cannot make it spin.
long WriteAll(Syscalls& sys, int fd, const void* data, std::size_t size);

}  // namespace hs
