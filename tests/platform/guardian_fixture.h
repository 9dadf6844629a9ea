#pragma once
// A motor guardian started through the Syscalls double on a fake clock, past its ready word,
// with what it is to say after it.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/hardware/motor_guardian.h"
#include "support/fake_syscalls.h"
#include "testing/fake_clock.h"

namespace hs::guardian_test {

using support::FakeSyscalls;
using Calls = std::vector<std::string>;
using Arrival = FakeSyscalls::Arrival;

struct GuardianFixture {
  FakeClock clock;
  FakeSyscalls sys;
  std::unique_ptr<MotorGuardian> guardian;

  explicit GuardianFixture(std::deque<Arrival> after_ready) {
    sys.clock = &clock;
    sys.socket_in = {{0, 'R'}};
    for (const Arrival& a : after_ready) sys.socket_in.push_back(a);
    guardian = MotorGuardian::Start(sys, clock, "/opt/hs/bin/hs-motor-guard", GuardianSetup{});
    sys.TakeCalls();
  }
};

}  // namespace hs::guardian_test
