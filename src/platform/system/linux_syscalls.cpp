/*
 * Carries out the seam's calls with the C library and the kernel, and reports failure as a
 * negative errno in the return value, so callers need not read errno. Result does that conversion,
 * and Restarted wraps it for calls that a signal may interrupt. Poll and the waits in TryConnect
 * skip the restart and can return -EINTR. Descriptors created here without caller-given flags are
 * close-on-exec, so they do not leak into an exec'd program. One instance, g_real, serves the
 * whole process through RealSyscalls.
 */
#include "platform/system/linux_syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <grp.h>
#include <pwd.h>
#include <linux/capability.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace hs {

namespace {

// errno is read at once, before another call can change it. With ENOENT (2), a -1 becomes -2;
// results of zero or more pass through.
long Result(long r) { return r < 0 ? -errno : r; }

// A call under the seam's EINTR rule (see syscalls.h).
template <class Call>
long Restarted(Call call) {
  // Result runs inside the repeated call, so each attempt is judged by its own errno.
  return RestartInterrupted([&] { return Result(call()); });
}

// For calls whose result is a descriptor, a small count or 0, where narrowing from long loses
// nothing.
template <class Call>
int RestartedInt(Call call) {
  return static_cast<int>(Restarted(call));
}

// Never destroyed: a signal handler (a child's end, a late SIGTERM) may still call through it while
// the program's static objects are being torn down at exit.
union Forever {
  // The constructor makes calls the active member; the empty destructor below leaves it alive,
  // since a union does not destroy its members by itself.
  constexpr Forever() : calls() {}
  ~Forever() {}
  LinuxSyscalls calls;
};
// constinit makes the compiler reject any run-time initialization, so other static constructors
// can already use the object.
constinit Forever g_real;

}  // namespace

Syscalls& RealSyscalls() { return g_real.calls; }

int LinuxSyscalls::Open(const char* path, int flags, mode_t mode) {
  return RestartedInt([&] { return ::open(path, flags, mode); });
}
int LinuxSyscalls::Close(int fd) {
  // Not restarted: Linux frees the descriptor even when close is interrupted, and a second close
  // could hit the same number reused by another open.
  return ClosedAnyway(static_cast<int>(Result(::close(fd))));
}
long LinuxSyscalls::Read(int fd, void* buf, std::size_t count) {
  return Restarted([&] { return ::read(fd, buf, count); });
}
long LinuxSyscalls::Write(int fd, const void* buf, std::size_t count) {
  // May write fewer bytes than asked, and the count tells how many; the caller has to continue
  // with the rest.
  return Restarted([&] { return ::write(fd, buf, count); });
}
// Reads at offset without moving the file position that Read, Write and Seek share.
long LinuxSyscalls::PRead(int fd, void* buf, std::size_t count, off_t offset) {
  return Restarted([&] { return ::pread(fd, buf, count, offset); });
}
long LinuxSyscalls::PWrite(int fd, const void* buf, std::size_t count, off_t offset) {
  return Restarted([&] { return ::pwrite(fd, buf, count, offset); });
}
long LinuxSyscalls::Seek(int fd, off_t offset, int whence) { return Result(::lseek(fd, offset, whence)); }
int LinuxSyscalls::Truncate(int fd, off_t length) {
  return RestartedInt([&] { return ::ftruncate(fd, length); });
}
int LinuxSyscalls::Fsync(int fd) {
  return RestartedInt([&] { return ::fsync(fd); });
}
int LinuxSyscalls::Ioctl(int fd, unsigned long request, void* arg) {
  // A signal in the floppy driver's spin-up wait makes the driver cancel the command and reset
  // the controller, and return EINTR itself (SA_RESTART cannot help). Signals wait until the
  // call is done, a spin-up at most; the rule covers any EINTR that gets through anyway.
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  // r already holds the negated errno when the old mask returns, so a handler that runs at that
  // moment cannot alter the result.
  const int r = RestartedInt([&] { return ::ioctl(fd, request, arg); });
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return r;
}
int LinuxSyscalls::Fcntl(int fd, int command, int arg) {
  return RestartedInt([&] { return ::fcntl(fd, command, arg); });
}
int LinuxSyscalls::Flock(int fd, int operation) {
  return RestartedInt([&] { return ::flock(fd, operation); });
}
// Takes the lowest free number and sets close-on-exec in one step; plain dup would leave the copy
// open across an exec.
int LinuxSyscalls::Dup(int fd) { return static_cast<int>(Result(::fcntl(fd, F_DUPFD_CLOEXEC, 0))); }
int LinuxSyscalls::Pipe(int fds[2]) { return static_cast<int>(Result(::pipe2(fds, O_CLOEXEC))); }
// SOCK_SEQPACKET keeps message borders, so what one Send writes arrives as one message in
// ReceiveWaiting.
int LinuxSyscalls::SocketPair(int fds[2]) {
  return static_cast<int>(Result(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds)));
}
// Only tests whether a connection can be made: the socket is closed again on success too. It
// returns 0 or a negative errno. The socket is non-blocking so that poll, not the kernel's own
// much longer limit, bounds the wait.
int LinuxSyscalls::TryConnect(const sockaddr* address, socklen_t length, int timeout_ms) {
  const int fd = static_cast<int>(Result(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
  if (fd < 0) return fd;
  int r = static_cast<int>(Result(::connect(fd, address, length)));
  if (r == -EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    r = static_cast<int>(Result(::poll(&p, 1, timeout_ms)));
    int error = 0;
    socklen_t size = sizeof error;
    if (r == 0) {
      // poll reports running out of time as 0, which would otherwise read as success.
      r = -ETIMEDOUT;
    } else if (r > 0) {
      // Being writable says only that the attempt has ended; SO_ERROR says how. It is 0 when
      // connected, while ECONNREFUSED (111) gives -111.
      r = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0 ? -errno : -error;
    }
  }
  ::close(fd);
  return r;
}
long LinuxSyscalls::Send(int fd, const void* buf, std::size_t count) {
  // MSG_NOSIGNAL turns a vanished peer into -EPIPE, where SIGPIPE could end the process.
  return Restarted([&] { return ::send(fd, buf, count, MSG_NOSIGNAL); });
}
// Takes the messages already waiting, at most 8 a call, and returns how many, or -EAGAIN if there
// are none. Message i lands at buf + i * size, so with size 512 three messages start at 0, 512 and
// 1024. buf needs count * size bytes and lengths needs count entries.
int LinuxSyscalls::ReceiveWaiting(int fd, void* buf, std::size_t size, std::size_t count, std::size_t* lengths) {
  constexpr std::size_t kMost = 8;
  if (count > kMost) count = kMost;
  iovec parts[kMost];
  mmsghdr messages[kMost] = {};
  for (std::size_t i = 0; i < count; ++i) {
    parts[i] = {static_cast<char*>(buf) + i * size, size};
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int n = RestartedInt([&] { return ::recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr); });
  // With a negative n the loop does not run; entries of lengths from n upward keep their old
  // values.
  for (int i = 0; i < n; ++i) lengths[i] = messages[i].msg_len;
  return n;
}
int LinuxSyscalls::Dup2(int from, int to) { return RestartedInt([&] { return ::dup2(from, to); }); }
int LinuxSyscalls::CloseFrom(int lowest) {
  // The range runs to the highest possible number, so lowest and everything above it are closed
  // without trying them one by one.
  return static_cast<int>(Result(::syscall(SYS_close_range, lowest, ~0U, 0)));
}
int LinuxSyscalls::Poll(pollfd* fds, std::size_t count, int timeout_ms) {
  // A signal comes back as -EINTR, because a plain repeat would start the full timeout again.
  return static_cast<int>(Result(::poll(fds, count, timeout_ms)));
}
int LinuxSyscalls::MakeTimer() {
  return static_cast<int>(Result(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)));
}
// A default time point leaves the spec all zero and so disarms the timer. The interval stays zero,
// so it fires once per setting.
int LinuxSyscalls::SetTimer(int fd, Clock::TimePoint at) {
  // steady_clock is CLOCK_MONOTONIC, so a Clock::Now reading is an absolute time here.
  std::int64_t ns = at.time_since_epoch().count();
  // A time at or before the clock's start is long past: it expires at once, where 0 would disarm.
  if (at != Clock::TimePoint{} && ns <= 0) ns = 1;
  // The kernel wants nanoseconds below one second: 2500000000 becomes 2 s and 500000000 ns.
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  return static_cast<int>(Result(::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr)));
}
// timerfd_gettime gives the time left, which is zero for a one-shot timer that has expired or was
// disarmed, so 1 means it has yet to fire.
int LinuxSyscalls::TimerPending(int fd) {
  itimerspec spec{};
  const int r = static_cast<int>(Result(::timerfd_gettime(fd, &spec)));
  if (r < 0) return r;
  return spec.it_value.tv_sec != 0 || spec.it_value.tv_nsec != 0 ? 1 : 0;
}
int LinuxSyscalls::MakeCounter() {
  // Starts at zero, and a read takes the whole sum and resets it, so several writes can be
  // answered by one read.
  return static_cast<int>(Result(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)));
}

int LinuxSyscalls::OpenAt(int dir, const char* path, int flags, mode_t mode) {
  return RestartedInt([&] { return ::openat(dir, path, flags, mode); });
}
int LinuxSyscalls::Stat(const char* path, struct stat* st) {
  return RestartedInt([&] { return ::stat(path, st); });
}
int LinuxSyscalls::StatAt(int dir, const char* path, struct stat* st, int flags) {
  return RestartedInt([&] { return ::fstatat(dir, path, st, flags); });
}
int LinuxSyscalls::FStat(int fd, struct stat* st) {
  return RestartedInt([&] { return ::fstat(fd, st); });
}
int LinuxSyscalls::FChmod(int fd, mode_t mode) {
  return RestartedInt([&] { return ::fchmod(fd, mode); });
}
int LinuxSyscalls::FChown(int fd, uid_t owner, gid_t group) {
  return RestartedInt([&] { return ::fchown(fd, owner, group); });
}
int LinuxSyscalls::FFileSystemStat(int fd, struct statvfs* st) {
  return RestartedInt([&] { return ::fstatvfs(fd, st); });
}
// The result is a length: readlink adds no terminating zero and cuts silently, so a result equal
// to size may be incomplete.
long LinuxSyscalls::ReadLink(const char* path, char* buf, std::size_t size) {
  return Restarted([&] { return ::readlink(path, buf, size); });
}
long LinuxSyscalls::ReadLinkAt(int dir, const char* path, char* buf, std::size_t size) {
  return Restarted([&] { return ::readlinkat(dir, path, buf, size); });
}
int LinuxSyscalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return RestartedInt([&] { return ::renameat(from_dir, from, to_dir, to); });
}
// Without AT_REMOVEDIR a folder is refused, so this deletes only other entries.
int LinuxSyscalls::UnlinkAt(int dir, const char* path) {
  return RestartedInt([&] { return ::unlinkat(dir, path, 0); });
}
int LinuxSyscalls::MakeFolderAt(int dir, const char* path, mode_t mode) {
  return RestartedInt([&] { return ::mkdirat(dir, path, mode); });
}
int LinuxSyscalls::ChangeFolder(const char* path) {
  return RestartedInt([&] { return ::chdir(path); });
}
// Doubles the buffer, 256, 512, 1024 and so on, while getcwd reports ERANGE. On any other error
// path is left untouched.
int LinuxSyscalls::CurrentFolder(std::string& path) {
  std::string buf(256, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return -errno;
    buf.resize(buf.size() * 2);
  }
  path.assign(buf.c_str());
  return 0;
}
int LinuxSyscalls::ListFolderAt(int dir, const char* path, std::vector<std::string>& names) {
  const int fd = OpenAt(dir, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  // On success the stream owns fd and closedir closes it; only the failure branch closes it
  // directly.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved before Close, which could overwrite errno.
    const int error = -errno;
    Close(fd);
    return error;
  }
  names.clear();
  int r = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each round because adding a name may set it.
    errno = 0;
    const dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      r = -errno;
      break;
    }
    const std::string_view name(ent->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  // After a read error, names still holds the entries collected before it, so check the result
  // first.
  return r;
}
int LinuxSyscalls::Access(const char* path) { return static_cast<int>(Result(::access(path, F_OK))); }
int LinuxSyscalls::CanExecute(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return -errno;
  if (!S_ISREG(st.st_mode)) return -EACCES;  // as execve says of a folder or a device
  // AT_EACCESS tests the effective ids, which execve goes by; plain access would test the real
  // ones.
  return static_cast<int>(Result(::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS)));
}
int LinuxSyscalls::FatAttributesAt(int dir, const char* path, std::uint32_t& attributes) {
  // O_NONBLOCK: a FIFO swapped in since the caller looked must not hang the open.
  const int fd = OpenAt(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  struct stat st;
  int r = FStat(fd, &st);
  // Checked on the open descriptor, so the test and the ioctl below concern the same file even if
  // the path is replaced meanwhile.
  if (r == 0 && !S_ISREG(st.st_mode)) r = -ENODEV;
  if (r == 0) r = Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes);
  Close(fd);
  return r;
}

bool LinuxSyscalls::IsTerminal(int fd) { return ::isatty(fd) == 1; }
int LinuxSyscalls::GetTerminalMode(int fd, termios* mode) { return static_cast<int>(Result(::tcgetattr(fd, mode))); }
int LinuxSyscalls::SetTerminalMode(int fd, int when, const termios* mode) {
  return RestartedInt([&] { return ::tcsetattr(fd, when, mode); });
}

int LinuxSyscalls::SignalAction(int sig, const struct sigaction* action, struct sigaction* old) {
  return static_cast<int>(Result(::sigaction(sig, action, old)));
}
int LinuxSyscalls::SignalMask(int how, const sigset_t* set, sigset_t* old) {
  return static_cast<int>(Result(::sigprocmask(how, set, old)));
}
int LinuxSyscalls::Raise(int sig) { return static_cast<int>(Result(::raise(sig))); }

int LinuxSyscalls::WaitPid(int pid) {
  return RestartedInt([&] { return ::waitpid(pid, nullptr, 0); });
}
// Returns 0 while the child is still running, its pid once it has been reaped.
int LinuxSyscalls::WaitPidNoHang(int pid) {
  return RestartedInt([&] { return ::waitpid(pid, nullptr, WNOHANG); });
}
void LinuxSyscalls::ReapWhenEnded(int pid) { ReapChildWhenItEnds(pid); }
int LinuxSyscalls::Detach() {
  // No signal but SIGKILL and SIGSTOP may end the guardian: not a Ctrl-C, a hang-up, a kill of
  // the program's process group, nor a stray USR1 or real-time signal.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig = 1; sig < NSIG; ++sig) {
    // SIGKILL and SIGSTOP cannot be ignored. Ignoring SIGCHLD would make the kernel discard ended
    // children, and waitpid would then fail with ECHILD.
    if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD) continue;
    ::sigaction(sig, &ignore, nullptr);  // refused harmlessly for the C library's own numbers
  }
  // Spawn starts a child with every signal blocked. Unblocking comes after the ignoring, so a
  // signal already pending is dropped instead of acting.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Fails with -EPERM if the caller already leads a process group.
  return static_cast<int>(Result(::setsid()));
}
int LinuxSyscalls::Exec(const char* path, char* const argv[], char* const envp[]) {
  return static_cast<int>(Result(::execve(path, argv, envp)));
}
// Skips atexit handlers and stdio flushing, which belong to the parent in a child that shares its
// memory.
void LinuxSyscalls::Exit(int status) { ::_exit(status); }
int LinuxSyscalls::ProcessId() { return ::getpid(); }
uid_t LinuxSyscalls::EffectiveUser() { return ::geteuid(); }
// Needs privilege, as SetResGid to a foreign group does, so when giving up root both must come
// before SetResUid.
int LinuxSyscalls::SetGroups(std::size_t count, const gid_t* groups) {
  return static_cast<int>(Result(::setgroups(count, groups)));
}
int LinuxSyscalls::UserGroups(uid_t uid, const char* name, gid_t gid, std::vector<gid_t>& groups) {
  // The strings of entry, pw_name among them, point into this buffer, so it must outlive the
  // getgrouplist calls.
  std::vector<char> buf(16384);
  passwd entry {};
  passwd* found = nullptr;
  // A name that is not this uid's (SUDO_USER is only the environment's word) is not used.
  if (name == nullptr || ::getpwnam_r(name, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_uid != uid) {
    found = nullptr;
    if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) return -ENOENT;
  }
  // When the list is too short, getgrouplist stores the needed size in count. With 40 groups the
  // first try fails at 32 and the second succeeds at 40; further tries cover a list that grows in
  // between.
  int count = 32;
  for (int tries = 0; tries < 4; ++tries) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return 0;
    }
  }
  return -ENOMEM;
}
int LinuxSyscalls::SetResGid(gid_t real, gid_t effective, gid_t saved) {
  return static_cast<int>(Result(::setresgid(real, effective, saved)));
}
int LinuxSyscalls::SetResUid(uid_t real, uid_t effective, uid_t saved) {
  return static_cast<int>(Result(::setresuid(real, effective, saved)));
}
int LinuxSyscalls::DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // All-zero sets clear the effective, permitted and inheritable capabilities. Pid 0 in the header
  // means the calling thread alone.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return static_cast<int>(Result(::syscall(SYS_capset, &header, data)));
}
long LinuxSyscalls::Random(void* buf, std::size_t count) {
  // Returns -EAGAIN instead of waiting while the kernel's generator is not yet seeded, and may
  // deliver fewer bytes than asked.
  return Restarted([&] { return ::getrandom(buf, count, GRND_NONBLOCK); });
}

#if defined(__x86_64__) || defined(__i386__)
// Covers ports from to from + count - 1 for the calling thread. It has to succeed before OutByte,
// whose port instruction otherwise faults.
int LinuxSyscalls::IoPermission(unsigned long from, unsigned long count, int turn_on) {
  return static_cast<int>(Result(::ioperm(from, count, turn_on)));
}
void LinuxSyscalls::OutByte(std::uint8_t value, std::uint16_t port) { ::outb(value, port); }
#else
// Failing here tells the caller that there are no ports, so the empty OutByte below is not relied
// upon.
int LinuxSyscalls::IoPermission(unsigned long, unsigned long, int) { return -ENOSYS; }
void LinuxSyscalls::OutByte(std::uint8_t, std::uint16_t) {}
#endif

}  // namespace hs
