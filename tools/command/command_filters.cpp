// COMMAND.COM's own filters of DOS, found before any host program of the
// same name: MORE (a screenful at a time), SORT (/R, /+n) and FIND (/V /C
// /N /I "text" [files]). Each reads its standard input (a pipe's temporary
// file, a redirected file or the keyboard up to Ctrl-Z) as DOS text.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tools/command/interpreter.h"

namespace command {

namespace {

// The lines of a DOS text: CR LF, LF or CR end a line; a last line without
// an end counts when not empty.
std::vector<std::string> TextLines(const std::string& text) {
  return command::SplitBatchLines(text);
}

// Standard input's lines; false after Ctrl-C.
bool InputLines(std::vector<std::string>* lines) {
  std::string text;
  if (!ReadText(STDIN_FILENO, &text)) return false;
  *lines = TextLines(text);
  return true;
}

// The screen's size in rows and columns (25 by 80 when it tells none).
void ScreenSize(int* rows, int* columns) {
  winsize ws = {};
  bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1 && ws.ws_col > 0;
  *rows = known ? ws.ws_row : 25;
  *columns = known ? ws.ws_col : 80;
}

// An invalid switch, said as DOS says it.
void SayInvalidSwitch(const std::string& sw) {
  Say("Invalid switch - " + command::UpperCase(sw));
}

}  // namespace

// more: shows its input a screenful at a time, "-- More --" and a key
// between screens; into a file or a pipe it passes everything on.
Flow DoMore(const CommandLine&, Batch*) {
  std::vector<std::string> lines;
  if (!InputLines(&lines)) return Flow::Next;
  int rows = 25, columns = 80;
  ScreenSize(&rows, &columns);
  bool paged = isatty(STDOUT_FILENO) != 0;
  int used = 0;
  for (const std::string& line : lines) {
    int height = line.empty() ? 1 : static_cast<int>((line.size() + columns - 1) / columns);
    if (paged && used > 0 && used + height > rows - 1) {
      bool more = WaitForKey("-- More --");
      EndLine(STDOUT_FILENO);
      if (!more) return Flow::Next;
      used = 0;
    }
    Say(line);
    used += height;
    if (Interrupted) break;
  }
  return Flow::Next;
}

// sort: its input's lines in order, ignoring case; /R in reverse, /+n
// compared from column n.
Flow DoSort(const CommandLine& cl, Batch*) {
  bool reverse = false;
  std::size_t column = 1;
  for (const std::string& a : cl.args) {
    std::string up = command::UpperCase(a);
    if (up == "/R") {
      reverse = true;
    } else if (up.size() > 2 && up.compare(0, 2, "/+") == 0 &&
               up.find_first_not_of("0123456789", 2) == std::string::npos &&
               std::atoi(up.c_str() + 2) > 0) {
      column = static_cast<std::size_t>(std::atoi(up.c_str() + 2));
    } else {
      SayInvalidSwitch(a);
      return Flow::Next;
    }
  }
  std::vector<std::string> lines;
  if (!InputLines(&lines)) return Flow::Next;
  auto key = [column](const std::string& s) {
    return command::UpperCase(s.size() >= column ? s.substr(column - 1) : std::string());
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return reverse ? key(b) < key(a) : key(a) < key(b);
  });
  for (std::size_t i = 0; i < lines.size() && !Interrupted; ++i) Say(lines[i]);
  return Flow::Next;
}

namespace {

// What find looks for and how.
struct FindRequest {
  bool invert = false, count = false, numbers = false, anyCase = false;
  std::string text;
  std::vector<std::string> files;
};

// Takes find's switches, its quoted text ("" is one quote) and its files
// apart; false with FIND's message said when they are not right.
bool ParseFind(const std::string& tail, FindRequest* r) {
  bool haveText = false;
  for (const std::string& word : command::SplitWords(tail, false)) {
    if (!haveText && word[0] == '/') {
      std::string up = command::UpperCase(word);
      if (up == "/V")
        r->invert = true;
      else if (up == "/C")
        r->count = true;
      else if (up == "/N")
        r->numbers = true;
      else if (up == "/I")
        r->anyCase = true;
      else {
        Say("FIND: Invalid switch");
        return false;
      }
    } else if (!haveText) {
      if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
        Say("FIND: Parameter format not correct");
        return false;
      }
      for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        r->text += word[i];
        if (word[i] == '"' && word[i + 1] == '"' && i + 2 < word.size()) ++i;
      }
      haveText = true;
    } else {
      r->files.push_back(command::Unquoted(word));
    }
  }
  if (!haveText) Say("FIND: Required parameter missing");
  return haveText;
}

bool Contains(const std::string& line, const std::string& text, bool anyCase) {
  if (!anyCase) return line.find(text) != std::string::npos;
  return command::UpperCase(line).find(command::UpperCase(text)) != std::string::npos;
}

// Shows (or counts) the lines of one text that find takes; the number of
// them. header names the file ("" for standard input).
long FindInLines(const FindRequest& r, const std::vector<std::string>& lines,
                 const std::string& header) {
  long found = 0;
  if (!header.empty() && !r.count) {
    Say("");
    Say("---------- " + header);
  }
  for (std::size_t i = 0; i < lines.size() && !Interrupted; ++i) {
    if (Contains(lines[i], r.text, r.anyCase) == r.invert) continue;
    ++found;
    if (r.count) continue;
    Say(r.numbers ? "[" + std::to_string(i + 1) + "]" + lines[i] : lines[i]);
  }
  if (r.count)
    Say(header.empty() ? std::to_string(found)
                       : "---------- " + header + ": " + std::to_string(found));
  return found;
}

}  // namespace

// find: the lines of its input or of the files named that hold the text
// (/V those that do not), with /N their numbers, /C only how many, /I
// ignoring case. The exit code is 0 when a line was found, 1 when none,
// 2 after an error.
Flow DoFind(const CommandLine& cl, Batch*) {
  FindRequest r;
  if (!ParseFind(cl.tail, &r)) {
    LastExit = 2;
    return Flow::Next;
  }
  long found = 0;
  bool failed = false;
  std::vector<std::string> lines;
  if (r.files.empty()) {
    if (InputLines(&lines)) found += FindInLines(r, lines, "");
  }
  for (const std::string& name : r.files) {
    std::optional<std::string> host = DeviceNamed(name) ? std::nullopt : HostOf(name);
    int fd = host && IsRegularFile(*host) ? open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    std::string text;
    if (fd < 0 || !ReadText(fd, &text)) {
      if (fd >= 0) close(fd);
      Say("FIND: File not found - " + command::UpperCase(name));
      failed = true;
      continue;
    }
    close(fd);
    found += FindInLines(r, TextLines(text), command::UpperCase(name));
  }
  LastExit = failed ? 2 : found > 0 ? 0 : 1;
  return Flow::Next;
}

}  // namespace command
