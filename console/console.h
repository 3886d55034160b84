// The text console: an 80x25 cell buffer laid out as the PC's colour text
// screen at segment B800 (row r, column c at byte 160*(r-1) + 2*(c-1),
// character then attribute), a window, a cursor and a current attribute.
// Every screen of both programs draws through these operations; a presenter
// (console/presenter.*) shows the buffer in the real terminal. Positions are
// 1-based (column, row) relative to the window in force.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// The DOS text colours the screens use; a foreground above 15 blinks.
constexpr int Black = 0;
constexpr int Blue = 1;
constexpr int Brown = 6;
constexpr int LightGrey = 7;
constexpr int Yellow = 14;
constexpr int White = 15;
constexpr int BlinkingYellow = 142;

// Keys as GetKey gives them: plain keys, and the scan codes that follow a 0
// for the extended keys.
constexpr unsigned char KeyEnter = 13;
constexpr unsigned char KeyEsc = 27;
constexpr unsigned char ScanUp = 72;
constexpr unsigned char ScanPgUp = 73;
constexpr unsigned char ScanDown = 80;
constexpr unsigned char ScanPgDn = 81;

// The cell buffer itself; the screen-image decoder writes it directly.
extern unsigned char ScreenCells[ScreenColumns * ScreenRows * 2];

// Makes the console ready on the real terminal: presenter up, keyboard raw,
// Ctrl-C and signal handling in force, start attribute light grey on black.
// Exits with a clear one-line message when standard input or output is not a
// terminal.
void ConsoleStart();
// Restores the terminal and leaves the last screen readable in it. Safe to
// call more than once and from any way out (exit, fatal error, signal).
void ConsoleEnd();
// Sends the changed cells and the cursor to the terminal now.
void ConsoleFlush();

void SetWindow(int left, int top, int right, int bottom);
void MoveTo(int column, int row);
int CursorColumn();
int CursorRow();
void ClearWindow();
void InsertRow();
void SetForeground(int n);
void SetBackground(int n);
void NormalColours();
// Current attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
unsigned char CurrentAttribute();
void SetAttribute(unsigned char attr);

// Waits for a key without echo. An extended key gives 0, then its PC scan
// code at the next call. Ctrl-C ends the program with exit code 255.
unsigned char GetKey();
void Pause(int milliseconds);

// Writes at the cursor, width - length blanks first when width is larger;
// nothing is cut. Text wraps at the window's right edge and scrolls at its
// bottom.
void WriteChars(const char* s, std::size_t n, int width = 0);
inline void WriteText(const char* s, int width = 0) {
  WriteChars(s, std::strlen(s), width);
}
template <std::size_t C>
void WriteText(const Text<C>& t, int width = 0) {
  WriteChars(t.CStr(), t.Length(), width);
}
void WriteNumber(std::int64_t n, int width = 0);
inline void WriteText(int n, int width) {
  WriteNumber(n, width);
}
inline void WriteText(long n, int width) {
  WriteNumber(n, width);
}
inline void WriteText(long long n, int width) {
  WriteNumber(n, width);
}
void WriteLine();

// Reads a line typed with echo; Backspace erases, Enter ends it (not stored)
// and acts as WriteLine. At most 126 characters can be typed; the result is
// cut to cap. Returns the length stored.
std::size_t ReadLineChars(char* buf, std::size_t cap);
// The same, but Esc gives up the line: false, nothing stored, the cursor
// left where the typing stopped.
bool ReadLineOrEsc(char* buf, std::size_t cap, std::size_t* length);
template <std::size_t C>
void ReadLine(Text<C>& t) {
  char buf[127];
  std::size_t n = ReadLineChars(buf, sizeof buf - 1);
  if (n > sizeof buf - 1) n = sizeof buf - 1;
  t.Assign(buf, n);
}

// Console state that the child-screen emulation reads and sets.
int CursorScreenColumn();  // absolute cursor column, 1-80
int CursorScreenRow();     // absolute cursor row, 1-25
void MoveToScreen(int column, int row);
