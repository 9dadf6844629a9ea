// Waiting on the terminal: a frame drawn, the exit after Esc.
#include "bench/bench.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hs::bench {

// ---- waiting on the terminal -----------------------------------------------------------


// Pumps until drawn() holds and no output has come for `quiet`. The figure ends at the last
// byte, not after the quiet spell, which only proves that the frame was complete.
Frame WaitDrawn(PtyHarness& h, Clock::time_point start, std::size_t from, const std::function<bool()>& drawn,
                milliseconds quiet, milliseconds timeout) {
  Clock::time_point last = start;
  bool seen = false;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (seen && now - last >= quiet) return {true, Seconds(last - start), h.TotalBytes() - from};
    if (now - start > timeout) return {};
    auto wait = seen ? std::chrono::duration_cast<milliseconds>(quiet - (now - last)) : 10ms;
    if (h.Pump(std::max(wait, 1ms)) > 0) last = Clock::now();
    if (!seen) seen = drawn();
  }
}


// Sends Esc and times its effect: the first output (the screen being restored) and the exit.
Ending EscToExit(PtyHarness& h) {
  Ending out;
  int pfd = PidFd(h.pid());
  h.Pump();
  std::size_t before = h.TotalBytes();
  Clock::time_point t0 = Clock::now();
  h.Press(Key::kEsc);
  for (;;) {
    h.Pump();
    Clock::time_point now = Clock::now();
    if (std::isnan(out.first_output) && h.TotalBytes() > before) out.first_output = Seconds(now - t0);
    bool ended;
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      timespec ts{0, 200000};
      ended = ppoll(&p, 1, &ts, nullptr) > 0;
    } else {
      timespec ts{0, 200000};
      nanosleep(&ts, nullptr);
      ended = ZombieUsage(h.pid()).has_value();
    }
    if (ended) {
      out.exited = Seconds(Clock::now() - t0);
      // Output written just before the exit arrives with it.
      h.Pump();
      if (std::isnan(out.first_output) && h.TotalBytes() > before) out.first_output = out.exited;
      break;
    }
    if (now - t0 > 5s) break;
  }
  if (pfd >= 0) close(pfd);
  out.usage = ZombieUsage(h.pid());
  h.WaitExit(5s);
  return out;
}

}  // namespace hs::bench
