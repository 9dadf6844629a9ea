/*
 * Gives each system call declared in StrictSyscalls a body that ends the process through
 * Unscripted, handing it the method's own name as text. A double derives from the class and
 * overrides just the calls its test expects; a call it leaves alone lands here, gets its name
 * printed on stderr and aborts. No state is kept and no argument is read, so the outcome is the
 * same whatever was passed.
 */
#include "testing/strict_syscalls.h"

#include <cstdio>
#include <cstdlib>

namespace hs {

// Ends with abort rather than an exception or an error code, because code further up the stack
// could catch or handle either and let the test run on. No destructors or atexit handlers run; the
// process dies by SIGABRT, which a test runner can tell from an ordinary exit status.
void StrictSyscalls::Unscripted(const char* call) {
  std::fprintf(stderr, "unscripted system call: %s\n", call);
  // abort need not flush stdio streams, so the message is pushed out first; otherwise the name
  // could be lost if stderr had been given a buffer.
  std::fflush(stderr);
  std::abort();
}

// The bodies below that have a result type need no return statement: Unscripted is declared
// [[noreturn]], so control does not reach their closing brace. The text passed must match the
// method's name, as it is the only clue printed about which call was made.
int StrictSyscalls::Open(const char*, int, mode_t) { Unscripted("Open"); }
int StrictSyscalls::Close(int) { Unscripted("Close"); }
long StrictSyscalls::Read(int, void*, std::size_t) { Unscripted("Read"); }
long StrictSyscalls::Write(int, const void*, std::size_t) { Unscripted("Write"); }
long StrictSyscalls::PRead(int, void*, std::size_t, off_t) { Unscripted("PRead"); }
long StrictSyscalls::PWrite(int, const void*, std::size_t, off_t) { Unscripted("PWrite"); }
long StrictSyscalls::Seek(int, off_t, int) { Unscripted("Seek"); }
int StrictSyscalls::Truncate(int, off_t) { Unscripted("Truncate"); }
int StrictSyscalls::Fsync(int) { Unscripted("Fsync"); }
int StrictSyscalls::Ioctl(int, unsigned long, void*) { Unscripted("Ioctl"); }
int StrictSyscalls::Fcntl(int, int, int) { Unscripted("Fcntl"); }
int StrictSyscalls::Flock(int, int) { Unscripted("Flock"); }
int StrictSyscalls::Dup(int) { Unscripted("Dup"); }
int StrictSyscalls::Pipe(int[2]) { Unscripted("Pipe"); }
int StrictSyscalls::Poll(pollfd*, std::size_t, int) { Unscripted("Poll"); }
int StrictSyscalls::MakeTimer() { Unscripted("MakeTimer"); }
int StrictSyscalls::SetTimer(int, Clock::TimePoint) { Unscripted("SetTimer"); }
int StrictSyscalls::TimerPending(int) { Unscripted("TimerPending"); }
int StrictSyscalls::MakeCounter() { Unscripted("MakeCounter"); }
int StrictSyscalls::OpenAt(int, const char*, int, mode_t) { Unscripted("OpenAt"); }
int StrictSyscalls::Stat(const char*, struct stat*) { Unscripted("Stat"); }
int StrictSyscalls::StatAt(int, const char*, struct stat*, int) { Unscripted("StatAt"); }
int StrictSyscalls::FStat(int, struct stat*) { Unscripted("FStat"); }
int StrictSyscalls::FChmod(int, mode_t) { Unscripted("FChmod"); }
int StrictSyscalls::FChown(int, uid_t, gid_t) { Unscripted("FChown"); }
int StrictSyscalls::FFileSystemStat(int, struct statvfs*) { Unscripted("FFileSystemStat"); }
long StrictSyscalls::ReadLink(const char*, char*, std::size_t) { Unscripted("ReadLink"); }
long StrictSyscalls::ReadLinkAt(int, const char*, char*, std::size_t) { Unscripted("ReadLinkAt"); }
int StrictSyscalls::RenameAt(int, const char*, int, const char*) { Unscripted("RenameAt"); }
int StrictSyscalls::UnlinkAt(int, const char*) { Unscripted("UnlinkAt"); }
int StrictSyscalls::MakeFolderAt(int, const char*, mode_t) { Unscripted("MakeFolderAt"); }
int StrictSyscalls::ChangeFolder(const char*) { Unscripted("ChangeFolder"); }
int StrictSyscalls::CurrentFolder(std::string&) { Unscripted("CurrentFolder"); }
int StrictSyscalls::ListFolderAt(int, const char*, std::vector<std::string>&) { Unscripted("ListFolderAt"); }
int StrictSyscalls::Access(const char*) { Unscripted("Access"); }
int StrictSyscalls::CanExecute(const char*) { Unscripted("CanExecute"); }
int StrictSyscalls::FatAttributesAt(int, const char*, std::uint32_t&) { Unscripted("FatAttributesAt"); }
// false would be a believable answer, so a quiet default here could not be told from a scripted
// one. The same goes for EffectiveUser below, where any number could be a real user.
bool StrictSyscalls::IsTerminal(int) { Unscripted("IsTerminal"); }
int StrictSyscalls::GetTerminalMode(int, termios*) { Unscripted("GetTerminalMode"); }
int StrictSyscalls::SetTerminalMode(int, int, const termios*) { Unscripted("SetTerminalMode"); }
int StrictSyscalls::SignalAction(int, const struct sigaction*, struct sigaction*) { Unscripted("SignalAction"); }
int StrictSyscalls::SignalMask(int, const sigset_t*, sigset_t*) { Unscripted("SignalMask"); }
int StrictSyscalls::Raise(int) { Unscripted("Raise"); }
// The function handed in is not run, neither here nor in a child: the abort comes before anything
// is started.
int StrictSyscalls::Spawn(void (*)(Syscalls&, void*), void*) { Unscripted("Spawn"); }
void StrictSyscalls::AwaitSpawned() { Unscripted("AwaitSpawned"); }
int StrictSyscalls::WaitPid(int) { Unscripted("WaitPid"); }
int StrictSyscalls::Detach() { Unscripted("Detach"); }
int StrictSyscalls::WaitPidNoHang(int) { Unscripted("WaitPidNoHang"); }
void StrictSyscalls::ReapWhenEnded(int) { Unscripted("ReapWhenEnded"); }
int StrictSyscalls::Exec(const char*, char* const[], char* const[]) { Unscripted("Exec"); }
int StrictSyscalls::SocketPair(int[2]) { Unscripted("SocketPair"); }
int StrictSyscalls::TryConnect(const sockaddr*, socklen_t, int) { Unscripted("TryConnect"); }
long StrictSyscalls::Send(int, const void*, std::size_t) { Unscripted("Send"); }
int StrictSyscalls::ReceiveWaiting(int, void*, std::size_t, std::size_t, std::size_t*) { Unscripted("ReceiveWaiting"); }
int StrictSyscalls::Dup2(int, int) { Unscripted("Dup2"); }
int StrictSyscalls::CloseFrom(int) { Unscripted("CloseFrom"); }
int StrictSyscalls::SetGroups(std::size_t, const gid_t*) { Unscripted("SetGroups"); }
int StrictSyscalls::UserGroups(uid_t, const char*, gid_t, std::vector<gid_t>&) { Unscripted("UserGroups"); }
int StrictSyscalls::SetResGid(gid_t, gid_t, gid_t) { Unscripted("SetResGid"); }
int StrictSyscalls::SetResUid(uid_t, uid_t, uid_t) { Unscripted("SetResUid"); }
int StrictSyscalls::DropCapabilities() { Unscripted("DropCapabilities"); }
// Even a request to end the process counts as unscripted. It aborts instead of leaving with the
// given status, so an exit with 0 cannot pass for a successful test.
void StrictSyscalls::Exit(int) { Unscripted("Exit"); }
int StrictSyscalls::ProcessId() { Unscripted("ProcessId"); }
uid_t StrictSyscalls::EffectiveUser() { Unscripted("EffectiveUser"); }
long StrictSyscalls::Random(void*, std::size_t) { Unscripted("Random"); }
int StrictSyscalls::IoPermission(unsigned long, unsigned long, int) { Unscripted("IoPermission"); }
// A void call has no result that could look odd to the caller, so ignoring it would go unnoticed;
// the abort makes it show.
void StrictSyscalls::OutByte(std::uint8_t, std::uint16_t) { Unscripted("OutByte"); }

}  // namespace hs
