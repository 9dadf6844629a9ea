/*
 * Declares the implementation of the Syscalls interface that talks to the running kernel, and the
 * accessor for its shared instance. Callers hold a Syscalls reference, so another implementation
 * can take its place, as happens for a spawned child that runs beside this process. Nearly all
 * methods pass straight through and keep nothing between calls. The exception is the pair Spawn
 * and AwaitSpawned, tied together by spawning_.
 */
#pragma once
// The real system calls behind the seam.
#include "platform/system/syscalls.h"

namespace hs {

// Every method makes a few system calls at most; all but CurrentFolder and ListFolderAt (which
// allocate) are async-signal-safe.
struct SpawnArea;

// Not final: BesideSyscalls derives from it and replaces the calls a child makes before its exec
// with ones that leave errno alone.
class LinuxSyscalls : public Syscalls {
 public:
  // constexpr so that the global instance can be initialized at compile time.
  constexpr LinuxSyscalls() = default;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  long Read(int fd, void* buf, std::size_t count) override;
  long Write(int fd, const void* buf, std::size_t count) override;
  long PRead(int fd, void* buf, std::size_t count, off_t offset) override;
  long PWrite(int fd, const void* buf, std::size_t count, off_t offset) override;
  long Seek(int fd, off_t offset, int whence) override;
  int Truncate(int fd, off_t length) override;
  int Fsync(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  int Fcntl(int fd, int command, int arg) override;
  int Flock(int fd, int operation) override;
  int Dup(int fd) override;
  int Pipe(int fds[2]) override;
  int SocketPair(int fds[2]) override;
  int TryConnect(const sockaddr* address, socklen_t length, int timeout_ms) override;
  long Send(int fd, const void* buf, std::size_t count) override;
  int ReceiveWaiting(int fd, void* buf, std::size_t size, std::size_t count, std::size_t* lengths) override;
  int Dup2(int from, int to) override;
  int CloseFrom(int lowest) override;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override;
  int MakeTimer() override;
  int SetTimer(int fd, Clock::TimePoint at) override;
  int TimerPending(int fd) override;
  int MakeCounter() override;
  int OpenAt(int dir, const char* path, int flags, mode_t mode) override;
  int Stat(const char* path, struct stat* st) override;
  int StatAt(int dir, const char* path, struct stat* st, int flags) override;
  int FStat(int fd, struct stat* st) override;
  int FChmod(int fd, mode_t mode) override;
  int FChown(int fd, uid_t owner, gid_t group) override;
  int FFileSystemStat(int fd, struct statvfs* st) override;
  long ReadLink(const char* path, char* buf, std::size_t size) override;
  long ReadLinkAt(int dir, const char* path, char* buf, std::size_t size) override;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int UnlinkAt(int dir, const char* path) override;
  int MakeFolderAt(int dir, const char* path, mode_t mode) override;
  int ChangeFolder(const char* path) override;
  int CurrentFolder(std::string& path) override;
  int ListFolderAt(int dir, const char* path, std::vector<std::string>& names) override;
  int Access(const char* path) override;
  int CanExecute(const char* path) override;
  int FatAttributesAt(int dir, const char* path, std::uint32_t& attributes) override;
  bool IsTerminal(int fd) override;
  int GetTerminalMode(int fd, termios* mode) override;
  int SetTerminalMode(int fd, int when, const termios* mode) override;
  int SignalAction(int sig, const struct sigaction* action, struct sigaction* old) override;
  int SignalMask(int how, const sigset_t* set, sigset_t* old) override;
  int Raise(int sig) override;
  // Returns the child's pid or a negative errno, possibly before the child has exec'd. The child
  // works in this process's memory until then, so arg and all it refers to must stay valid and
  // unchanged until AwaitSpawned returns. A second Spawn first waits for the previous child's
  // exec.
  int Spawn(void (*child)(Syscalls&, void*), void* arg) override;
  // Waits for the exec or end of the last spawned child, then unmaps its stack; returns at once if
  // there is none. It does not reap the child, which still needs WaitPid or ReapWhenEnded.
  void AwaitSpawned() override;
  int WaitPid(int pid) override;
  int WaitPidNoHang(int pid) override;
  void ReapWhenEnded(int pid) override;
  int Detach() override;
  // Returns only on failure, with a negative errno.
  int Exec(const char* path, char* const argv[], char* const envp[]) override;
  [[noreturn]] void Exit(int status) override;
  int ProcessId() override;
  uid_t EffectiveUser() override;
  int SetGroups(std::size_t count, const gid_t* groups) override;
  int UserGroups(uid_t uid, const char* name, gid_t gid, std::vector<gid_t>& groups) override;
  int SetResGid(gid_t real, gid_t effective, gid_t saved) override;
  int SetResUid(uid_t real, uid_t effective, uid_t saved) override;
  int DropCapabilities() override;
  long Random(void* buf, std::size_t count) override;
  int IoPermission(unsigned long from, unsigned long count, int turn_on) override;
  void OutByte(std::uint8_t value, std::uint16_t port) override;
 private:
  // Stays null when the spawn itself waited for the exec, as that child's stack is a local array.
  // No lock guards it, so Spawn and AwaitSpawned must not run on two threads at once.
  SpawnArea* spawning_ = nullptr;  // the last spawn's stack, until its child has exec'd or ended
};

// The one real instance, usable from signal handlers (it is built before main runs).
Syscalls& RealSyscalls();

}  // namespace hs
