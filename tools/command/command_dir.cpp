// COMMAND.COM's dir: a directory or the files matching a pattern, with the
// DOS switches /P (a screenful at a time), /W (wide), /S (subdirectories
// too), /B (bare names), /A[:attributes] and /O[:order]; any other switch is
// "Invalid switch - /X".
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/command/interpreter.h"

namespace command {

namespace {

// DOS attribute letters and their bits, as /A names them.
constexpr const char* AttrLetters = "RHSDA";
constexpr unsigned AttrBits[] = {0x01, 0x02, 0x04, 0x10, 0x20};

struct DirOptions {
  bool pause = false, wide = false, sub = false, bare = false;
  unsigned need = 0;       // attributes an entry must have
  unsigned refuse = 0x06;  // attributes it must not have (hidden, system)
  std::string order;       // letters of /O, each maybe after '-'
  std::string named;       // the directory or pattern, empty for the current one
};

// Takes one switch ("W", "A:-D", "OGN") into the options; false when DOS
// would not know it.
bool TakeSwitch(const std::string& sw, DirOptions* o) {
  std::string up = command::UpperCase(sw);
  if (up.empty()) return false;
  char letter = up[0];
  std::string rest = up.substr(1);
  if (!rest.empty() && rest[0] == ':' && (letter == 'A' || letter == 'O')) rest.erase(0, 1);
  if (letter == 'A') {
    o->need = o->refuse = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      bool negate = rest[i] == '-' && i + 1 < rest.size();
      if (negate) ++i;
      const char* at = std::strchr(AttrLetters, rest[i]);
      if (!at || rest[i] == '\0') return false;
      (negate ? o->refuse : o->need) |= AttrBits[at - AttrLetters];
    }
    return true;
  }
  if (letter == 'O') {
    if (rest.empty()) rest = "GN";
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '-' && i + 1 < rest.size()) ++i;
      if (std::strchr("NESDG", rest[i]) == nullptr) return false;
    }
    o->order = rest;
    return true;
  }
  if (!rest.empty()) return false;
  if (letter == 'P')
    o->pause = true;
  else if (letter == 'W')
    o->wide = true;
  else if (letter == 'S')
    o->sub = true;
  else if (letter == 'B')
    o->bare = true;
  else
    return false;
  return true;
}

// The options of dir's words; false ("Invalid switch - /X" said) on a
// switch DOS does not know. "/W/P" holds two switches.
bool TakeOptions(const std::vector<std::string>& args, DirOptions* o) {
  for (const std::string& a : args) {
    if (a[0] != '/') {
      if (o->named.empty()) o->named = a;
      continue;
    }
    std::size_t start = 1;
    while (start <= a.size()) {
      std::size_t end = a.find('/', start);
      if (end == std::string::npos) end = a.size();
      std::string sw = a.substr(start, end - start);
      if (!TakeSwitch(sw, o)) {
        Say("Invalid switch - /" + command::UpperCase(sw));
        return false;
      }
      start = end + 1;
    }
  }
  return true;
}

// The DOS attributes of an entry.
unsigned AttributesOf(const Entry& e) {
  unsigned a = 0;
  if (S_ISDIR(e.st.st_mode))
    a |= 0x10;
  else if (S_ISREG(e.st.st_mode))
    a |= 0x20;
  else
    a |= 0x04;
  if (e.hidden) a |= 0x02;
  if (!(e.st.st_mode & S_IWUSR)) a |= 0x01;
  return a;
}

std::string ExtensionOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// A size as dir shows it: 0 for a directory.
long long SizeOf(const Entry& e) {
  return S_ISDIR(e.st.st_mode) ? 0 : static_cast<long long>(e.st.st_size);
}

// Orders entries by the letters of /O: N name, E extension, S size, D date
// and time, G directories first; '-' before a letter turns it round.
void SortEntries(std::vector<Entry>& entries, const std::string& order) {
  if (order.empty()) return;
  auto compare = [&](const Entry& a, const Entry& b) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      bool back = order[i] == '-';
      if (back) ++i;
      int c = 0;
      switch (order[i]) {
        case 'N':
          c = command::UpperCase(a.dosName).compare(command::UpperCase(b.dosName));
          break;
        case 'E':
          c = command::UpperCase(ExtensionOf(a.dosName))
                  .compare(command::UpperCase(ExtensionOf(b.dosName)));
          break;
        case 'S':
          c = SizeOf(a) < SizeOf(b) ? -1 : SizeOf(a) > SizeOf(b);
          break;
        case 'D':
          c = a.st.st_mtime < b.st.st_mtime ? -1 : a.st.st_mtime > b.st.st_mtime;
          break;
        default:
          c = static_cast<int>(S_ISDIR(b.st.st_mode)) - static_cast<int>(S_ISDIR(a.st.st_mode));
      }
      if (c != 0) return back ? c > 0 : c < 0;
    }
    return false;
  };
  std::stable_sort(entries.begin(), entries.end(), compare);
}

// Writes dir's lines, waiting for a key after each screenful with /P.
class DirWriter {
 public:
  DirWriter(bool pause, std::string dosDir) : dosDir_(std::move(dosDir)) {
    winsize ws = {};
    rows_ = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 2 ? ws.ws_row : 25;
    pause_ = pause && isatty(STDOUT_FILENO);
  }
  void Line(const std::string& text) {
    Say(text);
    if (!pause_ || ++used_ < rows_ - 1) return;
    bool more = WaitForKey("Press any key to continue . . .");
    EndLine(STDOUT_FILENO);
    if (!more) return;
    Say("");
    Say("(continuing " + dosDir_ + ")");
    used_ = 2;
  }
  void Directory(const std::string& dosDir) { dosDir_ = dosDir; }

 private:
  std::string dosDir_;
  int rows_ = 25, used_ = 0;
  bool pause_ = false;
};

// The date and time of a directory line.
std::string DirStamp(time_t t) {
  tm parts;
  localtime_r(&t, &parts);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d", parts.tm_mon + 1, parts.tm_mday,
                parts.tm_year % 100, parts.tm_hour, parts.tm_min);
  return buf;
}

struct Totals {
  long long files = 0, dirs = 0, bytes = 0;
};

}  // namespace

namespace {

// The entries of one directory that dir shows: "." and ".." below a root
// when the pattern takes them, then the others the pattern takes, in /O's
// order; only those /A lets through.
std::vector<Entry> DirEntries(const std::string& hostDir, const std::string& pattern,
                              const DirOptions& o) {
  std::string dosDir = DosFormOf(hostDir);
  bool root = dosDir.size() == 3 && dosDir[1] == ':';
  std::vector<Entry> found;
  if (!root && command::DosPatternMatches(pattern, ".")) {
    for (const char* dot : {".", ".."}) {
      Entry e;
      e.dosName = dot;
      if (stat(Join(hostDir, dot).c_str(), &e.st) == 0) found.push_back(e);
    }
  }
  std::vector<Entry> named;
  for (const Entry& e : ListDirectory(hostDir))
    if (command::DosPatternMatches(pattern, e.dosName)) named.push_back(e);
  SortEntries(named, o.order);
  found.insert(found.end(), named.begin(), named.end());
  std::vector<Entry> shown;
  for (const Entry& e : found) {
    unsigned a = AttributesOf(e);
    if ((a & o.need) == o.need && (a & o.refuse) == 0) shown.push_back(e);
  }
  return shown;
}

// A name inside a DOS directory.
std::string DosJoin(const std::string& dosDir, const std::string& name) {
  return dosDir.back() == '\\' ? dosDir + name : dosDir + "\\" + name;
}

// Writes one directory's entries in dir's form (full paths with /B /S).
void WriteEntries(const std::vector<Entry>& entries, const DirOptions& o, const std::string& dosDir,
                  DirWriter& out, Totals& t) {
  std::string row;
  for (const Entry& e : entries) {
    if (Interrupted) break;
    bool isDir = S_ISDIR(e.st.st_mode);
    bool dots = e.dosName == "." || e.dosName == "..";
    if (isDir) {
      ++t.dirs;
    } else {
      ++t.files;
      t.bytes += e.st.st_size;
    }
    if (o.bare) {
      if (!dots) out.Line(o.sub ? DosJoin(dosDir, e.dosName) : e.dosName);
    } else if (o.wide) {
      std::string cell = isDir ? "[" + e.dosName + "]" : e.dosName;
      cell += std::string(cell.size() < 15 ? 16 - cell.size() : 1, ' ');
      if (!row.empty() && row.size() + cell.size() > 80) {
        out.Line(row);
        row.clear();
      }
      row += cell;
    } else {
      std::string size = isDir ? "<DIR>         " : PadLeft(Grouped(e.st.st_size), 14);
      out.Line(DirStamp(e.st.st_mtime) + "    " + size + " " + e.dosName);
    }
  }
  if (!row.empty()) out.Line(row);
}

std::string FilesLine(const Totals& t) {
  return PadLeft(std::to_string(t.files), 16) + " File(s) " + PadLeft(Grouped(t.bytes), 14) +
         " bytes";
}

// Lists a directory and, with /S, every directory below it that has
// entries to show; false when none was shown anywhere.
bool ListTree(const std::string& hostDir, const std::string& pattern, const DirOptions& o,
              DirWriter& out, Totals& all, int depth) {
  std::string dosDir = DosFormOf(hostDir);
  std::vector<Entry> entries = DirEntries(hostDir, pattern, o);
  bool any = !entries.empty();
  if (any) {
    out.Directory(dosDir);
    if (o.sub && !o.bare) {
      out.Line(" Directory of " + dosDir);
      out.Line("");
    }
    Totals here;
    WriteEntries(entries, o, dosDir, out, here);
    if (o.sub && !o.bare) {
      out.Line(FilesLine(here));
      out.Line("");
    }
    all.files += here.files;
    all.dirs += here.dirs;
    all.bytes += here.bytes;
  }
  if (!o.sub || depth > 64) return any;
  for (const Entry& e : ListDirectory(hostDir)) {
    struct stat link;
    std::string sub = Join(hostDir, e.hostName);
    if (e.hidden || !S_ISDIR(e.st.st_mode) || lstat(sub.c_str(), &link) != 0 ||
        S_ISLNK(link.st_mode))
      continue;
    if (ListTree(sub, pattern, o, out, all, depth + 1)) any = true;
    if (Interrupted) break;
  }
  return any;
}

// The directory and the pattern dir lists; false ("File not found" said)
// when the directory is not there.
bool DirTarget(const std::string& named, std::string* hostDir, std::string* pattern) {
  *pattern = "*.*";
  if (named.empty()) {
    *hostDir = CurrentHostDir();
    return true;
  }
  std::optional<std::string> whole = command::HasWildcards(named) ? std::nullopt : HostOf(named);
  if (whole && IsDirectory(*whole)) {
    *hostDir = *whole;
    return true;
  }
  std::optional<NamePattern> s = SplitNamePattern(named);
  if (!s || !IsDirectory(s->hostDir)) {
    Say(FileNotFound);
    return false;
  }
  *hostDir = s->hostDir;
  *pattern = s->name;
  return true;
}

}  // namespace

// dir: lists a directory or the files matching a pattern.
Flow DoDirectory(const CommandLine& cl, Batch*) {
  DirOptions o;
  if (!TakeOptions(cl.args, &o)) return Flow::Next;
  std::string hostDir, pattern;
  if (!DirTarget(o.named, &hostDir, &pattern)) return Flow::Next;
  std::string dosDir = DosFormOf(hostDir);
  DirWriter out(o.pause, dosDir);
  if (!o.bare) {
    out.Line("");
    for (const std::string& line :
         VolumeLines(dosDir.size() > 1 && dosDir[1] == ':' ? dosDir.substr(0, 1) : "?"))
      out.Line(line);
    if (!o.sub) out.Line(" Directory of " + dosDir);
    out.Line("");
  }
  Totals all;
  if (!ListTree(hostDir, pattern, o, out, all, 0)) {
    Say(FileNotFound);
    return Flow::Next;
  }
  if (o.bare) return Flow::Next;
  struct statvfs fs;
  long long free = statvfs(hostDir.c_str(), &fs) == 0
                       ? static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize)
                       : 0;
  if (o.sub) out.Line("     Total files listed:");
  out.Line(FilesLine(all));
  out.Line(PadLeft(std::to_string(all.dirs), 16) + " Dir(s)  " + PadLeft(Grouped(free), 14) +
           " bytes free");
  return Flow::Next;
}

}  // namespace command
