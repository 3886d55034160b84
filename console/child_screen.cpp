// The child's terminal: an 80x25 libvterm emulation fed by the pty master.
// The current screen is written into it first (as escape sequences, since
// libvterm has no call to set cells), so the child writes over what the PC
// screen already shows; its screen is copied back into the cell buffer and
// shown by the presenter, and keys read from the real terminal are encoded
// for the child by libvterm, which knows the modes the child asked for.
#include "console/child_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "base/posix.h"
#include "base/utf8.h"
#include "console/console.h"
#include "console/presenter.h"

namespace {

// ANSI colour index <-> DOS colour number (the map is its own inverse).
constexpr int AnsiDosOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 16 DOS colours as RGB, to find the nearest for other colours.
constexpr unsigned char DosPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A named key of the terminal and the key libvterm sends for it.
struct KeyMapping {
  int code;
  VTermKey key;
  VTermModifier mod;
};
constexpr KeyMapping ChildKeys[] = {
    {TermKeyUp, VTERM_KEY_UP, VTERM_MOD_NONE},
    {TermKeyDown, VTERM_KEY_DOWN, VTERM_MOD_NONE},
    {TermKeyLeft, VTERM_KEY_LEFT, VTERM_MOD_NONE},
    {TermKeyRight, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
    {TermKeyHome, VTERM_KEY_HOME, VTERM_MOD_NONE},
    {TermKeyEnd, VTERM_KEY_END, VTERM_MOD_NONE},
    {TermKeyPgUp, VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
    {TermKeyPgDn, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
    {TermKeyIns, VTERM_KEY_INS, VTERM_MOD_NONE},
    {TermKeyDel, VTERM_KEY_DEL, VTERM_MOD_NONE},
    {TermKeyBackspace, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE},
    {TermKeyEnter, VTERM_KEY_ENTER, VTERM_MOD_NONE},
    {TermKeyBackTab, VTERM_KEY_TAB, VTERM_MOD_SHIFT},
    {TermKeyShiftLeft, VTERM_KEY_LEFT, VTERM_MOD_SHIFT},
    {TermKeyShiftRight, VTERM_KEY_RIGHT, VTERM_MOD_SHIFT},
    {TermKeyShiftHome, VTERM_KEY_HOME, VTERM_MOD_SHIFT},
    {TermKeyShiftEnd, VTERM_KEY_END, VTERM_MOD_SHIFT},
    {TermKeyShiftUp, VTERM_KEY_UP, VTERM_MOD_SHIFT},
    {TermKeyShiftDown, VTERM_KEY_DOWN, VTERM_MOD_SHIFT},
};

// How often, at most, the screen is shown while output keeps arriving.
constexpr long ShowIntervalMs = 30;
// How long the output of an ended child is still read when something else
// keeps its terminal open.
constexpr long DrainLimitMs = 1000;

// The running emulation and the pty it belongs to.
struct ChildTerminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  int master = -1;
  bool altScreen = false;
  unsigned char pending[3];  // the start of a UTF-8 character cut by a read
  std::size_t pendingCount = 0;
  unsigned char startAttr = 0;  // the console's attribute when the child started
  bool changed = false;         // output taken in and not yet shown
  long lastShow = 0;
};
ChildTerminal Child;

// Code page 437 bytes of the glyphs above ASCII, sorted by code point, for
// the way back from the emulation's cells.
struct GlyphByte {
  char32_t glyph;
  unsigned char byte;
};
GlyphByte GlyphBytes[256];
int GlyphByteCount = 0;

// Milliseconds of a monotonic clock.
long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Fills the sorted glyph table once.
void BuildGlyphBytes() {
  if (GlyphByteCount > 0) return;
  for (int b = 0; b < 256; ++b) {
    char32_t g = Cp437Glyphs[b];
    if (g < 0x80) continue;
    int i = GlyphByteCount++;
    while (i > 0 && GlyphBytes[i - 1].glyph > g) {
      GlyphBytes[i] = GlyphBytes[i - 1];
      --i;
    }
    GlyphBytes[i] = {g, static_cast<unsigned char>(b)};
  }
}

// The code page 437 byte showing a Unicode character; '?' when there is none.
unsigned char ByteOfGlyph(std::uint32_t u) {
  if (u == 0) return ' ';
  if (u >= 0x20 && u < 0x7F) return static_cast<unsigned char>(u);
  int lo = 0, hi = GlyphByteCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (GlyphBytes[mid].glyph == u) return GlyphBytes[mid].byte;
    if (GlyphBytes[mid].glyph < u)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return '?';
}

// Appends the UTF-8 form of u to out at *len.
void PutUtf8(char32_t u, char* out, std::size_t* len) {
  *len += EncodeUtf8(u, out + *len);
}

// Feeds bytes into the emulation as if the child had written them.
void Feed(const char* s, std::size_t n) {
  vterm_input_write(Child.vt, s, n);
}
void Feed(const char* s) {
  Feed(s, std::strlen(s));
}

// Writes bytes to the child's terminal input; what does not fit now is lost,
// like keys typed into a full keyboard buffer.
void WriteToChild(const char* s, std::size_t n) {
  WriteAll(Child.master, s, n);
}

// libvterm's output: keys encoded for the child and answers to its queries.
void OnVtermOutput(const char* s, std::size_t len, void*) {
  WriteToChild(s, len);
}

// Follows the switch to and from the alternate screen of full-screen programs.
int OnTermProp(VTermProp prop, VTermValue* val, void*) {
  if (prop == VTERM_PROP_ALTSCREEN) Child.altScreen = val->boolean != 0;
  return 1;
}

const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr,
};

// The attribute the console starts with (its NormalColours).
unsigned char StartAttribute() {
  unsigned char saved = CurrentAttribute();
  NormalColours();
  unsigned char start = CurrentAttribute();
  SetAttribute(saved);
  return static_cast<unsigned char>(start & 0x7F);
}

// Writes the cell buffer and the console cursor into the emulation, so that
// the child starts over the current screen.
void LoadScreen(unsigned char startAttr) {
  static char out[ScreenColumns * ScreenRows * 24 + 64];
  std::size_t len = 0;
  int lastAttr = -1;
  for (int row = 0; row < ScreenRows; ++row) {
    len += static_cast<std::size_t>(std::snprintf(out + len, 16, "\x1b[%d;1H", row + 1));
    for (int col = 0; col < ScreenColumns; ++col) {
      const unsigned char* cell = &ScreenCells[(row * ScreenColumns + col) * 2];
      int attr = cell[1];
      if (attr != lastAttr) {
        if ((attr & 0x7F) == startAttr) {
          len += static_cast<std::size_t>(
              std::snprintf(out + len, 16, "\x1b[0%sm", (attr & 0x80) ? ";5" : ""));
        } else {
          int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
          len += static_cast<std::size_t>(std::snprintf(
              out + len, 24, "\x1b[0;%d;%d%sm", (fg & 8 ? 90 : 30) + AnsiDosOrder[fg & 7],
              40 + AnsiDosOrder[bg], (attr & 0x80) ? ";5" : ""));
        }
        lastAttr = attr;
      }
      char32_t glyph = Cp437Glyphs[cell[0]];
      PutUtf8(glyph == 0 ? U' ' : glyph, out, &len);
    }
  }
  len += static_cast<std::size_t>(
      std::snprintf(out + len, 32, "\x1b[0m\x1b[%d;%dH", CursorScreenRow(), CursorScreenColumn()));
  Feed(out, len);
}

// The DOS colour nearest to a libvterm colour; def stands for the default.
int DosColour(VTermColor c, bool isDefault, int def) {
  if (isDefault) return def;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    int i = c.indexed.idx;
    return AnsiDosOrder[i & 7] + (i & 8);
  }
  vterm_screen_convert_color_to_rgb(Child.screen, &c);
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = c.rgb.red - DosPalette[i][0], dg = c.rgb.green - DosPalette[i][1],
         db = c.rgb.blue - DosPalette[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Copies the emulation's screen into the cell buffer.
void CopyScreen(unsigned char startAttr) {
  int startFg = startAttr & 0x0F, startBg = (startAttr >> 4) & 0x07;
  VTermScreenCell cell;
  for (int row = 0; row < ScreenRows; ++row) {
    for (int col = 0; col < ScreenColumns; ++col) {
      unsigned char* out = &ScreenCells[(row * ScreenColumns + col) * 2];
      if (!vterm_screen_get_cell(Child.screen, VTermPos{row, col}, &cell)) {
        out[0] = ' ';
        out[1] = startAttr;
        continue;
      }
      std::uint32_t ch = cell.chars[0];
      out[0] = ch == static_cast<std::uint32_t>(-1) ? ' ' : ByteOfGlyph(ch);
      int fg = DosColour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), startFg);
      int bg = DosColour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), startBg) & 7;
      if (cell.attrs.bold && fg < 8) fg += 8;
      if (cell.attrs.reverse) {
        int t = fg;
        fg = bg;
        bg = t & 7;
      }
      out[1] = static_cast<unsigned char>(fg | (bg << 4) | (cell.attrs.blink ? 0x80 : 0));
    }
  }
}

// Moves every row of the cell buffer up by one, the last row blank.
void ScrollCellsUp(unsigned char startAttr) {
  std::memmove(ScreenCells, ScreenCells + ScreenColumns * 2, ScreenColumns * (ScreenRows - 1) * 2);
  unsigned char* last = ScreenCells + ScreenColumns * (ScreenRows - 1) * 2;
  for (int col = 0; col < ScreenColumns; ++col) {
    last[col * 2] = ' ';
    last[col * 2 + 1] = startAttr;
  }
}

// Puts the console cursor where the child left it. After a character in the
// last column libvterm keeps the cursor there with a wrap pending, where the
// PC has already gone on to the next row (scrolling on the last one); a probe
// character tells the two apart, written after the screen has been copied.
void TakeCursor(unsigned char startAttr) {
  VTermPos pos;
  vterm_state_get_cursorpos(Child.state, &pos);
  int row = pos.row + 1, col = pos.col + 1;
  if (col == ScreenColumns) {
    Feed("x");
    VTermPos after;
    vterm_state_get_cursorpos(Child.state, &after);
    if (after.col == 1) {
      col = 1;
      if (row == ScreenRows)
        ScrollCellsUp(startAttr);
      else
        ++row;
    }
  }
  MoveToScreen(col, row);
}

// Shows the terminal's cursor where the child's cursor stands while it runs,
// so that a question the child asks has the cursor behind it.
void FollowCursor() {
  VTermPos pos;
  vterm_state_get_cursorpos(Child.state, &pos);
  MoveToScreen(pos.col + 1, pos.row + 1);
}

// Sends one key read from the real terminal to the child.
void SendKey(int key) {
  if (key < 0) return;
  if (key < 0x80) {
    vterm_keyboard_unichar(Child.vt, static_cast<std::uint32_t>(key), VTERM_MOD_NONE);
    return;
  }
  if (key < 0x100) {  // part of a UTF-8 character from the terminal
    char b = static_cast<char>(key);
    WriteToChild(&b, 1);
    return;
  }
  for (const KeyMapping& m : ChildKeys) {
    if (m.code == key) {
      vterm_keyboard_key(Child.vt, m.key, m.mod);
      return;
    }
  }
  if (key >= TermKeyF(1) && key <= TermKeyF(12)) {
    vterm_keyboard_key(Child.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - TermKeyF(1) + 1)),
                       VTERM_MOD_NONE);
  }
}

// Passes every key waiting at the real terminal to the child.
void SendWaitingKeys() {
  for (;;) {
    int key = PresenterReadKey(0);
    if (key < 0) return;
    SendKey(key);
  }
}

// Length of the UTF-8 character a lead byte starts; 0 for no lead byte.
std::size_t Utf8Length(unsigned char c) {
  return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
}

// Feeds a child's bytes into the emulation, which reads UTF-8: whole UTF-8
// characters pass (host programs such as ls), every other byte above ASCII
// is a code page 437 character (our tools and DOS programs write those).
// A character cut at the end waits for the next read, unless final.
void FeedChildBytes(const char* data, std::size_t n, bool final) {
  static unsigned char in[65536 + 3];
  static char out[(65536 + 3) * 3];
  std::size_t inLen = Child.pendingCount;
  std::memcpy(in, Child.pending, inLen);
  std::memcpy(in + inLen, data, n);
  inLen += n;
  Child.pendingCount = 0;
  std::size_t outLen = 0, i = 0;
  while (i < inLen) {
    unsigned char c = in[i];
    if (c < 0x80) {
      out[outLen++] = static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t need = Utf8Length(c);
    if (need > 0 && i + need > inLen && !final) {
      bool prefix = true;
      for (std::size_t k = i + 1; k < inLen; ++k) prefix = prefix && (in[k] & 0xC0) == 0x80;
      if (prefix) {
        Child.pendingCount = inLen - i;
        std::memcpy(Child.pending, in + i, Child.pendingCount);
        break;
      }
    }
    std::size_t at = i;
    if (need > 0 && DecodeUtf8(in, inLen, &at) >= 0) {
      std::memcpy(out + outLen, in + i, at - i);
      outLen += at - i;
      i = at;
      continue;
    }
    outLen += EncodeUtf8(Cp437Glyphs[c], out + outLen);
    ++i;
  }
  Feed(out, outLen);
}

// Reads what the child wrote into the emulation. Returns false once its
// terminal has been closed on the child's side.
bool ReadChildOutput(bool* changed) {
  static char buf[65536];
  ssize_t n = read(Child.master, buf, sizeof buf);
  if (n > 0) {
    FeedChildBytes(buf, static_cast<std::size_t>(n), false);
    *changed = true;
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

}  // namespace

void ChildScreenStart(int ptyMaster) {
  BuildGlyphBytes();
  Child = ChildTerminal{};
  Child.startAttr = StartAttribute();
  Child.master = ptyMaster;
  fcntl(ptyMaster, F_SETFL, fcntl(ptyMaster, F_GETFL) | O_NONBLOCK);
  Child.vt = vterm_new(ScreenRows, ScreenColumns);
  vterm_set_utf8(Child.vt, 1);
  vterm_output_set_callback(Child.vt, OnVtermOutput, nullptr);
  Child.screen = vterm_obtain_screen(Child.vt);
  vterm_screen_reset(Child.screen, 1);
  vterm_screen_enable_altscreen(Child.screen, 1);
  vterm_screen_set_callbacks(Child.screen, &ScreenCallbacks, nullptr);
  Child.state = vterm_obtain_state(Child.vt);
  LoadScreen(Child.startAttr);
  Child.lastShow = NowMs();
}

bool ChildScreenStep() {
  pollfd fds[2] = {{Child.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  long wait = Child.changed ? ShowIntervalMs - (NowMs() - Child.lastShow) : 50;
  // Without a terminal of our own there are no keys to pass on.
  int r = poll(fds, PresenterActive() ? 2 : 1, wait < 0 ? 0 : static_cast<int>(wait));
  if (r < 0 && errno != EINTR) return false;
  if (r < 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) SendWaitingKeys();
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadChildOutput(&Child.changed))
    return false;
  if (Child.changed && (r == 0 || NowMs() - Child.lastShow >= ShowIntervalMs)) {
    CopyScreen(Child.startAttr);
    FollowCursor();
    PresenterShow();
    Child.changed = false;
    Child.lastShow = NowMs();
  }
  return true;
}

void ChildScreenDrain() {
  long start = NowMs();
  while (NowMs() - start < DrainLimitMs) {
    pollfd p = {Child.master, POLLIN, 0};
    int r = poll(&p, 1, 20);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (!ReadChildOutput(&Child.changed)) return;
  }
}

void ChildScreenEnd() {
  if (Child.pendingCount > 0) FeedChildBytes("", 0, true);
  if (Child.altScreen) Feed("\x1b[?1049l");
  CopyScreen(Child.startAttr);
  TakeCursor(Child.startAttr);
  PresenterShow();
  vterm_free(Child.vt);
  Child = ChildTerminal{};
}
