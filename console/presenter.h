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

// Waits up to timeout_ms (-1: for ever) for one key from the terminal and
// returns its ncurses code (a byte 0-255, or a KEY_* value), or -1 on timeout.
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
