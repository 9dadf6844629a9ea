// Drives Headsweep on an emulated PC: QEMU's floppy controller, a Debian kernel, both real back
// ends. The program's terminal is the guest's first serial port, run here in a pseudo-terminal
// under libvterm; the guest's init (tests/qemu/init) runs shell commands sent over the second
// port. QEMU traces every controller register write, and each case compares that trace with the
// program's own port trace.
//
//   hs_emulated_pc IMAGES_DIR OUT_DIR
//
// IMAGES_DIR holds vmlinuz, initrd.gz and floppy.img. Prints one line per check, the traces side
// by side, and ends with "N passed, N failed"; the status is 1 when anything failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/pty_harness.h"
#include "qemu/checks.h"
#include "qemu/cleaning_runs.h"
#include "qemu/console_windows.h"
#include "qemu/emulated_machine.h"
#include "qemu/register_traces.h"
#include "qemu/run_checks.h"

namespace {

using namespace hs::qemu;

void PrintReply(const std::string& title, const Reply& r) {
  std::printf("\n-- %s (exit status %d)\n", title.c_str(), r.rc);
  for (const auto& l : r.lines) std::printf("  %s\n", l.c_str());
}

// The files layer on a DOS diskette in drive A, through the kernel's floppy driver and FAT: hidden
// and system files are left alone as a DOS program leaves them. The host's kernel may have no FAT.
void FatDiskette(Machine& m) {
  Reply r = m.Run("for k in fat vfat nls_cp437 nls_ascii; do insmod /$k.ko || exit 1; done"
                  " && mkdosfs /dev/fd0 >/dev/null && mkdir -p /mnt/a && HS_FILES_TEST_FAT_IMAGE=/dev/fd0"
                  " HS_FILES_TEST_FAT_DIR=/mnt/a /test_platform --gtest_filter=FilesFaultTest.HiddenAndSystemFilesOnFat",
                  120s);
  PrintReply("the files layer on a FAT diskette in drive A", r);
  const std::string t = r.Text();
  Check(r.rc == 0 && Contains(t, "[  PASSED  ] 1 test") && !Contains(t, "SKIPPED"),
        "FAT diskette: hidden and system files are not found, opened or replaced; plain ones are");
  // The driver keeps the motor running for a while after the last read.
  Check(m.Run("/guest_tool motor-off 8000").rc == 0, "FAT diskette: the driver's motor is off again before the cases");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGES_DIR OUT_DIR [ONLY]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string images = argv[1], out = argv[2];
  const std::string only = argc == 4 ? argv[3] : "";  // runs only the cleaning runs whose name has it
  const auto began = std::chrono::steady_clock::now();
  // QEMU's timestamps are the host's: a register write shows when the emulated CPU made it.
  const double late = 0.025;       // s: a spin command reaching the driver's register write
  // s: the program waking for the tick, under TCG on a busy host (20 ms seen on two cores); less
  // than a tick, so a step one tick too long still fails.
  const double tolerance = 0.040;
  std::vector<std::string> ways;
  int id = 1;

  for (int drives : {1, 2}) {
    if (only == "console") break;
    std::printf("\n#### emulated PC with %d floppy drive%s\n", drives, drives == 1 ? "" : "s");
    Machine m(images, out, "pc" + std::to_string(drives), drives);
    std::vector<Pending> runs;

    Reply equipment = m.Run("dd if=/dev/mem bs=1 skip=1040 count=1 2>/dev/null | od -An -tx1");
    unsigned byte = std::strtoul(equipment.Text().c_str(), nullptr, 16);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    Check((byte & 1) && ((byte >> 6) & 3) + 1 == static_cast<unsigned>(drives),
          "QEMU's BIOS sets the equipment byte for " + std::to_string(drives) + " drive(s): " + hex);

    // The stock Debian module: refused at start, before the screen changes.
    m.Run("insmod /floppy-stock.ko");
    // Before the first mark, so that the diskette's own controller traffic is in no case's trace,
    // and because QEMU reads bits 2 and 3 of a mark as the tape register's boot-drive select,
    // which moves drive A: with one drive, /dev/fd0's reads time out once a mark like 7 is written.
    // The cases send no command that selects a drive, so their marks change nothing they check.
    if (drives == 1 && Contains("fat-diskette", only)) FatDiskette(m);
    PrintReply("--check-hardware, stock Debian floppy module", m.Run("HDSWEEP_HARDWARE=floppy-driver /hdsweep --check-hardware"));
    const int refusal_id = id++;
    {
      int alt_before = m.tty().AltScreenEntries();
      m.Run("/guest_tool mark " + std::to_string(refusal_id));
      m.Run("start HDSWEEP_HARDWARE=floppy-driver");
      Reply fin = m.Run("finish", 30s);
      m.tty().Pump(200ms);
      std::string err = Reply{0, fin.With("stderr ")}.Text();
      std::printf("\n== stock module refusal\n  %s", err.c_str());
      Check(Contains(fin.Text(), "status 1\n"), "stock module: floppy-driver exits with status 1");
      Check(Contains(err, "CONFIG_BLK_DEV_FD_RAWCMD") && Contains(err, "HDSWEEP_HARDWARE=ports"),
            "stock module: the message names the missing kernel feature and the ports back end");
      Check(m.tty().AltScreenEntries() == alt_before, "stock module: refused before the screen changes");
      Check(fin.With("trace ").empty(), "stock module: nothing in the port trace");
      m.Run("/guest_tool mark 0");
    }
    m.Run("rmmod floppy");

    // Ports, with the driver unloaded.
    PrintReply("--check-hardware, floppy module unloaded", m.Run("HDSWEEP_HARDWARE=ports /hdsweep --check-hardware"));
    std::vector<Case> cases;
    const std::string sfx = drives == 1 ? "-1drive" : "";
    cases.push_back({"ports-A" + sfx, "ports", 'A', 3, Way::kRecord});
    if (drives == 2) {
      cases.push_back({"ports-B", "ports", 'B', 3, Way::kRecord});
      cases.push_back({"ports-term", "ports", 'A', 5, Way::kTerm});
      cases.push_back({"ports-kill", "ports", 'B', 5, Way::kKill});
      cases.push_back({"ports-killall", "ports", 'A', 5, Way::kKillAll});
      cases.push_back({"ports-stop", "ports", 'B', 3, Way::kStop});
      cases.push_back({"ports-guardian-signals", "ports", 'A', 5, Way::kGuardianSignals});
      cases.push_back({"ports-sudo", "ports", 'B', 3, Way::kRecord, true});
      cases.push_back({"ports-resize", "ports", 'A', 3, Way::kResize});
      cases.push_back({"ports-esc-exit", "ports", 'B', 5, Way::kEscThenExit});
    }
    for (const Case& c : cases) {
      if (!Contains(c.name, only)) continue;
      int case_id = id++;
      runs.push_back({c, case_id, RunCase(m, c, case_id)});
    }

    // The floppy driver with the raw command, built from Debian's source.
    m.Run("insmod /floppy-raw.ko");
    PrintReply("--check-hardware, floppy module with the raw command",
               m.Run("HDSWEEP_HARDWARE=floppy-driver /hdsweep --check-hardware"));
    cases.clear();
    cases.push_back({"driver-A" + sfx, "floppy-driver", 'A', 3, Way::kRecord});
    if (drives == 2) {
      cases.push_back({"driver-B", "floppy-driver", 'B', 3, Way::kRecord});
      cases.push_back({"driver-term-spinup", "floppy-driver", 'A', 5, Way::kTermInSpinUp});
      cases.push_back({"driver-term", "floppy-driver", 'B', 5, Way::kTerm});
      cases.push_back({"driver-kill", "floppy-driver", 'B', 5, Way::kKill});
      cases.push_back({"driver-killall", "floppy-driver", 'A', 5, Way::kKillAll});
      cases.push_back({"driver-stop", "floppy-driver", 'B', 3, Way::kStop});
      cases.push_back({"driver-guardian-signals", "floppy-driver", 'A', 5, Way::kGuardianSignals});
      cases.push_back({"driver-sudo", "floppy-driver", 'B', 3, Way::kRecord, true});
      cases.push_back({"driver-resize", "floppy-driver", 'A', 3, Way::kResize});
      cases.push_back({"driver-esc-exit", "floppy-driver", 'B', 5, Way::kEscThenExit});
    }
    for (const Case& c : cases) {
      if (!Contains(c.name, only)) continue;
      int case_id = id++;
      runs.push_back({c, case_id, RunCase(m, c, case_id)});
    }
    m.Run("/guest_tool mark 255");
    std::vector<std::string> log = m.PowerOff();
    Check(!log.empty(), "QEMU's register trace was written");
    QemuSegment refusal = Segment(log, refusal_id);
    bool quiet = refusal.commands.empty() &&
                 std::none_of(refusal.dor.begin(), refusal.dor.end(), [](const Write& w) { return (w.value & 0xF0) != 0; });
    Check(quiet, "stock module: no motor switched and no command sent while refusing (" +
                     std::to_string(refusal.dor.size()) + " register writes)");
    for (const Pending& p : runs) Judge(p, log, late, tolerance, ways);
  }

  if (only.empty() || only == "console") {
    const char* known = std::getenv("HDSWEEP_KNOWN_FAULTS");
    ConsoleWindows(images, out, HDSWEEP_SOURCE_DIR "/tests/qemu/console", known ? known : "");
  }

  std::printf("\n#### ways out\n| %-13s | drv | %-35s | %-10s | %-44s | %-22s |\n", "back end", "way out", "exit", "motor",
              "motor off after signal");
  for (const auto& w : ways) std::printf("%s\n", w.c_str());
  auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  std::printf("\nboth emulated PCs: %lld s\n", static_cast<long long>(took.count()));
  std::printf("\n%d passed, %d failed\n", g_passed, g_failed);
  return g_failed ? 1 : 0;
}
