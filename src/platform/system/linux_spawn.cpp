// The spawn of a child that shares this process's memory until its exec, without waiting for it.
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/system/linux_syscalls.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace hs {

namespace {

// The child runs beside this process, in its memory and with its thread's errno, until it
// execs: a call that failed there and set errno could change what a failure here reads. Its
// calls go straight to the kernel instead.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kBeside = true;
long Raw(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long r;
  asm volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9) : "rcx", "r11", "memory");
  return r;
}
#elif defined(__aarch64__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kBeside = true;
long Raw(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  register long x8 asm("x8") = n;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
}
#else
// Elsewhere, and where the sanitizer run-time keeps state of its own per thread, the spawn
// waits for the exec as vfork does, so the child never runs beside this process.
constexpr bool kBeside = false;
long Raw(long, long = 0, long = 0, long = 0, long = 0, long = 0, long = 0) { return -ENOSYS; }
#endif

template <class Call>
long RawRestarted(Call call) {
  long r;
  do r = call();
  while (r == -EINTR);
  return r;
}

// The calls a child makes before its exec, none of them through errno.
class BesideSyscalls final : public LinuxSyscalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return static_cast<int>(RawRestarted([&] { return Raw(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags, mode); }));
  }
  int Close(int fd) override {
    const long r = Raw(SYS_close, fd);
    return r == -EINTR ? 0 : static_cast<int>(r);  // closed anyway
  }
  int Fcntl(int fd, int command, int arg) override {
    return static_cast<int>(RawRestarted([&] { return Raw(SYS_fcntl, fd, command, arg); }));
  }
  int Dup2(int from, int to) override {
    // dup3 refuses a number onto itself, which dup2 allows for an open one.
    if (from == to) return Fcntl(from, F_GETFD, 0) < 0 ? -EBADF : to;
    return static_cast<int>(RawRestarted([&] { return Raw(SYS_dup3, from, to, 0); }));
  }
  int CloseFrom(int lowest) override { return static_cast<int>(Raw(SYS_close_range, lowest, ~0U, 0)); }
  int ChangeFolder(const char* path) override {
    return static_cast<int>(RawRestarted([&] { return Raw(SYS_chdir, reinterpret_cast<long>(path)); }));
  }
  long Send(int fd, const void* buf, std::size_t count) override {
    return RawRestarted(
        [&] { return Raw(SYS_sendto, fd, reinterpret_cast<long>(buf), static_cast<long>(count), MSG_NOSIGNAL, 0, 0); });
  }
  int Exec(const char* path, char* const argv[], char* const envp[]) override {
    return static_cast<int>(Raw(SYS_execve, reinterpret_cast<long>(path), reinterpret_cast<long>(argv), reinterpret_cast<long>(envp)));
  }
  [[noreturn]] void Exit(int status) override {
    for (;;) Raw(SYS_exit_group, status);
  }
};

// Valgrind runs no child in the program's memory but a vfork's, which it makes a fork.
bool Beside() { return kBeside && !RUNNING_ON_VALGRIND; }

constexpr std::size_t kPage = 4096;
constexpr std::size_t kStack = 64 * 1024;

}  // namespace

// One mapping: a guard page, the child's stack, and what the child and this process share.
struct SpawnArea {
  void (*child)(Syscalls&, void*);
  void* arg;
  bool beside;  // the child runs beside this process rather than holding it up
  // Not zero until the child's exec or end, when the kernel clears it and wakes its waiters.
  pid_t running;
};

namespace {

int SpawnedChild(void* p) {
  const auto& s = *static_cast<const SpawnArea*>(p);
  if (s.beside) {
    BesideSyscalls beside;  // on the child's own stack: nothing of this process is set up for it
    s.child(beside, s.arg);
    beside.Exit(127);  // a child that neither execs nor exits
  } else {
    s.child(RealSyscalls(), s.arg);
    ::_exit(127);
  }
}

}  // namespace

int LinuxSyscalls::Spawn(void (*child)(Syscalls&, void*), void* arg) {
  if (spawning_) AwaitSpawned();
  // The child runs with signals blocked: a handler of this process run on the child's side
  // would act on this process's memory.
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &old);
  long pid;
  int error = 0;
  if (Beside()) {
    void* m = ::mmap(nullptr, kPage + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) {
      error = errno;
      pid = -1;
    } else {
      char* base = static_cast<char*>(m);
      ::mprotect(base, kPage, PROT_NONE);  // an overflow faults instead of writing past the stack
      // The shared part sits at the top, the stack grows down from below it.
      auto* s = new (base + kPage + kStack - sizeof(SpawnArea)) SpawnArea{child, arg, true, 1};
      char* top = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(s) & ~std::uintptr_t{63});
      pid = ::clone(&SpawnedChild, top, CLONE_VM | CLONE_CHILD_CLEARTID | SIGCHLD, s, nullptr, nullptr, &s->running);
      if (pid < 0) {
        error = errno;
        ::munmap(m, kPage + kStack);
      } else {
        spawning_ = s;
      }
    }
  } else {
    alignas(64) char stack[kStack];
    SpawnArea s{child, arg, false, 0};
    pid = ::clone(&SpawnedChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
    error = errno;
#if defined(__SANITIZE_ADDRESS__)
    // The child's frames left their marks in the shadow memory both share.
    __asan_unpoison_memory_region(stack, sizeof stack);
#endif
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid < 0 ? -error : static_cast<int>(pid);
}

void LinuxSyscalls::AwaitSpawned() {
  if (!spawning_) return;
  pid_t* word = &spawning_->running;
  for (pid_t v; (v = __atomic_load_n(word, __ATOMIC_ACQUIRE)) != 0;) {
    ::syscall(SYS_futex, word, FUTEX_WAIT, v, nullptr, nullptr, 0);  // woken by the kernel's clear
  }
  char* base = reinterpret_cast<char*>(spawning_) + sizeof(SpawnArea) - kStack - kPage;
  ::munmap(base, kPage + kStack);
  spawning_ = nullptr;
}

}  // namespace hs
