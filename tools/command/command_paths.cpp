// COMMAND.COM's DOS paths on the host: every name typed goes through the DOS
// layer's drives (a path written with '/' is on the current drive), the
// host's working directory follows the DOS current directory, and
// directories are listed and matched as DOS programs see them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

// The current directory in DOS form.
std::string CurrentDosDir() {
  HostPath dir = CurrentDir(0);
  return std::string(dir.CStr(), dir.Length());
}

// The host path of a DOS path. A path written with '/' is a DOS path too,
// on the current drive, so that no host path outside the drives is reached.
std::optional<std::string> HostOf(const std::string& dos) {
  std::string out(dos.size() * 3 + 8192, '\0');
  if (!DosToHostPath(dos.data(), dos.size(), out.data(), out.size())) return std::nullopt;
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The host path of the current directory.
std::string CurrentHostDir() {
  std::optional<std::string> host = HostOf(CurrentDosDir());
  return host ? *host : std::string(".");
}

// Keeps the host working directory on the DOS current directory, so that
// the programs started see it.
void FollowCurrentDir() {
  std::string host = CurrentHostDir();
  if (chdir(host.c_str()) != 0) {
    // The directory went away; the programs run wherever the host is.
  }
}

// Changes the directory (a drive letter in the path makes that drive
// current, as the DOS layer does, so that a batch file's "cd D:\X" followed
// by a program works from any drive) and keeps the host in step.
bool ChangeDirectory(const std::string& target) {
  ChangeDirChars(target.data(), target.size());
  if (IoResult() != 0) return false;
  FollowCurrentDir();
  return true;
}

// The DOS form of a host path, or the host path itself when it lies on no
// mapped drive.
std::string DosFormOf(const std::string& host) {
  std::string out(host.size() + 16, '\0');
  if (HostToDosPath(host.c_str(), out.data(), out.size())) {
    out.resize(std::strlen(out.c_str()));
    return out;
  }
  std::optional<std::string> dos = ToDos(host);
  return dos ? *dos : host;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// True when a DOS command line can carry the name (one holding a blank in
// double quotes).
bool CarriedOnCommandLine(const std::string& dos) {
  for (unsigned char c : dos)
    if (c < 0x20 || std::strchr("<>|\":*?\\", c) != nullptr) return false;
  return !dos.empty();
}

}  // namespace

// The entries of a host directory that DOS programs can see, sorted by name
// ignoring case, without "." and "..".
std::vector<Entry> ListDirectory(const std::string& hostDir) {
  std::vector<Entry> out;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::optional<std::string> dos = ToDos(name);
    if (!dos || !CarriedOnCommandLine(*dos)) continue;
    // A host file named like a device is no file to DOS.
    if (IsDosDeviceName(dos->data(), dos->size())) continue;
    Entry entry;
    entry.dosName = *dos;
    entry.hostName = name;
    entry.hidden = name[0] == '.';
    if (stat((hostDir + "/" + name).c_str(), &entry.st) != 0) continue;
    out.push_back(entry);
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return command::UpperCase(a.dosName) < command::UpperCase(b.dosName);
  });
  return out;
}

// Splits a DOS name or pattern into its directory and its last name.
std::optional<NamePattern> SplitNamePattern(const std::string& named) {
  NamePattern out;
  std::size_t cut = named.find_last_of("\\/");
  std::string dir;
  if (cut != std::string::npos) {
    dir = named.substr(0, cut + 1);
    out.name = named.substr(cut + 1);
    if (dir.size() > 1 && dir.back() != ':' && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  } else if (named.size() >= 2 && named[1] == ':') {
    dir = named.substr(0, 2);
    out.name = named.substr(2);
  } else {
    out.name = named;
  }
  if (dir.empty()) {
    out.hostDir = CurrentHostDir();
  } else {
    std::optional<std::string> host = HostOf(dir);
    if (!host) return std::nullopt;
    out.hostDir = *host;
  }
  return out;
}

// The host path of a name inside a host directory.
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The files (not directories, not hidden) that a name or pattern names: the
// matches of a wildcard, or the one file named.
std::vector<Entry> MatchFiles(const std::string& named, std::string* hostDir) {
  std::vector<Entry> out;
  std::optional<NamePattern> s = SplitNamePattern(named);
  if (!s) return out;
  *hostDir = s->hostDir;
  if (command::HasWildcards(s->name)) {
    for (const Entry& e : ListDirectory(s->hostDir))
      if (!e.hidden && S_ISREG(e.st.st_mode) && command::DosPatternMatches(s->name, e.dosName))
        out.push_back(e);
    return out;
  }
  std::optional<std::string> host = HostOf(named);
  if (!host) return out;
  Entry e;
  if (stat(host->c_str(), &e.st) != 0 || !S_ISREG(e.st.st_mode)) return out;
  std::size_t slash = host->rfind('/');
  *hostDir = slash == 0 ? "/" : host->substr(0, slash);
  e.hostName = host->substr(slash + 1);
  e.dosName = s->name;
  out.push_back(e);
  return out;
}

}  // namespace command
