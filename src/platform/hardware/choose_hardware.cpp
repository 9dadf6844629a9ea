// Choosing a back end from the environment, and starting it with its guardian.
#include <stdexcept>
#include <string>

#include "platform/hardware/motor_guardian.h"
#include "platform/hardware/pc_hardware.h"

namespace hs {

namespace {
// Accepts the text only as a whole: a sign, a space or a stray letter refuses it. `out` is written
// only on success, so after a refusal the caller's value is unchanged.
bool ParseByte(const std::string& text, std::uint8_t& out) {
  std::size_t i = 0;
  unsigned base = 10;
  // A bare "0x" is too short to count as a prefix, so it is read as decimal and refused at the x.
  // "0x41" starts at its third character and gives 4 * 16 + 1 = 65.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  unsigned value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    value = value * base + digit;
    // Tested after each digit, so the value never passes 255 * 16 + 15 and long input cannot wrap
    // round into range.
    if (value > 255) return false;
  }
  out = static_cast<std::uint8_t>(value);
  return true;
}

// Makes an unset variable and an empty one the same; a std::string must not be built from null.
std::string Value(const EnvLookup& getenv, const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

HardwareOptions ParseHardwareEnv(const EnvLookup& getenv) {
  HardwareOptions options;
  std::string backend = Value(getenv, "HDSWEEP_HARDWARE");
  if (backend.empty() || backend == "simulated") options.backend = HardwareBackend::kSimulated;
  else if (backend == "floppy-driver") options.backend = HardwareBackend::kFloppyDriver;
  else if (backend == "ports") options.backend = HardwareBackend::kPorts;
  else {
    throw std::runtime_error("hdsweep: HDSWEEP_HARDWARE=" + backend +
                             " is not one of simulated, floppy-driver, ports");
  }
  // Checked whichever back end is chosen, so a typo shows up at once; only the simulation uses it.
  std::string equipment = Value(getenv, "HDSWEEP_EQUIPMENT");
  if (!equipment.empty() && !ParseByte(equipment, options.equipment)) {
    throw std::runtime_error("hdsweep: HDSWEEP_EQUIPMENT=" + equipment +
                             " is not a number from 0 to 255 (decimal, or hex with 0x)");
  }
  options.trace_path = Value(getenv, "HDSWEEP_PORT_TRACE");
  return options;
}

std::unique_ptr<PcHardware> MakeHardware(const HardwareOptions& options, Clock& clock, Syscalls& sys,
                                         RootUse* root, GuardianWait wait) {
  std::unique_ptr<FileTraceSink> trace;
  if (!options.trace_path.empty()) trace = FileTraceSink::Open(sys, options.trace_path);
  // Taken before the sink is moved into the back end, which leaves `trace` null. With -1 the
  // guardian writes no trace.
  const int trace_fd = trace ? trace->fd() : -1;
  if (root) root->Enter();
  std::unique_ptr<EmulatedBiosHardware> hw;
  switch (options.backend) {
    case HardwareBackend::kFloppyDriver: hw = OpenFloppyDriverHardware(clock, sys, std::move(trace)); break;
    case HardwareBackend::kPorts: hw = OpenPortHardware(clock, sys, std::move(trace)); break;
    case HardwareBackend::kSimulated: hw = MakeSimulatedHardware(clock, options.equipment, std::move(trace)); break;
  }
  // Started while the port access and the devices are open, so it holds its own copies of them.
  hw->AttachGuardian(MotorGuardian::Spawn(sys, clock, GuardianProgram(sys), GuardianSetup{hw->Line(), trace_fd, hw->Origin()}));
  // Without this wait the guardian may still be setting itself up on return; MotorGuardian::Arm
  // then waits for its ready word before the first step.
  if (wait == GuardianWait::kNow) hw->AwaitReady();
  if (root) root->Leave();
  return hw;
}

}  // namespace hs
