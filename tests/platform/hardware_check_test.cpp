// --check-hardware on machines made of the Syscalls double.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hardware/hardware_check.h"
#include "support/fake_syscalls.h"

namespace hs {
namespace {

using support::FakeSyscalls;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Anything that would reach the controller: a spin or stop, an outb, a write to /dev/port.
bool TouchesController(const std::string& call) {
  // With position 0, rfind matches only at the start of the call, so the "pread" of the equipment
  // byte does not count. A raw command counts unless its text has "probe": asking the driver
  // whether it takes raw commands is allowed, sending one is not.
  return call.rfind("outb", 0) == 0 || call.rfind("pwrite", 0) == 0 ||
         (Contains(call, "FDRAWCMD") && !Contains(call, "probe"));
}

struct Machine {
  const char* name;
  std::function<void(FakeSyscalls&)> setup;
  // Goes into the options as the configured back end. It decides the HDSWEEP_HARDWARE line and the
  // status, while the report still covers back ends that were not chosen.
  HardwareBackend chosen;
  std::vector<const char*> lines;  // each must appear
  // 0 where the chosen back end can run, 1 where it cannot.
  int status;
};

// Each machine is a fresh double changed by its setup. The text is checked by fragments, so a line
// may say more than the table shows.
TEST(CheckHardware, SaysWhatEachBackEndWouldDoWithoutTouchingTheController) {
  using B = HardwareBackend;
  auto stock_debian = [](FakeSyscalls& s) {
    s.existing = {"/sys/module/floppy", "/dev/fd0", "/dev/fd1"};
    // Bit 0 says that there are floppy drives, and bits 6 and 7 hold their number less one: 0x67
    // has 01 there, so two drives, and the 0x27 used below has 00, so one.
    s.dev_mem[pc::kEquipmentAddress] = 0x67;
    // The probe got through and was refused, which the report gives as "no". Where /dev/fd0 cannot
    // be opened at all, as for the ordinary user, the answer is "unknown" instead.
    s.probe_result = -EOPNOTSUPP;
  };
  const Machine machines[] = {
      {"stock Debian kernel, module loaded, two drives", stock_debian, B::kFloppyDriver,
       {"Equipment byte (0x410):  0x67, 2 floppy drives\n", "Drives the kernel sees:  /dev/fd0 /dev/fd1\n",
        "Floppy module:           loaded\n", "Raw command (FDRAWCMD):  no (CONFIG_BLK_DEV_FD_RAWCMD is not set)\n",
        "floppy-driver:  cannot run: cannot use the floppy driver: this kernel's floppy driver has no raw command",
        "ports:          cannot run: cannot use the floppy controller ports: the kernel floppy driver is loaded",
        "HDSWEEP_HARDWARE=floppy-driver: cannot run\n"},
       1},
      {"module with the raw command", [](FakeSyscalls& s) {
         s.existing = {"/sys/module/floppy", "/dev/fd0"};
         s.dev_mem[pc::kEquipmentAddress] = 0x27;
       },
       B::kFloppyDriver,
       {"0x27, 1 floppy drive\n", "Raw command (FDRAWCMD):  yes\n", "floppy-driver:  can run\n",
        "HDSWEEP_HARDWARE=floppy-driver: can run\n"},
       0},
      {"module unloaded, root", [](FakeSyscalls& s) {
         s.dev_mem[pc::kEquipmentAddress] = 0x27;
         s.open_error["/dev/fd0"] = ENOENT;
       },
       B::kPorts,
       {"Drives the kernel sees:  none\n", "Floppy module:           not loaded\n",
        "Raw command (FDRAWCMD):  unknown: the floppy module is not loaded\n",
        "Port access (0x3F2):     allowed (ioperm)\n", "ports:          can run\n", "HDSWEEP_HARDWARE=ports: can run\n"},
       0},
      {"kernel without ioperm", [](FakeSyscalls& s) {
         s.dev_mem[pc::kEquipmentAddress] = 0x27;
         s.open_error["/dev/fd0"] = ENOENT;
         // ENOSYS means that the call itself is absent, so the check goes on to /dev/port and
         // access is still allowed. The EPERM of the next machine is a refusal and is reported as
         // denied.
         s.ioperm_error = ENOSYS;
       },
       B::kPorts, {"Port access (0x3F2):     allowed (/dev/port; this kernel has no ioperm)\n", "ports:          can run\n"},
       0},
      {"an ordinary user", [](FakeSyscalls& s) {
         s.existing = {"/sys/module/floppy", "/dev/fd0"};
         s.open_error = {{"/dev/mem", EACCES}, {"/dev/fd0", EACCES}};
         s.ioperm_error = EPERM;
       },
       B::kFloppyDriver,
       {"Equipment byte (0x410):  cannot read /dev/mem: Permission denied (needs root)\n",
        "Raw command (FDRAWCMD):  unknown: /dev/fd0: Permission denied\n",
        "Port access (0x3F2):     denied: ioperm 0x3F2: Operation not permitted", "HDSWEEP_HARDWARE=floppy-driver: cannot run\n"},
       1},
      {"the simulation runs anywhere", [](FakeSyscalls& s) { s.open_error = {{"/dev/mem", ENOENT}, {"/dev/fd0", ENOENT}}; }, B::kSimulated,
       {"cannot read /dev/mem: no such device\n", "simulated:      can run\n", "HDSWEEP_HARDWARE=simulated: can run\n"}, 0},
  };
  for (const Machine& m : machines) {
    SCOPED_TRACE(m.name);
    FakeSyscalls sys;
    m.setup(sys);
    HardwareOptions options;
    options.backend = m.chosen;
    HardwareCheck check = CheckHardware(options, sys);
    // EXPECT rather than ASSERT, so one run names all the missing lines of a machine, each with
    // the whole text.
    for (const char* line : m.lines) EXPECT_TRUE(Contains(check.text, line)) << "missing: " << line << "\nin:\n" << check.text;
    EXPECT_EQ(check.status, m.status);
    // The double records the calls made on it, so going through them shows what the check did as
    // well as what it said.
    for (const auto& call : sys.calls) {
      EXPECT_FALSE(TouchesController(call)) << call;
      EXPECT_NE(call, "fork");  // no guardian for a look
    }
    // The check opens devices to try them, and each has to be closed again, also on the machines
    // where a later step fails.
    EXPECT_EQ(sys.OpenFds(), 0u) << "left open";
  }
}

}  // namespace
}  // namespace hs
