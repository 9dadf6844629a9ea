#pragma once
// The tty mode the program runs the terminal in, made from the one it found.
#include <termios.h>

namespace hs {

// Every key as it is typed, unechoed, one byte at a time: no line editing, no signals from
// the keyboard (Ctrl+C, Ctrl+Z arrive as keys), no flow control, no CR/NL translation either way.
// Output processing (OPOST) stays, and so do the rest (IUTF8, ISTRIP, IMAXBEL...).
termios ProgramMode(const termios& shell);

}  // namespace hs
