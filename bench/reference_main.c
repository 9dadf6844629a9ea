/* The references a run is compared with: as little as the figure needs, in plain C.
 *   hs_bench_reference frame FILE         raw mode, FILE's bytes in one write, then wait for a key
 *   hs_bench_reference run FILE SECONDS   one poll of the terminal and one write of FILE a second */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static char bytes[1 << 16];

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
  } else {
    int seconds = argc > 3 ? atoi(argv[3]) : 0;
    for (int i = 0; i < seconds && poll(&key, 1, 1000) == 0; ++i) write_all(bytes, n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
