/*
 * Turns the command-line arguments into one action and holds the texts that answer the
 * informational ones. ParseOptions relies on Known to recognise each argument and hands back
 * either the action or the argument it rejects. Nothing here prints or exits; the caller acts on
 * the returned value.
 */
#include "shell/options.h"

namespace hs {

namespace {
// Matches whole arguments, with case significant: -V is known and -v is not. kUsageError doubles
// as the answer for an unknown argument, which ParseOptions tests for.
Action Known(const std::string& a) {
  if (a == "--help" || a == "-h") return Action::kHelp;
  if (a == "--version" || a == "-V") return Action::kVersion;
  if (a == "--check-hardware") return Action::kCheckHardware;
  return Action::kUsageError;
}
}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  // Unknown arguments are looked for before the number of arguments is checked, so "--help --foo"
  // reports --foo, while "--help --version" passes this loop and reports --version. Repeating an
  // option, as in "--help --help", is a usage error too.
  for (const std::string& a : args)
    if (Known(a) == Action::kUsageError) return {Action::kUsageError, a};
  // One question at a time: a second option is not understood rather than guessed at.
  if (args.size() > 1) return {Action::kUsageError, args[1]};
  return {Known(args[0]), {}};
}

// The option list is written by hand and must be kept in step with Known.
std::string UsageText() {
  return "Usage: hdsweep [--help | --version | --check-hardware]\n"
         "Cleans the heads of floppy drives A and B with a head-cleaning diskette.\n"
         "Without options it opens its full-screen window (80x24 or larger).\n"
         "\n"
         "Options:\n"
         "  -h, --help          show this text and exit\n"
         "  -V, --version       show the version and exit\n"
         "      --check-hardware\n"
         "                      say what each hardware back end would do on this machine\n"
         "\n"
         "Environment:\n"
         "  HDSWEEP_HOME        the folder the program works in (created, and given the\n"
         "                      installed help file, when missing); unset: the current folder\n"
         "  HDSWEEP_HARDWARE    simulated (default), floppy-driver or ports\n"
         "  HDSWEEP_EQUIPMENT   the simulated PC's equipment byte (default 0x41: two drives)\n"
         "  HDSWEEP_PORT_TRACE  a file that gets one line per motor register write\n"
         "  HDSWEEP_PRINTER     cups, cups:NAME, cups-raw, cups-raw:NAME, or a device or file\n"
         "  ESCDELAY            milliseconds a lone Esc waits (default 25)\n"
         "  NO_COLOR            when set and not empty, draw without colours\n"
         "  HDSWEEP_PALETTE     terminal: keep the terminal's own sixteen colours; otherwise\n"
         "                      terminals with 256 colours or direct colour get a PC's\n"
         "  COLORTERM           truecolor or 24bit: the terminal takes exact RGB colours\n"
         "\n"
         "Files, in the working folder:\n"
         "  hdsweep.hlp         the help text; the program does not start without it\n"
         "  hdsweep.ini         the statistics: date of the last run, runs of A and B\n"
         "  hdsweep.log         the usage log, one line per recorded run\n"
         "\n"
         "See hdsweep(1).\n";
}

std::string VersionText() { return "hdsweep 1.0\n"; }

}  // namespace hs
