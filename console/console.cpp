// The text console on the 80x25 cell buffer: window, cursor, current
// attribute, writing with wrap and scroll, line input with echo, and the
// keyboard decoded into the codes DOS delivers. Writes touch the buffer only;
// the presenter shows it whenever the program waits.
#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "base/cp437.h"
#include "console/presenter.h"
#include "runtime/runtime.h"

unsigned char ScreenCells[ScreenColumns * ScreenRows * 2];

namespace {

// Light grey on black, the colours a DOS screen starts in.
constexpr unsigned char StartAttr = 0x07;
constexpr unsigned char Blank = ' ';
constexpr int LongestTypedLine = 126;

// The window (absolute screen cells, inclusive), the cursor (absolute) and
// the attribute that every write, clear and scroll uses.
struct ConsoleState {
  int left = 1, top = 1, right = ScreenColumns, bottom = ScreenRows;
  int column = 1, row = 1;
  unsigned char attr = StartAttr;
};
ConsoleState Console;

// Codes decoded but not yet handed out by GetKey (an extended key is two).
struct KeyQueue {
  unsigned char codes[8];
  int count = 0;
};
KeyQueue PendingKeys;
// A terminal code read ahead while decoding and not part of the key.
int HeldCode = -1;

// Fills the whole buffer with blanks in the start colours.
void FillStartScreen() {
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i) {
    ScreenCells[2 * i] = Blank;
    ScreenCells[2 * i + 1] = StartAttr;
  }
}

// The buffer starts as a blank screen before main runs.
const bool ScreenReady = (FillStartScreen(), true);

// Byte offset of an absolute cell.
int CellOffset(int column, int row) {
  return 160 * (row - 1) + 2 * (column - 1);
}

// Blanks columns left..right of one screen row in the current attribute.
void BlankRow(int row) {
  for (int c = Console.left; c <= Console.right; ++c) {
    ScreenCells[CellOffset(c, row)] = Blank;
    ScreenCells[CellOffset(c, row) + 1] = Console.attr;
  }
}

// Copies the window's part of screen row from onto screen row to.
void CopyRow(int from, int to) {
  int width = (Console.right - Console.left + 1) * 2;
  std::memmove(&ScreenCells[CellOffset(Console.left, to)],
               &ScreenCells[CellOffset(Console.left, from)], static_cast<std::size_t>(width));
}

// Moves the window's rows up one; the bottom row becomes blank.
void ScrollWindowUp() {
  for (int r = Console.top; r < Console.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(Console.bottom);
}

// Column 1 of the next window row, scrolling on the last one.
void NewLine() {
  Console.column = Console.left;
  if (Console.row >= Console.bottom)
    ScrollWindowUp();
  else
    ++Console.row;
}

// Puts one character at the cursor and moves on, wrapping at the right edge.
void PutChar(unsigned char ch) {
  if (Console.column >= 1 && Console.column <= ScreenColumns && Console.row >= 1 &&
      Console.row <= ScreenRows) {
    ScreenCells[CellOffset(Console.column, Console.row)] = ch;
    ScreenCells[CellOffset(Console.column, Console.row) + 1] = Console.attr;
  }
  if (Console.column >= Console.right)
    NewLine();
  else
    ++Console.column;
}

// Writes n blanks at the cursor.
void PutBlanks(long long n) {
  for (long long i = 0; i < n; ++i) PutChar(Blank);
}

// Hands a decoded key to the queue.
void QueueKey(unsigned char code) {
  if (PendingKeys.count < static_cast<int>(sizeof PendingKeys.codes))
    PendingKeys.codes[PendingKeys.count++] = code;
}

// Hands an extended key (0, then its scan code) to the queue.
void QueueExtended(unsigned char scan) {
  QueueKey(0);
  QueueKey(scan);
}

// Takes the first queued key.
unsigned char TakeKey() {
  unsigned char code = PendingKeys.codes[0];
  --PendingKeys.count;
  std::memmove(PendingKeys.codes, PendingKeys.codes + 1,
               static_cast<std::size_t>(PendingKeys.count));
  return code;
}

// The next terminal code: one held back first, else from the presenter.
int NextCode(int timeoutMs) {
  if (HeldCode >= 0) {
    int code = HeldCode;
    HeldCode = -1;
    return code;
  }
  return PresenterReadKey(timeoutMs);
}

// How long the rest of a key sequence may take to arrive.
constexpr int SequenceGapMs = 25;

// The terminal's named keys and the PC scan codes they stand for.
struct NamedKey {
  int code;
  unsigned char scan;
};
const NamedKey NamedKeys[] = {
    {TermKeyUp, 72},        {TermKeyDown, 80},         {TermKeyLeft, 75},
    {TermKeyRight, 77},     {TermKeyPgUp, 73},         {TermKeyPgDn, 81},
    {TermKeyHome, 71},      {TermKeyEnd, 79},          {TermKeyIns, 82},
    {TermKeyDel, 83},       {TermKeyPadUpperLeft, 71}, {TermKeyPadUpperRight, 73},
    {TermKeyPadCentre, 76}, {TermKeyPadLowerLeft, 79}, {TermKeyPadLowerRight, 81},
    {TermKeyFind, 71},      {TermKeySelect, 79},       {TermKeyBackTab, 15},
    {TermKeyF(1), 59},      {TermKeyF(2), 60},         {TermKeyF(3), 61},
    {TermKeyF(4), 62},      {TermKeyF(5), 63},         {TermKeyF(6), 64},
    {TermKeyF(7), 65},      {TermKeyF(8), 66},         {TermKeyF(9), 67},
    {TermKeyF(10), 68},     {TermKeyF(11), 133},       {TermKeyF(12), 134},
};

// Final bytes of ESC O x and ESC [ x sequences and their scan codes.
struct FinalKey {
  unsigned char final;
  unsigned char scan;
};
const FinalKey SequenceFinals[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62}, {'E', 76},
};

// Numbers of ESC [ n ~ sequences and their scan codes.
struct TildeKey {
  int number;
  unsigned char scan;
};
const TildeKey TildeKeys[] = {
    {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},   {7, 71},
    {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63},  {17, 64},
    {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134},
};

// Decodes an escape sequence the presenter left undecoded (ESC and
// then [ or O, already read). Unknown sequences are dropped.
void DecodeSequence(int introducer) {
  int number = 0;
  bool firstNumber = true;
  for (int taken = 0; taken < 16; ++taken) {
    int code = NextCode(SequenceGapMs);
    if (code < 0) return;
    if (code >= '0' && code <= '9') {
      if (firstNumber && number < 1000) number = number * 10 + (code - '0');
      continue;
    }
    if (code == ';') {
      firstNumber = false;
      continue;
    }
    if (code == '[' && introducer == '[' &&
        taken == 0) {  // the Linux console's F1-F5: ESC [ [ A..E
      int f = NextCode(SequenceGapMs);
      if (f >= 'A' && f <= 'E') QueueExtended(static_cast<unsigned char>(59 + (f - 'A')));
      return;
    }
    if (code < 0x40 || code > 0x7E) return;
    if (introducer == 'O' && code == 'M') {
      QueueKey(13);
      return;
    }
    if (code == '~') {
      for (const TildeKey& k : TildeKeys)
        if (k.number == number) QueueExtended(k.scan);
      return;
    }
    for (const FinalKey& k : SequenceFinals)
      if (k.final == code) QueueExtended(k.scan);
    return;
  }
}

// Decodes the rest of a UTF-8 character whose first byte is lead into its
// code page 437 byte; characters without one are dropped.
void DecodeUtf8(int lead) {
  int more;
  char32_t u;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    u = static_cast<char32_t>(lead & 0x1F);
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    u = static_cast<char32_t>(lead & 0x0F);
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    u = static_cast<char32_t>(lead & 0x07);
  } else {
    return;
  }
  for (int i = 0; i < more; ++i) {
    int code = NextCode(SequenceGapMs);
    if (code < 0x80 || code > 0xBF) {
      if (code >= 0) HeldCode = code;
      return;
    }
    u = (u << 6) | static_cast<char32_t>(code & 0x3F);
  }
  int cp = UnicodeTo437(u);
  if (cp > 0) QueueKey(static_cast<unsigned char>(cp));
}

// Ctrl-C outside a child's run ends the program with exit code 255, the
// screen blanked first as Esc and Y blank it, so that the terminal comes
// back as the shell left it.
[[noreturn]] void EndOnInterrupt() {
  FillStartScreen();
  Terminate(255);
}

// Turns one terminal code into DOS key codes on the queue. Ctrl-C ends the
// program, Ctrl-Z suspends it.
void DecodeKey(int code) {
  if (code == 3) EndOnInterrupt();
  if (code == 26) {
    PresenterSuspend();
    return;
  }
  if (code == 13 || code == 10 || code == TermKeyEnter) {
    QueueKey(13);
    return;
  }
  if (code == 8 || code == 127 || code == TermKeyBackspace) {
    QueueKey(8);
    return;
  }
  if (code == 27) {
    int next = NextCode(0);
    if (next == '[' || next == 'O') {
      DecodeSequence(next);
      return;
    }
    if (next >= 0) HeldCode = next;
    QueueKey(27);
    return;
  }
  if (code >= 0x80 && code <= 0xFF) {
    DecodeUtf8(code);
    return;
  }
  if (code >= 0 && code < 0x80) {
    QueueKey(static_cast<unsigned char>(code));
    return;
  }
  for (const NamedKey& k : NamedKeys) {
    if (k.code == code) {
      QueueExtended(k.scan);
      return;
    }
  }
}

// Restores the terminal and ends the program on a fatal signal. Ctrl-C's
// signal and SIGTERM blank the screen first, as Esc and Y do, so that the
// terminal comes back as the shell left it.
void OnFatalSignal(int signo) {
  static volatile std::sig_atomic_t ending = 0;
  if (!ending) {
    ending = 1;
    if (signo == SIGINT || signo == SIGTERM) FillStartScreen();
    RunExitProcs();
  }
  _exit(signo == SIGINT ? 255 : 128 + signo);
}

// Installs the handlers that restore the terminal on the way out.
void InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : signals) sigaddset(&sa.sa_mask, s);
  for (int s : signals) sigaction(s, &sa, nullptr);
}

}  // namespace

void ConsoleStart() {
  (void)ScreenReady;
  PresenterStart();
  AddExitProc(ConsoleEnd);
  InstallSignalHandlers();
  Console = ConsoleState{};
  PresenterShow();
}

void ConsoleEnd() {
  PresenterEnd();
}

void ConsoleFlush() {
  PresenterShow();
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right ||
      top > bottom)
    return;
  Console.left = left;
  Console.top = top;
  Console.right = right;
  Console.bottom = bottom;
  Console.column = left;
  Console.row = top;
}

void MoveTo(int column, int row) {
  if (column < 1 || row < 1 || column > Console.right - Console.left + 1 ||
      row > Console.bottom - Console.top + 1)
    return;
  Console.column = Console.left + column - 1;
  Console.row = Console.top + row - 1;
}

int CursorColumn() {
  return Console.column - Console.left + 1;
}

int CursorRow() {
  return Console.row - Console.top + 1;
}

void ClearWindow() {
  for (int r = Console.top; r <= Console.bottom; ++r) BlankRow(r);
  Console.column = Console.left;
  Console.row = Console.top;
}

void InsertRow() {
  if (Console.row < Console.top || Console.row > Console.bottom) return;
  for (int r = Console.bottom; r > Console.row; --r) CopyRow(r - 1, r);
  BlankRow(Console.row);
}

void SetForeground(int n) {
  unsigned value = static_cast<unsigned>(n) & 0xFF;
  unsigned char blink = value >= 16 ? 0x80 : 0x00;
  Console.attr = static_cast<unsigned char>((Console.attr & 0x70) | (value & 0x0F) | blink);
}

void SetBackground(int n) {
  unsigned value = static_cast<unsigned>(n) & 0x07;
  Console.attr = static_cast<unsigned char>((Console.attr & 0x8F) | (value << 4));
}

void NormalColours() {
  Console.attr = StartAttr;
}

unsigned char CurrentAttribute() {
  return Console.attr;
}

void SetAttribute(unsigned char attr) {
  Console.attr = attr;
}

unsigned char GetKey() {
  if (PendingKeys.count > 0) return TakeKey();
  ConsoleFlush();
  for (;;) {
    int code = NextCode(-1);
    if (code < 0) {
      // Without a terminal (unit tests) no key can ever come: end rather
      // than wait for ever.
      if (!PresenterActive()) Terminate(255);
      continue;
    }
    DecodeKey(code);
    if (PendingKeys.count > 0) return TakeKey();
  }
}

void Pause(int milliseconds) {
  ConsoleFlush();
  if (milliseconds <= 0) return;
  timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void WriteChars(const char* s, std::size_t n, int width) {
  CheckIo("WriteText");
  if (width > 0 && static_cast<std::size_t>(width) > n)
    PutBlanks(static_cast<long long>(width) - static_cast<long long>(n));
  for (std::size_t i = 0; i < n; ++i) PutChar(static_cast<unsigned char>(s[i]));
}

void WriteNumber(std::int64_t n, int width) {
  CheckIo("WriteText");
  char digits[24];
  int len = 0;
  std::uint64_t magnitude =
      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  do {
    digits[len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (n < 0) digits[len++] = '-';
  if (width > len) PutBlanks(width - len);
  while (len > 0) PutChar(static_cast<unsigned char>(digits[--len]));
}

void WriteLine() {
  CheckIo("WriteLine");
  NewLine();
}

namespace {

// The typed line of ReadLineChars and ReadLineOrEsc; Esc ends it with -1
// when escEnds, and is ignored otherwise.
long ReadTypedLine(char* buf, std::size_t cap, bool escEnds) {
  CheckIo("ReadLine");
  unsigned char typed[LongestTypedLine];
  int len = 0;
  for (;;) {
    unsigned char key = GetKey();
    if (key == 0) {  // extended keys do not edit the line
      GetKey();
      continue;
    }
    if (key == KeyEsc && escEnds) return -1;
    if (key == 13) break;
    if (key == 8) {
      if (len == 0) continue;
      --len;
      if (Console.column > Console.left)
        --Console.column;
      else if (Console.row > Console.top) {
        --Console.row;
        Console.column = Console.right;
      }
      ScreenCells[CellOffset(Console.column, Console.row)] = Blank;
      ScreenCells[CellOffset(Console.column, Console.row) + 1] = Console.attr;
      continue;
    }
    if (key < 32 || key == 127 || len >= LongestTypedLine) continue;
    typed[len++] = key;
    PutChar(key);
  }
  NewLine();
  std::size_t stored = static_cast<std::size_t>(len) < cap ? static_cast<std::size_t>(len) : cap;
  if (stored > 0) std::memcpy(buf, typed, stored);
  if (stored < cap) buf[stored] = '\0';
  return static_cast<long>(stored);
}

}  // namespace

std::size_t ReadLineChars(char* buf, std::size_t cap) {
  return static_cast<std::size_t>(ReadTypedLine(buf, cap, false));
}

bool ReadLineOrEsc(char* buf, std::size_t cap, std::size_t* length) {
  long n = ReadTypedLine(buf, cap, true);
  if (n < 0) return false;
  *length = static_cast<std::size_t>(n);
  return true;
}

int CursorScreenColumn() {
  return Console.column;
}

int CursorScreenRow() {
  return Console.row;
}

void MoveToScreen(int column, int row) {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return;
  Console.column = column;
  Console.row = row;
}
