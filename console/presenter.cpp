// The presenter: shows the cell buffer in the real terminal through
// ncursesw (code page 437 glyphs, DOS colours, blink), sends only the cells
// that changed since the last show, reads raw keys, copes with resizes, and
// leaves the last screen readable in the terminal at the end.
#include "console/presenter.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/cp437.h"
#include "base/posix.h"
#include "base/utf8.h"
#include "console/console.h"

namespace {

constexpr int CellCount = ScreenColumns * ScreenRows;
// DOS colour order (blue is 1, red 4) against curses order (red 1, blue 4);
// the table is its own inverse.
constexpr short CursesColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The PC's sixteen text colours (VGA), DOS order, as 0xRRGGBB.
constexpr int VgaColour[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr char TooSmallMessage[] =
    "Brackenday needs a terminal of at least 80x25 - please enlarge this window";

// How the sixteen DOS colours reach the terminal.
enum class ColourMode {
  Ansi,     // the terminal's own sixteen colours, in DOS order
  Palette,  // the nearest of the 256-colour palette to the PC's colours
  Direct,   // the PC's colours exactly (a direct-colour terminal)
};

struct PresenterState {
  SCREEN* screen = nullptr;
  bool active = false;
  bool ended = false;
  bool tooSmall = false;
  bool colours = false;  // the terminal has colours at all
  bool sixteen = false;  // 16 foregrounds in pairs, else 8 and bold
  ColourMode mode = ColourMode::Ansi;
  int colourNumber[16];     // the terminal's colour for each DOS colour
  short pairBase = 1;       // pair of combination 0 (0: the terminal's default pair)
  bool altScreen = false;   // the terminal switches to a screen of its own
  bool shownValid = false;  // shown[] matches the terminal
  bool sizeAsked = false;   // the terminal was asked for 80x25
  unsigned char shown[CellCount * 2];
  unsigned long long bytesSent = 0;
  int wcharFd = -1;  // /proc/self/io, for counting bytes written
  int queued[1024];
  int queuedCount = 0;
};
PresenterState Presenter;

// Bytes this process has written so far, as the kernel counts them.
unsigned long long BytesWrittenSoFar() {
  if (Presenter.wcharFd < 0) Presenter.wcharFd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (Presenter.wcharFd < 0) return 0;
  char buf[512];
  ssize_t n = pread(Presenter.wcharFd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* p = std::strstr(buf, "wchar:");
  return p ? std::strtoull(p + 6, nullptr, 10) : 0;
}

// Sends what curses has collected to the terminal and counts the bytes.
void SendUpdate() {
  unsigned long long before = BytesWrittenSoFar();
  wnoutrefresh(stdscr);
  doupdate();
  unsigned long long after = BytesWrittenSoFar();
  if (after > before) Presenter.bytesSent += after - before;
}

// Number of colour combinations used: 16 or 8 foregrounds by 8 backgrounds.
int CombinationCount() {
  return Presenter.sixteen ? 128 : 64;
}

// The combination of a DOS foreground and background; combination 0 is light
// grey on black, the terminal's usual default.
int Combination(int fg, int bg) {
  return (((Presenter.sixteen ? fg : fg & 7) ^ 7) << 3) | bg;
}

// Distance between two 0xRRGGBB colours.
int ColourDistance(int a, int b) {
  int dr = ((a >> 16) & 0xFF) - ((b >> 16) & 0xFF), dg = ((a >> 8) & 0xFF) - ((b >> 8) & 0xFF),
      db = (a & 0xFF) - (b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// The colour of entry 16-255 of the 256-colour palette: the 6x6x6 cube,
// then 24 greys.
int PaletteColour(int index) {
  if (index >= 232) {
    int g = 8 + 10 * (index - 232);
    return g << 16 | g << 8 | g;
  }
  constexpr int Level[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  int i = index - 16;
  return Level[i / 36] << 16 | Level[i / 6 % 6] << 8 | Level[i % 6];
}

// The entry 16-255 nearest to a colour (entries 0-15 are the terminal's own).
int NearestPaletteEntry(int rgb) {
  int best = 16;
  for (int index = 16; index < 256; ++index)
    if (ColourDistance(PaletteColour(index), rgb) < ColourDistance(PaletteColour(best), rgb))
      best = index;
  return best;
}

// The PC's colours where the terminal can show them (256 colours or direct
// colour in terminfo, or COLORTERM, see PaletteTerminalType), the
// terminal's own sixteen otherwise or with BKD_COLOURS=ansi.
ColourMode ChooseColourMode() {
  const char* wanted = std::getenv("BKD_COLOURS");
  if (wanted && std::strcmp(wanted, "ansi") == 0) return ColourMode::Ansi;
  if (COLOR_PAIRS <= 128) return ColourMode::Ansi;
  if (COLORS >= 0x1000000) return ColourMode::Direct;
  if (COLORS >= 256) return ColourMode::Palette;
  return ColourMode::Ansi;
}

// With COLORTERM=truecolor (or 24bit) the terminal shows at least the
// 256-colour palette, which the plain xterm entries do not say: the
// 256-colour entry then drives it.
const char* PaletteTerminalType() {
  const char* wanted = std::getenv("BKD_COLOURS");
  const char* colourterm = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  if ((wanted && std::strcmp(wanted, "ansi") == 0) || !colourterm || !term) return nullptr;
  if (std::strcmp(colourterm, "truecolor") != 0 && std::strcmp(colourterm, "24bit") != 0)
    return nullptr;
  if (std::strcmp(term, "xterm") != 0 && std::strcmp(term, "xterm-color") != 0 &&
      std::strcmp(term, "xterm-16color") != 0)
    return nullptr;
  return "xterm-256color";
}

// Sets up the colour pairs for every DOS foreground and background.
void SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  Presenter.colours = true;
  Presenter.mode = ChooseColourMode();
  Presenter.sixteen = Presenter.mode != ColourMode::Ansi || (COLORS >= 16 && COLOR_PAIRS >= 128);
  Presenter.pairBase = COLOR_PAIRS > CombinationCount() ? 1 : 0;
  for (int c = 0; c < 16; ++c) {
    switch (Presenter.mode) {
      case ColourMode::Ansi:
        Presenter.colourNumber[c] = CursesColour[c & 7] + (c & 8);
        break;
      case ColourMode::Palette:
        Presenter.colourNumber[c] = NearestPaletteEntry(VgaColour[c]);
        break;
      case ColourMode::Direct:
        Presenter.colourNumber[c] = VgaColour[c];
        break;
    }
  }
  for (int fg = 0; fg < (Presenter.sixteen ? 16 : 8); ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      int pair = Presenter.pairBase + Combination(fg, bg);
      if (pair == 0 || pair >= COLOR_PAIRS) continue;
      init_extended_pair(pair, Presenter.colourNumber[fg], Presenter.colourNumber[bg]);
    }
  }
}

// The curses form of one cell: its glyph, colour pair and attributes.
void MakeCell(cchar_t* out, unsigned char ch, unsigned char attr) {
  wchar_t text[2] = {ch == 0 ? L' ' : static_cast<wchar_t>(Cp437Glyphs[ch]), L'\0'};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (attr & 0x80) a |= A_BLINK;
  if (Presenter.colours) {
    pair = static_cast<short>(Presenter.pairBase + Combination(fg, bg));
    if (!Presenter.sixteen && (fg & 8)) a |= A_BOLD;
  } else {
    if (fg & 8) a |= A_BOLD;
    if (bg != 0) a |= A_REVERSE;
  }
  setcchar(out, text, a, pair, nullptr);
}

// Draws the changed span of one row (or the whole row when the terminal's
// content is unknown) and notes it as shown.
void DrawRow(int row) {
  const unsigned char* now = &ScreenCells[row * ScreenColumns * 2];
  unsigned char* was = &Presenter.shown[row * ScreenColumns * 2];
  int first = 0, last = ScreenColumns - 1;
  if (Presenter.shownValid) {
    while (first < ScreenColumns && now[2 * first] == was[2 * first] &&
           now[2 * first + 1] == was[2 * first + 1])
      ++first;
    if (first == ScreenColumns) return;
    while (now[2 * last] == was[2 * last] && now[2 * last + 1] == was[2 * last + 1]) --last;
  }
  cchar_t cells[ScreenColumns];
  for (int c = first; c <= last; ++c) MakeCell(&cells[c - first], now[2 * c], now[2 * c + 1]);
  mvadd_wchnstr(row, first, cells, last - first + 1);
  std::memcpy(was + 2 * first, now + 2 * first, 2 * static_cast<std::size_t>(last - first + 1));
}

// True when the terminal reports no size at all (a pty made without one);
// curses then takes LINES and COLUMNS, else terminfo's 80x24.
bool SizeUnreported() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row == 0 && ws.ws_col == 0;
}

// True for terminals that take the xterm window-size request.
bool AcceptsSizeRequest() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "xterm", 5) == 0;
}

// Writes a paragraph from the cursor's row on, broken between words at the
// terminal's width, and leaves a blank row below it.
void AddParagraph(const char* text) {
  int row = getcury(stdscr), column = 0;
  const char* p = text;
  while (*p) {
    std::size_t word = std::strcspn(p, " ");
    int width = static_cast<int>(word);
    if (column > 0 && column + 1 + width > COLS) {
      ++row;
      column = 0;
    } else if (column > 0) {
      mvaddch(row, column++, ' ');
    }
    mvaddnstr(row, column, p, static_cast<int>(word));
    column += width;
    p += word;
    while (*p == ' ') ++p;
  }
  move(row + 2, 0);
}

// Shows the message that asks for a larger terminal: how to get one, and
// how to leave. The first time, an xterm is asked for 80x25 itself.
void ShowTooSmall() {
  erase();
  char line[200];
  bool unreported = SizeUnreported();
  move(0, 0);
  AddParagraph(TooSmallMessage);
  if (unreported) {
    AddParagraph(
        "This terminal reports no size (0x0): set LINES=25 and COLUMNS=80 (or run stty rows 25 "
        "cols 80) "
        "and start again.");
  } else if (LINES == ScreenRows - 1 && COLS >= ScreenColumns) {
    std::snprintf(line, sizeof line,
                  "This one is %dx%d. Most terminals open at 80x24: make the window one row "
                  "taller, or start the "
                  "terminal with 25 rows (for example xterm -geometry 80x25).",
                  COLS, LINES);
    AddParagraph(line);
  } else {
    std::snprintf(line, sizeof line,
                  "This one is %dx%d. Make the window larger, or start the terminal at 80x25 (for "
                  "example xterm "
                  "-geometry 80x25).",
                  COLS, LINES);
    AddParagraph(line);
  }
  AddParagraph("Ctrl-C leaves Brackenday.");
  SendUpdate();
  // The request never makes a side smaller than it is.
  if (!Presenter.sizeAsked && !unreported && AcceptsSizeRequest()) {
    Presenter.sizeAsked = true;
    char ask[32];
    int n = std::snprintf(ask, sizeof ask, "\x1b[8;%d;%dt", LINES > ScreenRows ? LINES : ScreenRows,
                          COLS > ScreenColumns ? COLS : ScreenColumns);
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, ask, static_cast<std::size_t>(n));
  }
}

// Takes the terminal's new size: the message while it is too small, else a
// full repaint.
void TakeNewSize() {
  Presenter.tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
  Presenter.shownValid = false;
  if (Presenter.tooSmall) {
    ShowTooSmall();
    return;
  }
  erase();
  clearok(curscr, TRUE);
  PresenterShow();
}

// How often a wait for a key looks at the terminal's size itself.
constexpr int ResizeCheckMs = 250;

// True, with the terminal library told the new size, when the terminal's
// size differs from the one in force: a resize signal that arrives just
// before a wait begins reaches the library only with the next key.
bool SizeChangedUnseen() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

// Milliseconds of a monotonic clock.
long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// True when the terminal behind standard input has gone away.
bool TerminalGone() {
  pollfd p = {STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL | POLLERR));
}

// Appends bytes to out while they fit.
void Put(char* out, std::size_t cap, std::size_t* len, const char* s, std::size_t n) {
  if (*len + n > cap) n = cap - *len;
  std::memcpy(out + *len, s, n);
  *len += n;
}

// Appends the SGR sequence of one DOS colour as foreground (30) or
// background (40), in the colours the screen was drawn in.
int FormatColour(char* out, std::size_t cap, int colour, int base) {
  int n = Presenter.colourNumber[colour];
  switch (Presenter.mode) {
    case ColourMode::Palette:
      return std::snprintf(out, cap, ";%d;5;%d", base + 8, n);
    case ColourMode::Direct:
      return std::snprintf(out, cap, ";%d;2;%d;%d;%d", base + 8, (n >> 16) & 0xFF, (n >> 8) & 0xFF,
                           n & 0xFF);
    case ColourMode::Ansi:
      break;
  }
  return std::snprintf(out, cap, ";%d", (colour & 8 ? base + 60 : base) + CursesColour[colour & 7]);
}

// Appends the SGR sequence of a DOS attribute.
void PutAttribute(char* out, std::size_t cap, std::size_t* len, unsigned char attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  char sgr[64] = "\x1b[0";
  std::size_t n = 3;
  n += static_cast<std::size_t>(FormatColour(sgr + n, sizeof sgr - n, fg, 30));
  n += static_cast<std::size_t>(FormatColour(sgr + n, sizeof sgr - n, bg, 40));
  n += static_cast<std::size_t>(
      std::snprintf(sgr + n, sizeof sgr - n, "%sm", attr & 0x80 ? ";5" : ""));
  Put(out, cap, len, sgr, n);
}

// Appends one code page 437 glyph as UTF-8.
void PutGlyph(char* out, std::size_t cap, std::size_t* len, unsigned char ch) {
  char32_t u = ch == 0 ? U' ' : Cp437Glyphs[ch];
  char b[4];
  std::size_t n = EncodeUtf8(u, b);
  Put(out, cap, len, b, n);
}

// True when a cell shows something: a glyph, or a background colour.
bool CellVisible(int cell) {
  unsigned char ch = ScreenCells[2 * cell], attr = ScreenCells[2 * cell + 1];
  return (ch != ' ' && ch != 0 && ch != 0xFF) || (attr & 0x70) != 0;
}

// The last row (1-25) that shows anything; 0 when the screen is blank.
int LastVisibleRow() {
  for (int row = ScreenRows; row >= 1; --row)
    for (int c = 0; c < ScreenColumns; ++c)
      if (CellVisible((row - 1) * ScreenColumns + c)) return row;
  return 0;
}

// The curses codes of the terminal's named keys and the presenter's own.
struct CursesKey {
  int curses;
  int code;
};
const CursesKey CursesKeys[] = {
    {KEY_UP, TermKeyUp},
    {KEY_DOWN, TermKeyDown},
    {KEY_LEFT, TermKeyLeft},
    {KEY_RIGHT, TermKeyRight},
    {KEY_PPAGE, TermKeyPgUp},
    {KEY_NPAGE, TermKeyPgDn},
    {KEY_HOME, TermKeyHome},
    {KEY_END, TermKeyEnd},
    {KEY_IC, TermKeyIns},
    {KEY_DC, TermKeyDel},
    {KEY_ENTER, TermKeyEnter},
    {KEY_BACKSPACE, TermKeyBackspace},
    {KEY_BTAB, TermKeyBackTab},
    {KEY_A1, TermKeyPadUpperLeft},
    {KEY_A3, TermKeyPadUpperRight},
    {KEY_B2, TermKeyPadCentre},
    {KEY_C1, TermKeyPadLowerLeft},
    {KEY_C3, TermKeyPadLowerRight},
    {KEY_FIND, TermKeyFind},
    {KEY_SELECT, TermKeySelect},
    {KEY_SLEFT, TermKeyShiftLeft},
    {KEY_SRIGHT, TermKeyShiftRight},
    {KEY_SHOME, TermKeyShiftHome},
    {KEY_SEND, TermKeyShiftEnd},
    {KEY_SR, TermKeyShiftUp},
    {KEY_SF, TermKeyShiftDown},
};

// The presenter's code for a code from curses: bytes as they are, named keys
// by the table, function keys in order, anything else as TermKeyOther.
int KeyCodeOf(int curses) {
  if (curses >= 0 && curses <= 0xFF) return curses;
  for (const CursesKey& k : CursesKeys)
    if (k.curses == curses) return k.code;
  if (curses >= KEY_F(1) && curses <= KEY_F(12)) return TermKeyF(curses - KEY_F0);
  return TermKeyOther;
}

// Ends the program with a one-line message about an unusable terminal.
[[noreturn]] void RefuseTerminal() {
  const char* term = std::getenv("TERM");
  std::fprintf(stderr, "%s: cannot drive this terminal (TERM=%s); try TERM=xterm-256color\n",
               program_invocation_short_name, term ? term : "");
  std::exit(1);
}

}  // namespace

void PresenterStart() {
  if (Presenter.active) return;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n",
                 program_invocation_short_name);
    std::exit(1);
  }
  // The glyphs need a UTF-8 character type; take the system's one if the
  // user's locale is not UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  set_escdelay(25);
  Presenter.screen = nullptr;
  if (const char* palette = PaletteTerminalType())
    Presenter.screen = newterm(palette, stdout, stdin);
  if (Presenter.screen == nullptr) Presenter.screen = newterm(nullptr, stdout, stdin);
  if (Presenter.screen == nullptr) RefuseTerminal();
  set_term(Presenter.screen);
  // A terminal that cannot place the cursor cannot show a screen.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1) || *cup == '\0') {
    endwin();
    RefuseTerminal();
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  curs_set(1);
  SetUpColours();
  const char* smcup = tigetstr("smcup");
  Presenter.altScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0';
  Presenter.active = true;
  Presenter.ended = false;
  Presenter.shownValid = false;
  Presenter.tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
  if (Presenter.tooSmall) ShowTooSmall();
}

void PresenterEnd() {
  if (!Presenter.active || Presenter.ended) return;
  // Without a screen of its own the terminal keeps what curses showed:
  // bring it up to date first.
  if (!Presenter.altScreen) PresenterShow();
  Presenter.ended = true;
  Presenter.active = false;
  endwin();
  std::fflush(stdout);
  static char text[40000];
  std::size_t len = 0;
  if (Presenter.altScreen && !Presenter.tooSmall) {
    // The terminal is back on its own screen: print the last one there. A
    // terminal too small to show it never did, and would wrap every row.
    const char start[] = "\r\x1b[0m";
    Put(text, sizeof text, &len, start, sizeof start - 1);
    len += FormatScreenText(text + len, sizeof text - len);
  } else if (!Presenter.altScreen) {
    // The last screen is still on the terminal; put the cursor below it.
    char move[32];
    int n = std::snprintf(move, sizeof move, "\x1b[0m\x1b[%d;1H", LastVisibleRow() + 1);
    Put(text, sizeof text, &len, move, static_cast<std::size_t>(n));
  }
  WriteAll(STDOUT_FILENO, text, len);
}

void PresenterSuspend() {
  if (!Presenter.active) return;
  endwin();
  std::fflush(stdout);
  // Stop the whole job, as the terminal's own Ctrl-Z would, with the
  // default action in force for the moment.
  struct sigaction stop, previous;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous);
  sigset_t only, saved;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, &saved);
  kill(0, SIGTSTP);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGTSTP, &previous, nullptr);
  // Going on after fg: the program's modes again, and the whole screen
  // drawn anew at the size the terminal has now.
  reset_prog_mode();
  SizeChangedUnseen();
  TakeNewSize();
}

void PresenterShow() {
  if (!Presenter.active || Presenter.tooSmall) return;
  for (int row = 0; row < ScreenRows; ++row) DrawRow(row);
  Presenter.shownValid = true;
  int column = CursorScreenColumn(), row = CursorScreenRow();
  if (column < 1) column = 1;
  if (column > ScreenColumns) column = ScreenColumns;
  if (row < 1) row = 1;
  if (row > ScreenRows) row = ScreenRows;
  wmove(stdscr, row - 1, column - 1);
  SendUpdate();
}

void PresenterInvalidate() {
  Presenter.shownValid = false;
  if (Presenter.active) clearok(curscr, TRUE);
}

int PresenterReadKey(int timeout_ms) {
  if (Presenter.queuedCount > 0) {
    int code = Presenter.queued[0];
    --Presenter.queuedCount;
    std::memmove(Presenter.queued, Presenter.queued + 1,
                 sizeof(int) * static_cast<std::size_t>(Presenter.queuedCount));
    return code;
  }
  if (!Presenter.active) return -1;
  long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - NowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    wtimeout(stdscr, wait < 0 || wait > ResizeCheckMs ? ResizeCheckMs : wait);
    int code = wgetch(stdscr);
    if (code == KEY_RESIZE || (code == ERR && SizeChangedUnseen())) {
      TakeNewSize();
      continue;
    }
    // While the terminal is too small nothing can be seen, so typed keys
    // are dropped; Ctrl-C still ends the program.
    if (code != ERR && (!Presenter.tooSmall || code == 3)) return KeyCodeOf(code);
    if (code != ERR) continue;
    if (TerminalGone()) raise(SIGHUP);
    if (deadline >= 0 && NowMs() >= deadline) return -1;
  }
}

unsigned long long PresenterBytesSent() {
  return Presenter.bytesSent;
}

bool PresenterActive() {
  return Presenter.active;
}

void PresenterQueueKeys(const int* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (Presenter.queuedCount >=
        static_cast<int>(sizeof Presenter.queued / sizeof Presenter.queued[0]))
      return;
    Presenter.queued[Presenter.queuedCount++] = codes[i];
  }
}

std::size_t FormatScreenText(char* out, std::size_t cap) {
  std::size_t len = 0;
  int rows = LastVisibleRow();
  for (int row = 1; row <= rows; ++row) {
    int last = ScreenColumns - 1;
    while (last >= 0 && !CellVisible((row - 1) * ScreenColumns + last)) --last;
    int current = -1;
    for (int c = 0; c <= last; ++c) {
      int cell = (row - 1) * ScreenColumns + c;
      unsigned char attr = ScreenCells[2 * cell + 1];
      if (attr != current) {
        PutAttribute(out, cap, &len, attr);
        current = attr;
      }
      PutGlyph(out, cap, &len, ScreenCells[2 * cell]);
    }
    const char end[] = "\x1b[0m\r\n";
    Put(out, cap, &len, end, sizeof end - 1);
  }
  return len;
}
