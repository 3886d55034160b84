// COMMAND.COM's DOS devices: NUL, CON, PRN, AUX, COM1-COM4 and LPT1-LPT3
// in every directory and with any extension. NUL discards and reads as
// empty, CON is the screen and the keyboard (its input ends at Ctrl-Z), the
// printers print through the host's lp as PKUNZIP's -p does, and the serial
// ports are refused. A device name never becomes a file on the disk.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/posix.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

// Starts lp reading from a pipe; the pipe's end to write, or -1.
int StartPrinter(pid_t* pid) {
  std::string lp = FindOnPath("lp");
  return lp.empty() ? -1 : SpawnReadingPipe(lp, "lp", pid);
}

}  // namespace

// The device a DOS name stands for, when its last name is a device's and
// the directory before it exists (so "IF EXIST C:\DIR\NUL" tests the
// directory); nothing otherwise.
std::optional<DeviceRef> DeviceNamed(const std::string& dos) {
  std::size_t cut = dos.find_last_of("\\/");
  std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  if (cut == std::string::npos && dos.size() >= 2 && dos[1] == ':') start = 2;
  std::string last = dos.substr(start);
  DosDevice kind = DosDeviceOfName(last.data(), last.size());
  if (kind == DosDevice::None) return std::nullopt;
  if (start > 0) {
    std::string dir = dos.substr(0, start);
    bool root = dir.size() == 1 || (dir.size() == 3 && dir[1] == ':');
    if (!root && dir.back() != ':') dir.pop_back();
    std::optional<std::string> host = HostOf(dir);
    if (!host || !IsDirectory(*host)) return std::nullopt;
  }
  std::size_t dot = last.find_first_of(".:");
  return DeviceRef{kind, UpperCase(last.substr(0, dot))};
}

// Opens a device to write; false with the message said when it is refused.
bool DeviceOutput::Open(const DeviceRef& device) {
  switch (device.kind) {
    case DosDevice::Nul:
      fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
    case DosDevice::Con:
      fd = fcntl(ConsoleOut, F_DUPFD_CLOEXEC, 0);
      break;
    case DosDevice::Printer:
      fd = StartPrinter(&printer);
      if (fd < 0) {
        Say(PrinterMissing);
        return false;
      }
      break;
    default:
      Say("Serial port " + device.name + " not available");
      return false;
  }
  if (fd < 0) Say("Access denied");
  return fd >= 0;
}

// Closes the device; false when the printer did not take the text.
bool DeviceOutput::Close() {
  bool ok = true;
  if (fd >= 0) close(fd);
  fd = -1;
  if (printer > 0) {
    int status = 0;
    WaitForChild(printer, &status);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) Say("Printer error");
  }
  printer = -1;
  return ok;
}

// Opens a device to read: NUL as empty, CON as the keyboard; -1 with the
// message said for a printer or a serial port.
int OpenDeviceInput(const DeviceRef& device) {
  if (device.kind == DosDevice::Nul) return open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (device.kind == DosDevice::Con) return fcntl(ConsoleIn, F_DUPFD_CLOEXEC, 0);
  if (device.kind == DosDevice::Serial)
    Say("Serial port " + device.name + " not available");
  else
    Say("Access denied");
  return -1;
}

// Reads text from fd up to a Ctrl-Z or its end. A terminal is read line by
// line as typed, each line ending in CR LF and turned into code page 437,
// Ctrl-Z and Enter ending the text (main keeps Ctrl-Z a character, not a
// stop); anything else is read as it stands. False after Ctrl-C.
bool ReadText(int fd, std::string* text) {
  text->clear();
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    static char buf[65536];
    for (;;) {
      ssize_t n = ReadSome(fd, buf, sizeof buf);
      if (Interrupted) return false;
      if (n <= 0) break;
      const char* stop =
          static_cast<const char*>(std::memchr(buf, 0x1a, static_cast<std::size_t>(n)));
      text->append(buf, stop ? static_cast<std::size_t>(stop - buf) : static_cast<std::size_t>(n));
      if (stop) break;
    }
    return true;
  }
  termios t = saved;
  t.c_lflag |= ICANON | ECHO | ISIG;
  tcsetattr(fd, TCSANOW, &t);
  std::string line;
  bool ok = true, done = false, stopped = false;
  while (!done) {
    char c;
    ssize_t n = ReadByte(fd, &c);
    if (n < 0 && Interrupted) {
      ok = false;
      break;
    }
    stopped = n > 0 && c == '\x1a';
    if (n <= 0 || stopped) done = true;
    if (!done && c != '\n') {
      line += c;
      continue;
    }
    std::optional<std::string> dos = ToDos(line);
    *text += dos ? *dos : line;
    if (!done) *text += "\r\n";
    line.clear();
  }
  // The rest of the line after Ctrl-Z (its Enter) is not text.
  while (stopped) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
  }
  tcsetattr(fd, TCSANOW, &saved);
  return ok;
}

// Reads what CON gives up to Ctrl-Z.
bool ReadConsoleText(std::string* text) {
  return ReadText(ConsoleIn, text);
}

}  // namespace command
