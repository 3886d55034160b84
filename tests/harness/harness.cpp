// The scenario harness: a program of the build on a pseudo-terminal, with
// libvterm as the terminal it talks to. Everything the child writes goes into
// the emulation; keys are encoded by the emulation in the modes the program
// set; the screen is read back as code page 437 bytes and DOS colours.
#include "tests/harness/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "base/cp437.h"
#include "base/posix.h"
#include "base/utf8.h"

extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, never negative.
int RemainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The name part of "NAME=value" (or the whole entry when it has no '=').
std::string EnvName(const std::string& entry) {
  auto eq = entry.find('=');
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The test's environment less the drive map and the interpreter, with the
// given entries applied in order ("NAME=value" sets, "NAME" removes).
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra, bool terminal) {
  std::vector<std::string> result;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = EnvName(entry);
    if (name == "BKD_DRIVES" || name == "COMSPEC") continue;
    // A size in the environment would override the pty's own size.
    if (terminal && (name == "TERM" || name == "LINES" || name == "COLUMNS")) continue;
    result.push_back(entry);
  }
  if (terminal) result.push_back("TERM=xterm-256color");
  for (const std::string& entry : extra) {
    std::string name = EnvName(entry);
    for (auto it = result.begin(); it != result.end();) {
      if (EnvName(*it) == name)
        it = result.erase(it);
      else
        ++it;
    }
    if (entry.find('=') != std::string::npos) result.push_back(entry);
  }
  return result;
}

// A program path: a bare name is taken from DistDir() when it is there.
std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string candidate = DistDir() + "/" + program;
  if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return program;
}

// Execs program in the child after a fork; never returns.
[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const std::string& cwd) {
  // Signals the test process ignores or blocks must not reach the child so.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    std::fprintf(stderr, "harness: cannot change to %s: %s\n", cwd.c_str(), std::strerror(errno));
    _exit(126);
  }
  std::string path = ResolveProgram(program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (path.find('/') != std::string::npos)
    execve(path.c_str(), argv.data(), envp.data());
  else
    execvpe(path.c_str(), argv.data(), envp.data());
  std::fprintf(stderr, "harness: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
  _exit(127);
}

// Exit code of a wait status: the code, or 128 + signal.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The code page 437 byte of a Unicode character, or a blank.
unsigned char To437(uint32_t u) {
  static const std::unordered_map<uint32_t, unsigned char> table = [] {
    std::unordered_map<uint32_t, unsigned char> t;
    for (int i = 255; i >= 1; --i) t[Cp437Glyphs[i]] = static_cast<unsigned char>(i);
    for (uint32_t c = 0x20; c < 0x7F; ++c) t[c] = static_cast<unsigned char>(c);
    return t;
  }();
  if (u == 0) return ' ';
  auto it = table.find(u);
  return it == table.end() ? ' ' : it->second;
}

// UTF-8 bytes of a code point.
void AppendUtf8(std::string& out, uint32_t u) {
  char enc[4];
  out.append(enc, EncodeUtf8(u, enc));
}

// ANSI colour order to DOS colour order (its own inverse), bright kept.
constexpr int AnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The PC's sixteen colours (VGA), DOS order, as 0xRRGGBB.
constexpr int VgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

std::string DistDir() {
  return BKD_DIST_DIR;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, 5);  // the next look, not a wait for the state
  }
  return true;
}

struct Terminal::Impl {
  int columns = 80;
  int rows = 25;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int master = -1;
  bool masterClosed = false;  // the slave side has gone (EIO/EOF)
  pid_t pid = -1;
  bool reaped = false;
  int exitCode = -1;
  std::string pendingOut;       // bytes for the child not yet written
  std::function<bool()> watch;  // checked after every character while set
  bool seen = false;            // watch held at some moment
  unsigned long long bytesRead = 0;
  bool noSize = false;  // the pty reports 0x0
  bool recordOutput = false;
  std::string output;  // every byte read, while recordOutput

  // Terminal answers and encoded keys land here, for the child.
  static void OnOutput(const char* s, size_t len, void* user) {
    static_cast<Impl*>(user)->pendingOut.append(s, len);
  }

  void MakeEmulation() {
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::OnOutput, this);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }

  // Writes what can be written of the pending bytes without blocking.
  void FlushOut() {
    while (!pendingOut.empty() && master >= 0 && !masterClosed) {
      ssize_t n = write(master, pendingOut.data(), pendingOut.size());
      if (n > 0) {
        pendingOut.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EAGAIN: the child is not reading yet; or the pty is gone
      }
    }
  }

  // Hands output to the emulation; while a watch is set, one character at a
  // time (a UTF-8 sequence whole) with the watch checked after each.
  void Feed(const char* buf, size_t n) {
    size_t i = 0;
    while (watch && !seen && i < n) {
      size_t j = i + 1;
      while (j < n && (static_cast<unsigned char>(buf[j]) & 0xC0) == 0x80) ++j;
      vterm_input_write(vt, buf + i, j - i);
      i = j;
      if (watch()) seen = true;
    }
    if (i < n) vterm_input_write(vt, buf + i, n - i);
  }

  // Reads everything the child has written so far; true when anything came.
  bool Drain() {
    bool any = false;
    char buf[16384];
    while (master >= 0 && !masterClosed) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        Feed(buf, static_cast<size_t>(n));
        bytesRead += static_cast<unsigned long long>(n);
        if (recordOutput) output.append(buf, static_cast<size_t>(n));
        any = true;
        FlushOut();  // answers to terminal queries
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        masterClosed = true;  // EIO or EOF: no process holds the slave any more
      }
    }
    return any;
  }

  // Waits up to timeout_ms for output (or room for pending input), then drains.
  void PumpOnce(int timeout_ms) {
    FlushOut();
    if (master >= 0 && !masterClosed) {
      pollfd p{master, static_cast<short>(POLLIN | (pendingOut.empty() ? 0 : POLLOUT)), 0};
      int r = poll(&p, 1, timeout_ms);
      if (r > 0) {
        FlushOut();
        Drain();
      }
    } else if (timeout_ms > 0) {
      // Nothing more can arrive; wait in small steps so a caller's deadline holds.
      usleep(static_cast<useconds_t>(std::min(timeout_ms, 5) * 1000));
    }
  }

  // Reaps the child when it has ended; true once it has.
  bool TryReap() {
    if (reaped) return true;
    if (pid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      exitCode = ExitCodeOf(status);
    } else if (r < 0 && errno == ECHILD) {
      reaped = true;
    }
    return reaped;
  }

  // Kills a child still running and reaps it.
  void KillChild() {
    if (pid > 0 && !TryReap()) {
      kill(pid, SIGKILL);
      int status = 0;
      WaitForChild(pid, &status);
      reaped = true;
      exitCode = ExitCodeOf(status);
    }
  }

  VTermScreenCell CellAt(int column, int row) const {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    if (column < 1 || row < 1 || column > columns || row > rows) return cell;
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen, pos, &cell);
    return cell;
  }

  // DOS colour of a vterm colour; defaults are given by the caller.
  int DosColour(VTermColor c, int fallback) const {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
      int idx = c.indexed.idx;
      return AnsiToDos[idx & 7] + (idx & 8);
    }
    // Any other colour (the 256-colour palette, direct colour): the nearest
    // of the PC's sixteen.
    vterm_screen_convert_color_to_rgb(screen, &c);
    int best = fallback;
    long bestDist = -1;
    for (int dos = 0; dos < 16; ++dos) {
      long dr = long((VgaRgb[dos] >> 16) & 0xFF) - c.rgb.red,
           dg = long((VgaRgb[dos] >> 8) & 0xFF) - c.rgb.green,
           db = long(VgaRgb[dos] & 0xFF) - c.rgb.blue;
      long dist = dr * dr + dg * dg + db * db;
      if (bestDist < 0 || dist < bestDist) {
        bestDist = dist;
        best = dos;
      }
    }
    return best;
  }

  // The colour as the terminal was told it.
  TermColour Raw(VTermColor c) const {
    TermColour out;
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
    out.index = VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
    vterm_screen_convert_color_to_rgb(screen, &c);
    out.rgb = c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
    return out;
  }
};

Terminal::Terminal(int columns, int rows) : impl_(new Impl) {
  impl_->columns = columns;
  impl_->rows = rows;
  impl_->MakeEmulation();
}

Terminal::~Terminal() {
  impl_->KillChild();
  if (impl_->master >= 0) close(impl_->master);
  if (impl_->vt) vterm_free(impl_->vt);
  delete impl_;
}

void Terminal::Start(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& cwd) {
  if (impl_->pid > 0) throw std::logic_error("harness: Terminal::Start called twice");
  std::vector<std::string> environment = BuildEnvironment(env, true);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(impl_->noSize ? 0 : impl_->rows);
  ws.ws_col = static_cast<unsigned short>(impl_->noSize ? 0 : impl_->columns);
  int master = -1;
  std::fflush(nullptr);
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error(std::string("harness: forkpty: ") + std::strerror(errno));
  if (pid == 0) ExecChild(program, args, environment, cwd);
  impl_->pid = pid;
  impl_->master = master;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

void Terminal::Type(const std::string& bytes) {
  impl_->pendingOut += bytes;
  impl_->FlushOut();
}

void Terminal::Press(Key key, int times) {
  for (int i = 0; i < times; ++i) {
    VTerm* vt = impl_->vt;
    switch (key) {
      case Key::Up:
        vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE);
        break;
      case Key::Down:
        vterm_keyboard_key(vt, VTERM_KEY_DOWN, VTERM_MOD_NONE);
        break;
      case Key::Left:
        vterm_keyboard_key(vt, VTERM_KEY_LEFT, VTERM_MOD_NONE);
        break;
      case Key::Right:
        vterm_keyboard_key(vt, VTERM_KEY_RIGHT, VTERM_MOD_NONE);
        break;
      case Key::PgUp:
        vterm_keyboard_key(vt, VTERM_KEY_PAGEUP, VTERM_MOD_NONE);
        break;
      case Key::PgDn:
        vterm_keyboard_key(vt, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE);
        break;
      case Key::Home:
        vterm_keyboard_key(vt, VTERM_KEY_HOME, VTERM_MOD_NONE);
        break;
      case Key::End:
        vterm_keyboard_key(vt, VTERM_KEY_END, VTERM_MOD_NONE);
        break;
      case Key::Ins:
        vterm_keyboard_key(vt, VTERM_KEY_INS, VTERM_MOD_NONE);
        break;
      case Key::Del:
        vterm_keyboard_key(vt, VTERM_KEY_DEL, VTERM_MOD_NONE);
        break;
      case Key::F1:
      case Key::F2:
      case Key::F3:
      case Key::F4:
      case Key::F5:
      case Key::F6:
      case Key::F7:
      case Key::F8:
      case Key::F9:
      case Key::F10: {
        int n = static_cast<int>(key) - static_cast<int>(Key::F1) + 1;
        vterm_keyboard_key(vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), VTERM_MOD_NONE);
        break;
      }
      case Key::Enter:
        impl_->pendingOut += '\r';
        break;
      case Key::Esc:
        impl_->pendingOut += '\x1b';
        break;
      case Key::Backspace:
        impl_->pendingOut += '\x7f';
        break;
      case Key::Tab:
        vterm_keyboard_key(vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
        break;
      case Key::CtrlC:
        impl_->pendingOut += '\x03';
        break;
    }
  }
  impl_->FlushOut();
}

void Terminal::Pump(int timeout_ms) {
  impl_->PumpOnce(timeout_ms);
  impl_->Drain();
}

bool Terminal::WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    impl_->FlushOut();
    impl_->Drain();
    if (pred()) return true;
    int left = RemainingMs(deadline);
    if (left <= 0) return false;
    impl_->PumpOnce(left);
  }
}

bool Terminal::WaitForText(int column, int row, const std::string& text, int timeout_ms) {
  return WaitFor([&] { return Text(column, row, static_cast<int>(text.size())) == text; },
                 timeout_ms);
}

bool Terminal::WaitForAnywhere(const std::string& text, int timeout_ms) {
  return WaitFor(
      [&] {
        for (int r = 1; r <= impl_->rows; ++r)
          if (Row(r).find(text) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}

bool Terminal::WaitForSeen(const std::function<bool()>& pred, int timeout_ms) {
  impl_->watch = pred;
  impl_->seen = pred();
  bool result = impl_->seen || WaitFor([this] { return impl_->seen; }, timeout_ms);
  impl_->watch = nullptr;
  impl_->seen = false;
  return result;
}

std::string Terminal::Row(int row) const {
  std::string out;
  out.reserve(static_cast<size_t>(impl_->columns));
  for (int c = 1; c <= impl_->columns; ++c) out += static_cast<char>(At(c, row).ch);
  return out;
}

std::string Terminal::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length; ++c) out += static_cast<char>(At(c, row).ch);
  return out;
}

CellColours Terminal::ColoursAt(int column, int row) const {
  CellColours result;
  if (column < 1 || row < 1 || column > impl_->columns || row > impl_->rows) return result;
  VTermScreenCell cell = impl_->CellAt(column, row);
  result.fg = impl_->Raw(cell.fg);
  result.bg = impl_->Raw(cell.bg);
  result.bold = cell.attrs.bold != 0;
  result.blink = cell.attrs.blink != 0;
  return result;
}

Cell Terminal::At(int column, int row) const {
  Cell result;
  if (column < 1 || row < 1 || column > impl_->columns || row > impl_->rows) return result;
  VTermScreenCell cell = impl_->CellAt(column, row);
  result.ch = To437(cell.chars[0]);
  int fg = impl_->DosColour(cell.fg, 7);
  int bg = impl_->DosColour(cell.bg, 0);
  // A bold eight-colour foreground is the bright one (as on an 8-colour TERM).
  if (cell.attrs.bold && fg < 8) fg += 8;
  if (cell.attrs.reverse) std::swap(fg, bg);
  result.fg = fg;
  result.bg = bg;
  result.blink = cell.attrs.blink != 0;
  return result;
}

int Terminal::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col + 1;
}

int Terminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row + 1;
}

std::string Terminal::Dump() const {
  std::ostringstream out;
  out << "screen " << impl_->columns << "x" << impl_->rows << ", cursor at (" << CursorColumn()
      << "," << CursorRow() << ")\n";
  for (int r = 1; r <= impl_->rows; ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", r);
    std::string line = label;
    for (int c = 1; c <= impl_->columns; ++c) {
      VTermScreenCell cell = impl_->CellAt(c, r);
      uint32_t u = cell.chars[0];
      AppendUtf8(line, u == 0 ? ' ' : u);
    }
    out << line << "|\n";
  }
  return out.str();
}

void Terminal::Resize(int columns, int rows) {
  impl_->columns = columns;
  impl_->rows = rows;
  vterm_set_size(impl_->vt, rows, columns);
  if (impl_->master >= 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(impl_->master, TIOCSWINSZ, &ws);
  }
}

void Terminal::Signal(int signo) {
  if (impl_->pid > 0 && !impl_->TryReap()) kill(impl_->pid, signo);
}

int Terminal::WaitExit(int timeout_ms) {
  if (impl_->pid <= 0) return -1;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    impl_->FlushOut();
    impl_->Drain();
    if (impl_->TryReap()) {
      // What the child wrote before it ended is still in the pty; a
      // grandchild may hold it open, so take only what is there now.
      while (!impl_->masterClosed) {
        pollfd p{impl_->master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0 || !impl_->Drain()) break;
      }
      return impl_->exitCode;
    }
    int left = RemainingMs(deadline);
    if (left <= 0) return -1;
    // Slices, so an end while a grandchild keeps the pty open is noticed.
    impl_->PumpOnce(std::min(left, 20));
  }
}

bool Terminal::Running() {
  if (impl_->pid <= 0) return false;
  return !impl_->TryReap();
}

int Terminal::Pid() const {
  return impl_->pid;
}

unsigned long long Terminal::BytesRead() const {
  return impl_->bytesRead;
}

void Terminal::ReportNoSize() {
  impl_->noSize = true;
}

void Terminal::RecordOutput() {
  impl_->recordOutput = true;
}

const std::string& Terminal::Output() const {
  return impl_->output;
}

// ---- TempDrive -----------------------------------------------------------

TempDrive::TempDrive() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/bkd-drive-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    throw std::runtime_error(std::string("harness: mkdtemp: ") + std::strerror(errno));
  path_ = buf.data();
}

TempDrive::~TempDrive() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Give back write and search permission that a test took away, then remove.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

void TempDrive::MakeDir(const std::string& rel) const {
  std::filesystem::create_directories(path_ + "/" + rel);
}

void TempDrive::MakeFile(const std::string& rel, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("harness: cannot write " + p.string());
}

void TempDrive::MakeFileOfSize(const std::string& rel, long long size) const {
  MakeFile(rel);
  std::string p = path_ + "/" + rel;
  if (truncate(p.c_str(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("harness: cannot size " + p + ": " + std::strerror(errno));
}

std::string TempDrive::ReadFile(const std::string& rel) const {
  std::ifstream in(path_ + "/" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDrive::Exists(const std::string& rel) const {
  struct stat st;
  return lstat((path_ + "/" + rel).c_str(), &st) == 0;
}

std::string TempDrive::DrivesEnv(char letter, const std::string& extra) const {
  std::string env = "BKD_DRIVES=";
  env += letter;
  env += "=" + path_;
  if (!extra.empty()) env += "," + extra;
  return env;
}

// ---- CwdOfProcess ----------------------------------------------------------

std::string CwdOfProcess(const std::string& program) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe == fs::path(program)) {
      fs::path cwd = fs::read_symlink(e.path() / "cwd", ec);
      if (!ec) return cwd.string();
    }
  }
  return "";
}

// ---- RunCommand ------------------------------------------------------------

int RunCommand(const std::vector<std::string>& argv, const std::string& cwd, std::string* output,
               const std::vector<std::string>& env) {
  if (argv.empty()) return -1;
  std::vector<std::string> environment = BuildEnvironment(env, false);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    ExecChild(argv[0], args, environment, cwd);
  }
  close(fds[1]);
  std::string collected;
  char buf[8192];
  for (ssize_t n; (n = ReadSome(fds[0], buf, sizeof buf)) > 0;)
    collected.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  WaitForChild(pid, &status);
  if (output) *output = collected;
  return ExitCodeOf(status);
}

}  // namespace harness
