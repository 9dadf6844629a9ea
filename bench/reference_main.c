/* The references a run is compared with: as little as the figure needs, in plain C.
 *   hs_bench_reference frame FILE           raw mode, FILE's bytes in one write, then wait for a key
 *   hs_bench_reference run FILE SECONDS     one poll of the terminal and one write of FILE a second
 *   hs_bench_reference guarded FILE SECONDS the same, with the two calls a second a guarded motor
 *                                           needs: the guardian's count of motor-offs taken (a read
 *                                           of an eventfd) and the next expiry set on the timer both
 *                                           share (timerfd) */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static char bytes[1 << 16];

/* A guardian's part, in a process of its own as ours is: at each expiry of the shared timer, one
 * more on the shared count; it leaves when the other end of the socket closes. */
static void guardian(int sock, int timer, int offs) {
  struct pollfd p[2] = {{sock, POLLIN, 0}, {timer, POLLIN, 0}};
  unsigned long long expiries, one = 1;
  while (poll(p, 2, -1) > 0 && !(p[0].revents & (POLLIN | POLLHUP))) {
    if (read(timer, &expiries, sizeof expiries) > 0 && write(offs, &one, sizeof one) < 0) break;
  }
  _exit(0);
}

static void set_expiry(int timer, long ns_from_now) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long t = now.tv_sec * 1000000000LL + now.tv_nsec + ns_from_now;
  struct itimerspec at = {{0, 0}, {(time_t)(t / 1000000000LL), (long)(t % 1000000000LL)}};
  timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, NULL);
}

static void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FILE* in = fopen(argv[2], "rb");
  if (!in) return 1;
  size_t n = fread(bytes, 1, sizeof bytes, in);
  fclose(in);
  struct termios saved, raw;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  struct pollfd key = {STDIN_FILENO, POLLIN, 0};
  if (strcmp(argv[1], "frame") == 0) {
    write_all(bytes, n);
    poll(&key, 1, -1);
  } else if (strcmp(argv[1], "run") == 0) {
    int seconds = argc > 3 ? atoi(argv[3]) : 0;
    for (int i = 0; i < seconds && poll(&key, 1, 1000) == 0; ++i) write_all(bytes, n);
  } else {
    int seconds = argc > 3 ? atoi(argv[3]) : 0;
    int sv[2];
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    int offs = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (timer < 0 || offs < 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
      close(sv[0]);
      guardian(sv[1], timer, offs);
    }
    close(sv[1]);
    unsigned long long counted;
    /* The expiry falls just before each wake-up, as a step's does. */
    set_expiry(timer, 990000000L);
    for (int i = 0; i < seconds && poll(&key, 1, 1000) == 0; ++i) {
      if (read(offs, &counted, sizeof counted) < 0) counted = 0;
      write_all(bytes, n);
      set_expiry(timer, 990000000L);
    }
    close(sv[0]);
    waitpid(child, NULL, 0);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
