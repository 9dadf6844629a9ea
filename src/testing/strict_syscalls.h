/*
 * Declares an implementation of Syscalls in which each listed call ends the process, meant to be
 * derived from. A double overrides the calls its test scripts and inherits the others, so code
 * that works through a Syscalls reference reaches either the scripted body or the abort by
 * ordinary virtual dispatch. The class adds no data members; a double keeps whatever state its
 * script needs.
 */
#pragma once
// The one base of the system-call doubles. Every call it is not scripted for stops the test
// loudly, naming the call: a double that answers a call it was not written for (a quiet
// -ENOSYS, say) would let a test pass on a path nobody meant it to take.
#include "platform/system/syscalls.h"

namespace hs {

class StrictSyscalls : public Syscalls {
 public:
  // The override on each line ties it to a virtual of Syscalls: if a signature there changes, the
  // build breaks here instead of leaving an unrelated function that nobody calls.
  int Open(const char*, int, mode_t) override;
  int Close(int) override;
  long Read(int, void*, std::size_t) override;
  long Write(int, const void*, std::size_t) override;
  long PRead(int, void*, std::size_t, off_t) override;
  long PWrite(int, const void*, std::size_t, off_t) override;
  long Seek(int, off_t, int) override;
  int Truncate(int, off_t) override;
  int Fsync(int) override;
  int Ioctl(int, unsigned long, void*) override;
  int Fcntl(int, int, int) override;
  int Flock(int, int) override;
  int Dup(int) override;
  int Pipe(int[2]) override;
  int SocketPair(int[2]) override;
  int TryConnect(const sockaddr*, socklen_t, int) override;
  long Send(int, const void*, std::size_t) override;
  int ReceiveWaiting(int, void*, std::size_t, std::size_t, std::size_t*) override;
  int Dup2(int, int) override;
  int CloseFrom(int) override;
  int Poll(pollfd*, std::size_t, int) override;
  int MakeTimer() override;
  int SetTimer(int, Clock::TimePoint) override;
  int TimerPending(int) override;
  int MakeCounter() override;
  int OpenAt(int, const char*, int, mode_t) override;
  // The word struct is needed because POSIX also has a function named stat, which hides the plain
  // type name; statvfs and sigaction below are spelled out for the same reason.
  int Stat(const char*, struct stat*) override;
  int StatAt(int, const char*, struct stat*, int) override;
  int FStat(int, struct stat*) override;
  int FChmod(int, mode_t) override;
  int FChown(int, uid_t, gid_t) override;
  int FFileSystemStat(int, struct statvfs*) override;
  long ReadLink(const char*, char*, std::size_t) override;
  long ReadLinkAt(int, const char*, char*, std::size_t) override;
  int RenameAt(int, const char*, int, const char*) override;
  int UnlinkAt(int, const char*) override;
  int MakeFolderAt(int, const char*, mode_t) override;
  int ChangeFolder(const char*) override;
  int CurrentFolder(std::string&) override;
  int ListFolderAt(int, const char*, std::vector<std::string>&) override;
  int Access(const char*) override;
  int CanExecute(const char*) override;
  int FatAttributesAt(int, const char*, std::uint32_t&) override;
  bool IsTerminal(int) override;
  int GetTerminalMode(int, termios*) override;
  int SetTerminalMode(int, int, const termios*) override;
  int SignalAction(int, const struct sigaction*, struct sigaction*) override;
  int SignalMask(int, const sigset_t*, sigset_t*) override;
  int Raise(int) override;
  int Spawn(void (*)(Syscalls&, void*), void*) override;
  void AwaitSpawned() override;
  int WaitPid(int) override;
  int WaitPidNoHang(int) override;
  void ReapWhenEnded(int) override;
  int Detach() override;
  int Exec(const char*, char* const[], char* const[]) override;
  void Exit(int) override;
  int ProcessId() override;
  uid_t EffectiveUser() override;
  int SetGroups(std::size_t, const gid_t*) override;
  int UserGroups(uid_t, const char*, gid_t, std::vector<gid_t>&) override;
  int SetResGid(gid_t, gid_t, gid_t) override;
  int SetResUid(uid_t, uid_t, uid_t) override;
  int DropCapabilities() override;
  long Random(void*, std::size_t) override;
  int IoPermission(unsigned long, unsigned long, int) override;
  void OutByte(std::uint8_t, std::uint16_t) override;

 protected:
  // Protected so that a derived double can call it too, for instance when a scripted call arrives
  // more often than planned. [[noreturn]] has to stand on this first declaration; it lets a body
  // with any result type end in this call.
  [[noreturn]] static void Unscripted(const char* call);
};

}  // namespace hs
