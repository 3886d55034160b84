// COMMAND.COM's text out and in: DOS text written as UTF-8 to a terminal and
// as code page 437 into a file, numbers laid out for dir and copy, a line
// read from standard input without reading ahead.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/posix.h"
#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

// Code page 437 text as UTF-8.
std::string ToUtf8(const std::string& dos) {
  std::string out(dos.size() * 3 + 1, '\0');
  std::size_t len = 0;
  if (!Cp437ToUtf8(dos.data(), dos.size(), out.data(), out.size(), &len)) return dos;
  out.resize(len);
  return out;
}

// UTF-8 text in code page 437; nothing when a character has no such form.
std::optional<std::string> ToDos(const std::string& utf8) {
  std::string out(utf8.size() + 1, '\0');
  std::size_t len = 0;
  if (!Utf8To437(utf8.data(), utf8.size(), out.data(), out.size(), &len)) return std::nullopt;
  out.resize(len);
  return out;
}

// Writes DOS text: UTF-8 on a terminal, code page 437 bytes into a file.
void Put(int fd, const std::string& dos) {
  std::string s = isatty(fd) ? ToUtf8(dos) : dos;
  WriteAll(fd, s.data(), s.size());
}

// Ends a line: the terminal adds its CR itself, a file gets CR LF.
void EndLine(int fd) {
  WriteAll(fd, isatty(fd) ? "\n" : "\r\n", isatty(fd) ? 1 : 2);
}

// Writes one line of DOS text to standard output.
void Say(const std::string& dos) {
  Put(STDOUT_FILENO, dos);
  EndLine(STDOUT_FILENO);
}

// Writes a host text (UTF-8) to standard output, in code page 437 when that
// goes into a file and the text has that form.
void SayHost(const std::string& host) {
  if (isatty(STDOUT_FILENO)) {
    WriteAll(STDOUT_FILENO, host.data(), host.size());
  } else {
    std::optional<std::string> dos = ToDos(host);
    const std::string& s = dos ? *dos : host;
    WriteAll(STDOUT_FILENO, s.data(), s.size());
  }
  EndLine(STDOUT_FILENO);
}

// The interpreter's own complaint that a command cannot be run; on standard
// error, so that it stays on the screen when output is redirected.
void SayBadCommand() {
  Put(STDERR_FILENO, BadCommand);
  EndLine(STDERR_FILENO);
}

// A number with thousands separators.
std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Right-aligns text in a field of width.
std::string PadLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Reads one byte from fd, waiting for it as long as it takes; -1 with errno
// EINTR once Ctrl-C has come, also when it came just before the wait. SIGINT
// is held back from the check of Interrupted until ppoll waits, so that none
// slips in between and leaves the wait blind to it.
ssize_t ReadByte(int fd, char* c) {
  sigset_t intr, before;
  sigemptyset(&intr);
  sigaddset(&intr, SIGINT);
  sigprocmask(SIG_BLOCK, &intr, &before);
  ssize_t n = -1;
  for (;;) {
    if (Interrupted) {
      errno = EINTR;
      break;
    }
    pollfd p = {fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &before) < 0) {
      if (errno == EINTR) continue;  // a handler ran: the loop looks again
      break;
    }
    n = read(fd, c, 1);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  int saved = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return n;
}

bool KeysUnechoed(int fd, termios* saved, bool signals) {
  if (tcgetattr(fd, saved) != 0) return false;
  termios raw = *saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  if (signals) raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

// Shows prompt and waits for one key on fd, not shown; false after Ctrl-C.
// The key is no longer echoed from before the prompt is out, so that a key
// typed at once is not shown.
bool WaitForKey(const std::string& prompt, int fd) {
  termios saved;
  bool tty = KeysUnechoed(fd, &saved, false);
  Put(STDOUT_FILENO, prompt);
  char c;
  ssize_t n = ReadByte(fd, &c);
  if (tty) tcsetattr(fd, TCSANOW, &saved);
  return n > 0 && !Interrupted;
}

// Reads one line from standard input a byte at a time (so that nothing meant
// for a later program is read ahead). False at the end of the input.
bool ReadInputLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = ReadByte(STDIN_FILENO, &c);
    if (n < 0 && errno == EINTR) {
      Interrupted = 0;
      line.clear();
      return true;
    }
    if (n <= 0) return !line.empty();
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace command
