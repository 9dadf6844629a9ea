#pragma once
// The program on the emulated PC's own screen: the Linux text console on tty1 (TERM=linux),
// typed at through QEMU's keyboard, each window read from the VGA text buffer at 0xB8000 and
// compared with its expected picture in tests/qemu/console/.
#include <string>

namespace hs::qemu {

// Checks named in `known_faults` are expected to fail (printed XFAIL); one that passes fails.
void ConsoleWindows(const std::string& images, const std::string& out, const std::string& pictures,
                    const std::string& known_faults);

}  // namespace hs::qemu
