#pragma once
// Register writes as the program's port trace and QEMU's controller trace record them, and the
// motor steps they add up to.
#include <string>
#include <vector>

namespace hs::qemu {

struct Write {
  double t;        // s
  unsigned value;  // the register's new value
};

struct Step {
  double on, off;  // s; off < 0: never switched off
  unsigned value;
};

// The motor's on and off times: only changes of the motor bits count.
std::vector<Step> Steps(const std::vector<Write>& writes);

// The program's writes: its write-port and motor-off lines.
std::vector<Write> ProgramWrites(const std::vector<std::string>& trace);

// When each countdown was written (a step's start, as the program counts it).
std::vector<double> CountdownStarts(const std::vector<std::string>& trace);

struct QemuSegment {
  std::vector<Write> dor;             // writes to 0x3F2
  std::vector<std::string> commands;  // the FIFO (0x3F5), the DSR (0x3F4), a DOR write that resets
  int rate_writes = 0;                // the data rate (0x3F7): a setting, not a command
};

// QEMU's writes between the marker `id` (written to 0x3F3) and the next marker.
QemuSegment Segment(const std::vector<std::string>& log, int id);

}  // namespace hs::qemu
