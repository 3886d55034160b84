// The presenter: the one module that talks to the real terminal (ncursesw).
// It shows ScreenCells with code page 437 glyphs and DOS colours, sends only
// the cells that changed, and reads raw keys. Used by console.cpp (GetKey,
// flushing) and child_screen.cpp (keys for a running child).
#pragma once

#include <cstddef>

// Starts ncursesw in raw mode (Ctrl-C arrives as byte 3), nonl, keypad, short
// ESCDELAY, no echo. Exits with a one-line message when not on a terminal.
void PresenterStart();
// Restores the terminal modes and prints the last screen as plain coloured
// text so it stays readable after the program has ended. Idempotent and
// async-signal tolerant enough to be called from the fatal-signal path.
void PresenterEnd();
// Sends changed cells and the cursor position. While the terminal is smaller
// than 80x25 it shows a message instead and keeps the buffer for later.
void PresenterShow();
// Forgets what the terminal shows, so the next PresenterShow repaints all.
void PresenterInvalidate();
// Ctrl-Z: gives the terminal back to the shell and stops the job; when the
// shell resumes it (fg), takes the terminal again and repaints the screen.
void PresenterSuspend();

// The named keys PresenterReadKey hands out above the bytes 0-255, decoded
// from the terminal's own sequences. Keypad keys and the shifted ones keep
// codes of their own, so that each reader decides what they stand for.
constexpr int TermKeyUp = 0x100;
constexpr int TermKeyDown = 0x101;
constexpr int TermKeyLeft = 0x102;
constexpr int TermKeyRight = 0x103;
constexpr int TermKeyPgUp = 0x104;
constexpr int TermKeyPgDn = 0x105;
constexpr int TermKeyHome = 0x106;
constexpr int TermKeyEnd = 0x107;
constexpr int TermKeyIns = 0x108;
constexpr int TermKeyDel = 0x109;
constexpr int TermKeyEnter = 0x10A;
constexpr int TermKeyBackspace = 0x10B;
constexpr int TermKeyBackTab = 0x10C;
constexpr int TermKeyPadUpperLeft = 0x10D;   // keypad 7
constexpr int TermKeyPadUpperRight = 0x10E;  // keypad 9
constexpr int TermKeyPadCentre = 0x10F;      // keypad 5
constexpr int TermKeyPadLowerLeft = 0x110;   // keypad 1
constexpr int TermKeyPadLowerRight = 0x111;  // keypad 3
constexpr int TermKeyFind = 0x112;
constexpr int TermKeySelect = 0x113;
constexpr int TermKeyShiftLeft = 0x114;
constexpr int TermKeyShiftRight = 0x115;
constexpr int TermKeyShiftHome = 0x116;
constexpr int TermKeyShiftEnd = 0x117;
constexpr int TermKeyShiftUp = 0x118;
constexpr int TermKeyShiftDown = 0x119;
// Any other named key of the terminal, which no reader uses.
constexpr int TermKeyOther = 0x11F;
// F1 to F12: TermKeyF1 + 0 to 11.
constexpr int TermKeyF1 = 0x120;
constexpr int TermKeyF(int n) {
  return TermKeyF1 + n - 1;
}

// Waits up to timeout_ms (-1: for ever) for one key from the terminal and
// returns its code (a byte 0-255, or a TermKey* value), or -1 on timeout.
// Terminal resizes are handled inside: the screen is repainted, or the
// too-small message shown, and waiting goes on.
int PresenterReadKey(int timeout_ms);

// Bytes written to the terminal so far (for the presenter benchmark).
unsigned long long PresenterBytesSent();

// True between PresenterStart and PresenterEnd.
bool PresenterActive();
// Codes that PresenterReadKey hands out before reading the terminal, as if
// typed (for tests that drive the keyboard without a terminal).
void PresenterQueueKeys(const int* codes, int n);
// Writes the cell buffer as text for a terminal: the rows down to the last
// one that shows anything, each as UTF-8 glyphs with SGR colours, attributes
// reset and a line end after each. Returns the bytes written (cut at cap).
std::size_t FormatScreenText(char* out, std::size_t cap);
