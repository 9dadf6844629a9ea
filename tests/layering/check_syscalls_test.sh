#!/bin/sh
# The seam check itself: each direct call planted in a small tree fails it; calls through the
# seam, methods and definitions of the same names, comments and strings pass.
check=$(dirname "$0")/check_syscalls.sh
. "$(dirname "$0")/tree_cases.sh"
# name | file | line | expected status
while IFS='|' read -r name file line want; do
  rm -rf "$tmp/src" && mkdir -p "$tmp/src/platform/system"
  printf 'int Seam() { return ::open("x", 0); }\n' >"$tmp/src/platform/system/linux_syscalls.cpp"
  mkdir -p "$tmp/src/$(dirname "$file")"
  printf 'void F(Syscalls& sys) {\n  sys.Close(3);\n%s\n}\n' "$line" >"$tmp/src/$file"
  expect "$name" "$want" "$check"
done <<'CASES'
only calls through the seam|platform/files/a.cpp|  if (sys.Open(p, 0, 0) < 0) return;|0
a method of the same name|toolkit/a.cpp|  if (menu.open() && file->read(buf)) done = true;|0
a definition of the same name|toolkit/a.cpp|bool Menu::open() const { return true; }|0
a declaration of the same name|toolkit/a.h|  bool open() const;|0
a call in a comment|app/a.cpp|  // close(fd) is the seam's job|0
a call in a string|app/a.cpp|  Say("write(2) failed");|0
a global-qualified call|platform/files/a.cpp|  ::close(fd);|1
a statement that is a call|platform/terminal/a.cpp|  close(fd);|1
a call in a condition|platform/terminal/a.cpp|  if (isatty(0)) Clear();|1
a call in an assignment|platform/system/signals.cpp|  n = write(fd, buf, 1);|1
a call returned|platform/printers/a.cpp|  return poll(&p, 1, 0);|1
a std-qualified call|platform/terminal/a.cpp|  std::signal(SIGTTOU, SIG_IGN);|1
a call after an operator|platform/hardware/a.cpp|  ok = ok && !fsync(fd);|1
a call in a header|testing/a.h|  inline int Pid() { return getpid(); }|1
a call in main|main.cpp|  ::_exit(1);|1
CASES
finish
