#!/bin/sh
# Fails when a source file outside the system-call seam calls the system directly.
# Usage: check_syscalls.sh SRC_DIR
# The seam is platform/system/linux_syscalls.cpp, with linux_spawn.cpp for the spawn: everything else reaches the system through the
# Syscalls table, so tests can script and fail any call. Calls are found by name (the POSIX and
# Linux wrappers below) where a call can stand: at the start of a statement, after an operator or
# `return`, or qualified as ::name or std::name. Comments and string literals are left out; a
# method of the same name (x.open(), x->read()) or a definition (Type::open) is no call.
# Time is the clock's job, and it has a double of its own; stdio streams and the dynamic loader
# are not system calls.
src=${1:?usage: check_syscalls.sh SRC_DIR}
calls='open|openat|creat|close|read|write|pread|pwrite|readv|writev|lseek|truncate|ftruncate|fsync|fdatasync|sync|ioctl|fcntl|flock|lockf|dup|dup2|dup3|pipe|pipe2|poll|ppoll|select|pselect|epoll_wait|stat|lstat|fstat|fstatat|statvfs|fstatvfs|chmod|fchmod|chown|fchown|lchown|readlink|readlinkat|rename|renameat|link|symlink|unlink|unlinkat|mkdir|mkdirat|rmdir|chdir|fchdir|getcwd|opendir|fdopendir|readdir|closedir|access|faccessat|isatty|tcgetattr|tcsetattr|tcflush|tcdrain|ttyname|sigaction|signal|sigprocmask|pthread_sigmask|raise|kill|sigsuspend|pause|alarm|fork|vfork|execv|execve|execvp|execl|execlp|posix_spawn|posix_spawnp|waitpid|wait|setsid|_exit|getpid|getppid|getuid|geteuid|getgid|getegid|getrandom|ioperm|iopl|outb|inb|mmap|munmap|socket|connect|bind|listen|accept|send|recv|sendto|recvfrom|nanosleep|usleep|sleep'
before='(^[[:space:]]*|[][(=,!&|;{}?+*/%^-][[:space:]]*|return[[:space:]]+|(^|[^A-Za-z0-9_:])::|std::)'
bad=0
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
  case "$file" in platform/system/linux_syscalls.cpp | platform/system/linux_spawn.cpp) continue ;; esac
  # Line comments, one-line block comments, then string and character literals.
  hits=$(sed -e 's|//.*$||' -e 's|/\*.*\*/||g' -e 's/"\([^"\\]\|\\.\)*"/""/g' -e "s/'\\([^'\\\\]\\|\\\\.\\)*'/''/g" \
    "$src/$file" | grep -nE "$before($calls)[[:space:]]*\\(")
  if [ -n "$hits" ]; then
    echo "$hits" | sed "s|^|$file:|"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "system calls: every one goes through the seam"
exit $bad
