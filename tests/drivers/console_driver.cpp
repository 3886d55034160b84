// Drives the console on a real terminal for the scenario tests: a few
// coloured texts and glyphs, then every key read is shown with its DOS code.
// q ends (code 0), r reads a line, e ends with a run-time error, b shows
// how many bytes a one-cell change sends.
#include "console/console.h"
#include "console/presenter.h"
#include "dos/dos.h"

// Shows the code of one key (and the scan code of an extended key) on row 6.
static void ShowKey(int count, unsigned char key) {
  NormalColours();
  MoveTo(1, 6);
  WriteNumber(count);
  if (key == 0) {
    WriteText(": EXT ");
    WriteNumber(GetKey(), 3);
  } else {
    WriteText(": KEY ");
    WriteNumber(key, 3);
  }
  WriteText("", 10);
}

// Reads a line and shows its length and text on row 9.
static void ReadAndShowLine() {
  MoveTo(1, 8);
  WriteText("line?");
  Text<255> line;
  ReadLine(line);
  MoveTo(1, 9);
  WriteText("LINE ");
  WriteNumber(static_cast<std::int64_t>(line.Length()));
  WriteText(" [");
  WriteText(line);
  WriteText("]");
}

// Changes one cell and shows the bytes the presenter sent for it.
static void ShowBytesOfOneCell() {
  ConsoleFlush();
  unsigned long long before = PresenterBytesSent();
  MoveTo(40, 12);
  WriteText("Z");
  MoveTo(1, 11);
  ConsoleFlush();
  unsigned long long sent = PresenterBytesSent() - before;
  WriteText("BYTES ");
  WriteNumber(static_cast<std::int64_t>(sent));
}

int main() {
  ConsoleStart();
  SetForeground(14);
  SetBackground(1);
  WriteText("Console driver");
  MoveTo(1, 2);
  SetForeground(142);
  WriteText("BLINK");
  SetForeground(12);
  SetBackground(2);
  WriteText("RG");
  NormalColours();
  MoveTo(1, 3);
  WriteChars("\x10\xB3\xDA\x01", 4);
  int count = 0;
  for (;;) {
    NormalColours();
    MoveTo(1, 5);
    WriteText("key?");
    unsigned char key = GetKey();
    ShowKey(++count, key);
    if (key == 'q') Terminate(0);
    if (key == 'r') ReadAndShowLine();
    if (key == 'e') RunError(ErrWriteFault, "WriteText");
    if (key == 'b') ShowBytesOfOneCell();
  }
}
