// COMMAND.COM's prompt and the machine's own facts: PROMPT with its $
// codes, VOL, DATE and TIME. The date and time are shown as DOS shows them;
// the clock is the host's and is not set from here.
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

constexpr const char* DefaultPrompt = "$P$G";
constexpr const char* ClockRefused = "The clock is the host's and cannot be set from here";

tm Now(long* hundredths) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts;
  localtime_r(&ts.tv_sec, &parts);
  *hundredths = ts.tv_nsec / 10000000;
  return parts;
}

// "Fri 12-25-2026", as DATE and $D show the date.
std::string DateText() {
  long hundredths = 0;
  tm t = Now(&hundredths);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %02d-%02d-%04d", days[t.tm_wday % 7], t.tm_mon + 1, t.tm_mday,
                t.tm_year + 1900);
  return buf;
}

// " 2:05:11.42p" for TIME (twelve hours), "14:05:11.42" for $T.
std::string TimeText(bool twelve) {
  long hundredths = 0;
  tm t = Now(&hundredths);
  char buf[32];
  if (twelve) {
    int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.%02ld%c", hour, t.tm_min, t.tm_sec, hundredths,
                  t.tm_hour < 12 ? 'a' : 'p');
  } else {
    std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.%02ld", t.tm_hour, t.tm_min, t.tm_sec,
                  hundredths);
  }
  return buf;
}

// The text of one $ code of PROMPT; an unknown code shows nothing.
std::string PromptCode(char code, std::string& shown) {
  switch (UpperAscii(code)) {
    case 'P':
      return CurrentDosDir();
    case 'N':
      return CurrentDosDir().substr(0, 1);
    case 'G':
      return ">";
    case 'L':
      return "<";
    case 'B':
      return "|";
    case 'Q':
      return "=";
    case '$':
      return "$";
    case 'T':
      return TimeText(false);
    case 'D':
      return DateText();
    case 'V':
      return VersionLine;
    case 'E':
      return "\x1b";
    case '_':
      return "\r\n";
    case 'H':
      if (!shown.empty()) shown.pop_back();
      return "";
    default:
      return "";
  }
}

// Shows the current value and asks for a new one, as DATE and TIME do; a
// value typed or given is refused, the clock being the host's.
Flow ShowClock(const CommandLine& cl, const std::string& current, const char* ask) {
  if (!cl.tail.empty()) {
    Say(ClockRefused);
    return Flow::Next;
  }
  Say(current);
  Put(STDOUT_FILENO, ask);
  std::string typed;
  bool read = ReadInputLine(typed);
  if (!read || !isatty(STDIN_FILENO)) EndLine(STDOUT_FILENO);
  if (read && !typed.empty()) Say(ClockRefused);
  return Flow::Next;
}

}  // namespace

// The prompt: PROMPT's text with its $ codes ($P$G when PROMPT is not set).
std::string Prompt() {
  const char* value = std::getenv("PROMPT");
  std::optional<std::string> dos = value && *value ? ToDos(value) : std::nullopt;
  std::string text = dos ? *dos : DefaultPrompt;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size())
      shown += PromptCode(text[++i], shown);
    else
      shown += text[i];
  }
  return shown;
}

// prompt: sets the prompt's text, or without one the usual "$P$G".
Flow DoPrompt(const CommandLine& cl, Batch*) {
  if (cl.tail.empty())
    unsetenv("PROMPT");
  else
    setenv("PROMPT", ToUtf8(cl.tail).c_str(), 1);
  return Flow::Next;
}

// The lines that name the volume of a drive (a letter): it has no label,
// and its serial number is the host file system's id, as DOS showed the
// number a disk was formatted with (no such line when the id is 0).
std::vector<std::string> VolumeLines(const std::string& drive) {
  std::vector<std::string> lines = {" Volume in drive " + drive + " has no label"};
  std::optional<std::string> root = HostOf(drive + ":\\");
  struct statvfs fs;
  if (!root || statvfs(root->c_str(), &fs) != 0) return lines;
  unsigned long id = static_cast<unsigned long>(fs.f_fsid) & 0xffffffffUL;
  if (id == 0) return lines;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%04lX-%04lX", id >> 16, id & 0xffff);
  lines.push_back(std::string(" Volume Serial Number is ") + serial);
  return lines;
}

// vol: the volume of the current drive or of the one named.
Flow DoVolume(const CommandLine& cl, Batch*) {
  std::string drive = CurrentDosDir().substr(0, 1);
  if (!cl.args.empty()) {
    const std::string& a = cl.args[0];
    int number = a.size() == 2 && a[1] == ':' ? UpperAscii(a[0]) - 'A' + 1 : 0;
    if (number < 1 || number > 26 || DiskFreeBytes(number) < 0) {
      Say("Invalid drive specification");
      return Flow::Next;
    }
    drive = std::string(1, UpperAscii(a[0]));
  }
  Say("");
  for (const std::string& line : VolumeLines(drive)) Say(line);
  return Flow::Next;
}

// date: shows the date; setting it is refused.
Flow DoDate(const CommandLine& cl, Batch*) {
  return ShowClock(cl, "Current date is " + DateText(), "Enter new date (mm-dd-yy): ");
}

// time: shows the time; setting it is refused.
Flow DoTime(const CommandLine& cl, Batch*) {
  return ShowClock(cl, "Current time is " + TimeText(true), "Enter new time: ");
}

}  // namespace command
