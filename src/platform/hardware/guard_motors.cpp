// The guardian's side of the motor-off countdown: it runs in the guardian's own process.
#include <poll.h>

#include <cstdint>
#include <memory>

#include "platform/hardware/guardian_wire.h"
#include "platform/hardware/hardware.h"
#include "platform/hardware/motor_guardian.h"
#include "platform/hardware/pc_hardware.h"

namespace hs {
namespace {

using guardian_wire::At;
using guardian_wire::SendKind;

std::uint8_t DrivesOf(std::uint8_t dor) { return static_cast<std::uint8_t>((dor >> 4) & 0x3); }

}  // namespace

void GuardMotors(Syscalls& sys, Clock& clock, int socket_fd, const GuardianSetup& setup) noexcept {
  const int timer = setup.timer_fd;
  std::uint8_t spinning = 0;
  std::uint32_t offs = 0;  // counted so far: each answer says how many, so the program can tell its own
  std::unique_ptr<FileTraceSink> trace;
  if (setup.trace_fd >= 0) trace = FileTraceSink::Adopt(sys, setup.trace_fd);
  // The line carries the time of the write itself, whenever that comes.
  auto switch_off = [&] {
    SwitchMotorsOff(sys, setup.line, spinning);
    if (trace) WriteTraceLine(*trace, clock.Now() - setup.origin, "motor-off", 4, pc::kDigitalOutputPort, pc::kMotorsOff);
  };
  // Reading the expiry takes it: a timer the program cleared or moved in the meantime has none.
  auto expired = [&] {
    std::uint64_t count = 0;
    return sys.Read(timer, &count, sizeof count) == static_cast<long>(sizeof count);
  };
  // The count tells the program the motor is off: one more, once the write is done.
  auto expire_if_due = [&] {
    if (!expired()) return;
    switch_off();
    ++offs;
    const std::uint64_t one = 1;
    sys.Write(setup.off_count_fd, &one, sizeof one);
  };

  // Without the timer it could keep no expiry, and without the count tell none: it does not say
  // it is ready.
  if (timer < 0 || setup.off_count_fd < 0 || !SendKind(sys, socket_fd, guardian_msg::kReady)) return;
  for (;;) {
    pollfd waits[2] = {{socket_fd, POLLIN, 0}, {timer, POLLIN, 0}};
    const int r = sys.Poll(waits, 2, -1);
    if (r == 0 || r == -EINTR) continue;
    // Before anything the program says: an arm for the next step comes only after this
    // step's count, which must have its motor-off first.
    if (r > 0 && waits[1].revents != 0) expire_if_due();
    if (r > 0 && waits[0].revents == 0) continue;
    GuardianMessage m;
    const long n = r > 0 ? sys.Read(socket_fd, &m, sizeof m) : -1;
    if (n != static_cast<long>(sizeof m)) {
      // The program is gone (killed, crashed) without a word: nobody else will stop the motor.
      // It is still in this guardian's care while the timer runs or its expiry is unread.
      if (expired() || sys.TimerPending(timer) != 0) switch_off();
      return;
    }
    expire_if_due();
    switch (m.kind) {
      case guardian_msg::kArm:
        spinning = DrivesOf(m.dor);
        // Set before the answer: once the program has it, the expiry is the kernel's to keep.
        // Unanswered, the program does not switch the motor on.
        if (sys.SetTimer(timer, At(m.deadline_ns)) == 0) SendKind(sys, socket_fd, guardian_msg::kArmed, 0, 0, offs);
        break;
      case guardian_msg::kStandDown: return;
      default: break;
    }
  }
}

}  // namespace hs
