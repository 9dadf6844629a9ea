/*
 * Probes what each back end needs and turns the findings into a report and an exit status. The
 * driver probe is the same call the real start makes; a thrown refusal is caught and kept as text,
 * with an empty string meaning the back end can run. Those strings feed the verdicts and the
 * status, and the driver's also explains the raw command line. A failed probe becomes a line of
 * the report, so the remaining ones still run.
 */
#include "platform/hardware/hardware_check.h"

#include <fcntl.h>

#include <cstdio>
#include <stdexcept>

namespace hs {
namespace {

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// These are the spellings ParseHardwareEnv accepts, so the report's last line shows a setting that
// can be used as it stands.
const char* BackendName(HardwareBackend b) {
  switch (b) {
    case HardwareBackend::kFloppyDriver: return "floppy-driver";
    case HardwareBackend::kPorts: return "ports";
    case HardwareBackend::kSimulated: break;
  }
  return "simulated";
}

std::string EquipmentLine(Syscalls& sys) {
  int fd = sys.Open("/dev/mem", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return "cannot read /dev/mem: " + ErrnoText(-fd) + (fd == -EACCES || fd == -EPERM ? " (needs root)" : "");
  std::uint8_t b = 0;
  long n = sys.PRead(fd, &b, 1, pc::kEquipmentAddress);
  sys.Close(fd);
  if (n != 1) return "cannot read /dev/mem: " + (n < 0 ? ErrnoText(static_cast<int>(-n)) : std::string("end of file"));
  if (!(b & 0x01)) return Hex(b) + ", no floppy drives";
  // Bits 6 and 7 hold the number of drives less one, and count only when bit 0 is set: 0x41 gives
  // 1 + 1 = 2 drives.
  int drives = ((b >> 6) & 3) + 1;
  return Hex(b) + ", " + std::to_string(drives) + (drives == 1 ? " floppy drive" : " floppy drives");
}

// The start-up refusal of a back end, or "" when it would start.
template <typename F>
std::string RefusalOf(F&& start) {
  // Only std::runtime_error counts as a refusal; any other exception leaves the check.
  try {
    start();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::string RawCommandLine(const std::string& driver_refusal, bool module_loaded) {
  if (driver_refusal.empty()) return "yes";
  // Depends on the wording of the message OpenFloppyDriverDriveA throws: without this name in it,
  // a kernel lacking the command would be reported as unknown.
  if (driver_refusal.find("CONFIG_BLK_DEV_FD_RAWCMD") != std::string::npos) {
    return "no (CONFIG_BLK_DEV_FD_RAWCMD is not set)";
  }
  if (!module_loaded) return "unknown: the floppy module is not loaded";
  // Keeps the message from the device path on, dropping the general words before it.
  std::size_t dev = driver_refusal.find("/dev/");
  return "unknown: " + (dev == std::string::npos ? driver_refusal : driver_refusal.substr(dev));
}

std::string PortLine(Syscalls& sys) {
  int r = sys.IoPermission(pc::kDigitalOutputPort, 1, 1);
  if (r == 0) {
    // The permission was asked for only to see the answer, so it is given back at once.
    sys.IoPermission(pc::kDigitalOutputPort, 1, 0);
    return "allowed (ioperm)";
  }
  // Only a kernel without ioperm leads on to /dev/port; any other error is the final answer.
  if (r != -ENOSYS) return "denied: ioperm 0x3F2: " + ErrnoText(-r) + " (needs root or CAP_SYS_RAWIO, and no lockdown)";
  int fd = sys.Open("/dev/port", O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return "denied: no ioperm in this kernel, and /dev/port: " + ErrnoText(-fd);
  sys.Close(fd);
  return "allowed (/dev/port; this kernel has no ioperm)";
}

}  // namespace

HardwareCheck CheckHardware(const HardwareOptions& chosen, Syscalls& sys) {
  const bool module_loaded = sys.Access("/sys/module/floppy") == 0;
  std::string drives;
  for (const char* dev : {"/dev/fd0", "/dev/fd1"}) {
    if (sys.Access(dev) == 0) drives += std::string(drives.empty() ? "" : " ") + dev;
  }
  // When the open throws, Close is never reached, and OpenFloppyDriverDriveA has already closed
  // what it opened.
  const std::string driver_refusal = RefusalOf([&] { sys.Close(OpenFloppyDriverDriveA(sys)); });
  const std::string port_refusal = RefusalOf([&] {
    PortAccess access = ClaimPortAccess(sys);
    if (access.port_fd >= 0) sys.Close(access.port_fd);
  });

  std::string text;
  auto line = [&](const char* label, const std::string& value) { text += std::string(label) + value + "\n"; };
  line("Equipment byte (0x410):  ", EquipmentLine(sys));
  line("Drives the kernel sees:  ", drives.empty() ? "none" : drives);
  line("Floppy module:           ", module_loaded ? "loaded" : "not loaded");
  line("Raw command (FDRAWCMD):  ", RawCommandLine(driver_refusal, module_loaded));
  line("Port access (0x3F2):     ", PortLine(sys));

  auto verdict = [](const std::string& refusal) {
    // The refusals are the start-up messages; the check shows them without the program's name.
    const std::string prefix = "hdsweep: ";
    // Searching from position 0 matches the prefix only at the very start.
    std::string why = refusal.rfind(prefix, 0) == 0 ? refusal.substr(prefix.size()) : refusal;
    return refusal.empty() ? std::string("can run") : "cannot run: " + why;
  };
  text += "\n";
  line("simulated:      ", "can run");
  line("floppy-driver:  ", verdict(driver_refusal));
  line("ports:          ", verdict(port_refusal));

  // Stays null for the simulation, which has nothing to be refused.
  const std::string* refusal = nullptr;
  if (chosen.backend == HardwareBackend::kFloppyDriver) refusal = &driver_refusal;
  if (chosen.backend == HardwareBackend::kPorts) refusal = &port_refusal;
  const bool runs = refusal == nullptr || refusal->empty();
  text += "\nHDSWEEP_HARDWARE=" + std::string(BackendName(chosen.backend)) + (runs ? ": can run\n" : ": cannot run\n");
  return {text, runs ? 0 : 1};
}

}  // namespace hs
