// Drives mapped to host directories, the current drive and a current
// directory per drive, DOS paths <-> host paths, free space, environment.
#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_host.h"

extern char** environ;

int DosStatus = 0;

namespace {

struct Drive {
  bool mapped = false;
  HostPath root;      // as mapped, normalised
  HostPath realRoot;  // with symbolic links resolved, when it exists
  HostPath rel;       // current directory below the root, host spelling
};

Drive Drives[DriveCount + 1];
int CurrentDrive = 0;
Text<8191> StartMessage;
HostPath ProgramDir;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
int DriveOfLetter(char c) {
  return (c >= 'a' ? c - 'a' : c - 'A') + 1;
}
char LetterOfDrive(int d) {
  return static_cast<char>('A' + d - 1);
}
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Compares n bytes with ASCII letters folded, as DOS compares names.
bool SameIgnoringCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Joins a name onto an absolute host path; false when it does not fit.
bool JoinHost(HostPath& path, const char* name, std::size_t n) {
  bool atRoot = path.Length() == 1 && path.At(1) == '/';
  if (path.Length() + (atRoot ? 0 : 1) + n > HostPath::Capacity) return false;
  if (!atRoot) path.AppendChar('/');
  path.Append(name, n);
  return true;
}

// Joins a name onto a path relative to a drive root; false when it does not fit.
bool JoinRel(HostPath& rel, const char* name, std::size_t n) {
  if (rel.Length() + (rel.Empty() ? 0 : 1) + n > HostPath::Capacity) return false;
  if (!rel.Empty()) rel.AppendChar('/');
  rel.Append(name, n);
  return true;
}

// Drops the last name of a path: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
void PopName(HostPath& p) {
  std::size_t slash = 0;
  for (std::size_t i = p.Length(); i >= 1; --i)
    if (p.At(i) == '/') {
      slash = i;
      break;
    }
  if (slash == 0)
    p = "";
  else
    p.Truncate(slash == 1 && p.At(1) == '/' ? 1 : slash - 1);
}

// Normalises an absolute host path without looking at the disk: no "//",
// "." or "..", no trailing slash except for "/" itself.
bool NormaliseHostPath(const char* in, std::size_t n, HostPath& out) {
  if (n == 0 || in[0] != '/') return false;
  out = "/";
  std::size_t i = 0;
  while (i < n) {
    while (i < n && in[i] == '/') ++i;
    std::size_t j = i;
    while (j < n && in[j] != '/') ++j;
    if (j == i) break;
    if (j - i == 1 && in[i] == '.') {
    } else if (j - i == 2 && in[i] == '.' && in[i + 1] == '.') {
      PopName(out);
    } else if (!JoinHost(out, in + i, j - i)) {
      return false;
    }
    i = j;
  }
  return true;
}

// The host path of a directory given below a drive root.
bool HostOfRel(int d, const HostPath& rel, HostPath& out) {
  out = Drives[d].root;
  return rel.Empty() || JoinHost(out, rel.CStr(), rel.Length());
}

// True when root is path itself or one of its parent directories.
bool OnRootBoundary(const char* path, const HostPath& root) {
  if (root.Length() == 1) return path[0] == '/';
  std::size_t n = root.Length();
  return std::strncmp(path, root.CStr(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// The drive holding an absolute, normalised host path (the longest root on
// a name boundary wins); 0 when none. *rootLen is the length of that root.
int DriveOfHostPath(const char* path, std::size_t* rootLen) {
  int best = 0;
  std::size_t bestLen = 0;
  for (int d = 1; d <= DriveCount; ++d) {
    if (!Drives[d].mapped) continue;
    const HostPath* roots[2] = {&Drives[d].root, &Drives[d].realRoot};
    for (const HostPath* r : roots)
      if (OnRootBoundary(path, *r) && (best == 0 || r->Length() > bestLen)) {
        best = d;
        bestLen = r->Length();
      }
  }
  *rootLen = bestLen;
  return best;
}

// The DOS form of a directory below a drive root ("C:\" + names in code page
// 437); false when a name cannot be written in DOS form.
bool DosFormOfRel(int d, const char* rel, std::size_t n, HostPath& dos) {
  dos = "";
  dos.AppendChar(static_cast<unsigned char>(LetterOfDrive(d)));
  dos.Append(":\\");
  if (std::memchr(rel, '\\', n)) return false;
  char buf[HostPath::Capacity + 1];
  std::size_t len = 0;
  if (!Utf8To437(rel, n, buf, sizeof buf, &len)) return false;
  for (std::size_t i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(buf[i]) < 0x20 || buf[i] == 0x7F) return false;
    if (buf[i] == '/') buf[i] = '\\';
  }
  if (dos.Length() + len > HostPath::Capacity) return false;
  dos.Append(buf, len);
  return true;
}

// The name in directory dir that a DOS name stands for: an exact match,
// else the first match ignoring case, else the name as given.
void MatchHostName(const HostPath& dir, const char* name, std::size_t n, HostName& found) {
  found.Assign(name, n);
  HostPath probe = dir;
  struct stat st;
  if (JoinHost(probe, name, n) && lstat(probe.CStr(), &st) == 0) return;
  DIR* d = opendir(dir.CStr());
  if (!d) return;
  bool have = false;
  while (struct dirent* e = readdir(d)) {
    if (std::strlen(e->d_name) != n || !SameIgnoringCase(e->d_name, name, n)) continue;
    if (!have || std::strcmp(e->d_name, found.CStr()) < 0) {
      found = e->d_name;
      have = true;
    }
  }
  closedir(d);
}

// Leaves a formatted one-line start-up message.
template <typename... Args>
void SetStartMessage(const char* format, Args... args) {
  char buf[8192];
  std::snprintf(buf, sizeof buf, format, args...);
  StartMessage = buf;
}

// Maps one drive; false (with the message set) when the entry is wrong.
bool MapDrive(char letter, const char* path, std::size_t n) {
  int d = DriveOfLetter(letter);
  char up = LetterOfDrive(d);
  if (Drives[d].mapped) {
    SetStartMessage("BKD_DRIVES: drive %c: is given twice", up);
    return false;
  }
  if (n == 0 || path[0] != '/') {
    SetStartMessage("BKD_DRIVES: drive %c: needs an absolute host path, not \"%.*s\"", up,
                    static_cast<int>(n), path);
    return false;
  }
  if (!NormaliseHostPath(path, n, Drives[d].root)) {
    SetStartMessage("BKD_DRIVES: the path of drive %c: is too long", up);
    return false;
  }
  char real[PATH_MAX];
  if (realpath(Drives[d].root.CStr(), real))
    Drives[d].realRoot = real;
  else
    Drives[d].realRoot = Drives[d].root;
  Drives[d].rel = "";
  Drives[d].mapped = true;
  return true;
}

// Reads BKD_DRIVES ("C=/home/ann,D=/"), or maps C: to $HOME and D: to / when
// it is not set.
bool LoadDriveMap() {
  const char* map = std::getenv("BKD_DRIVES");
  if (!map || !*map) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      struct passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (home && home[0] == '/' && !MapDrive('C', home, std::strlen(home))) return false;
    return MapDrive('D', "/", 1);
  }
  const char* p = map;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    std::size_t len = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    if (len < 2 || !IsLetter(p[0]) || p[1] != '=') {
      SetStartMessage("BKD_DRIVES: \"%.*s\" is not of the form LETTER=/PATH (e.g. C=/home/ann,D=/)",
                      static_cast<int>(len), p);
      return false;
    }
    if (!MapDrive(p[0], p + 2, len - 2)) return false;
    if (!comma) return true;
    p = comma + 1;
  }
}

// Makes drive d current, the host working directory following it. A current
// directory that has gone falls back to the drive's root.
int SelectDrive(int d) {
  HostPath host;
  if (!HostOfRel(d, Drives[d].rel, host)) return ErrPathNotFound;
  if (chdir(host.CStr()) == 0) {
    CurrentDrive = d;
    return 0;
  }
  int err = errno;
  if (!DriveReady(d)) return ErrDriveNotReady;
  if (!Drives[d].rel.Empty() && chdir(Drives[d].root.CStr()) == 0) {
    Drives[d].rel = "";
    CurrentDrive = d;
    return 0;
  }
  return DosErrorFromErrno(err, d, ErrPathNotFound, ErrPathNotFound);
}

}  // namespace

int CurrentDriveNumber() {
  return CurrentDrive;
}

bool DriveMapped(int drive) {
  return drive >= 1 && drive <= DriveCount && Drives[drive].mapped;
}

const HostPath& DriveRoot(int drive) {
  return Drives[DriveMapped(drive) ? drive : 0].root;
}

bool DriveReady(int drive) {
  struct stat st;
  return DriveMapped(drive) && stat(Drives[drive].root.CStr(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Clears the drive table and reads the map; false (with the message set)
// when it is malformed.
bool StartDriveTable() {
  for (Drive& d : Drives) d = Drive();
  CurrentDrive = 0;
  DosStatus = 0;
  ResetIoChecking();
  StartMessage = "";
  return LoadDriveMap();
}

// Makes the drive holding the host working directory current, at that
// directory; false (with the message set) when it lies on no drive or has a
// name DOS cannot write.
bool TakeWorkingDirectory() {
  char cwd[PATH_MAX];
  HostPath work;
  std::size_t rootLen = 0;
  if (!getcwd(cwd, sizeof cwd)) {
    SetStartMessage("cannot read the working directory: %s", std::strerror(errno));
    return false;
  }
  if (!NormaliseHostPath(cwd, std::strlen(cwd), work)) {
    SetStartMessage("the working directory %s is not an absolute path", cwd);
    return false;
  }
  int d = DriveOfHostPath(work.CStr(), &rootLen);
  if (d == 0) {
    const char* map = std::getenv("BKD_DRIVES");
    SetStartMessage("the working directory %s is on no DOS drive (BKD_DRIVES=%s)", work.CStr(),
                    map && *map ? map : "unset: C=$HOME,D=/");
    return false;
  }
  const char* rel = work.CStr() + rootLen;
  while (*rel == '/') ++rel;
  HostPath dos;
  if (!DosFormOfRel(d, rel, std::strlen(rel), dos)) {
    SetStartMessage("the working directory %s has a name that DOS cannot write", work.CStr());
    return false;
  }
  Drives[d].rel = rel;
  CurrentDrive = d;
  return true;
}

}  // namespace

bool DosStartOutside(const char** message) {
  if (!StartDriveTable()) {
    for (Drive& drive : Drives) drive = Drive();
    if (message) *message = StartMessage.CStr();
    return false;
  }
  // Started elsewhere, every drive stands at its root and none is current.
  if (!TakeWorkingDirectory()) CurrentDrive = 0;
  StartMessage = "";
  if (message) *message = nullptr;
  return true;
}

bool DosStart(const char** message) {
  if (!StartDriveTable() || !TakeWorkingDirectory()) {
    for (Drive& drive : Drives) drive = Drive();
    CurrentDrive = 0;
    if (message) *message = StartMessage.CStr();
    return false;
  }
  TakeHandedDownState();
  if (!std::getenv("COMSPEC")) {
    HostPath program = ProgramDirectory();
    JoinHost(program, "COMMAND.COM", 11);
    char dos[HostPath::Capacity + 1];
    char utf8[3 * HostPath::Capacity + 1];
    if (HostToDosPath(program.CStr(), dos, sizeof dos) &&
        Cp437ToUtf8(dos, std::strlen(dos), utf8, sizeof utf8, nullptr))
      setenv("COMSPEC", utf8, 1);
    else
      setenv("COMSPEC", program.CStr(), 1);
  }
  if (message) *message = nullptr;
  return true;
}

int ResolveDosPath(const char* path, std::size_t n, bool clampAtRoot, DosPathParts& out) {
  std::size_t i = 0;
  int d = CurrentDrive;
  if (n >= 2 && path[1] == ':') {
    d = IsLetter(path[0]) ? DriveOfLetter(path[0]) : 0;
    i = 2;
  }
  out.drive = d;
  out.rel = "";
  out.host = "";
  if (!DriveMapped(d)) {
    out.dos.Assign(path, n);
    return ErrInvalidDrive;
  }
  HostPath rel;
  if (i >= n || !IsSeparator(path[i])) rel = Drives[d].rel;
  HostPath host;
  int status = HostOfRel(d, rel, host) ? 0 : ErrPathNotFound;
  while (status == 0 && i < n) {
    while (i < n && IsSeparator(path[i])) ++i;
    std::size_t j = i;
    while (j < n && !IsSeparator(path[j])) ++j;
    if (j == i) break;
    const char* name = path + i;
    std::size_t len = j - i;
    i = j;
    if (len == 1 && name[0] == '.') continue;
    if (len == 2 && name[0] == '.' && name[1] == '.') {
      if (!rel.Empty()) {
        PopName(rel);
        PopName(host);
      } else if (!clampAtRoot) {
        status = ErrPathNotFound;
      }
      continue;
    }
    char utf8[3 * HostName::Capacity + 1];
    std::size_t ulen = 0;
    if (std::memchr(name, '\0', len) || !Cp437ToUtf8(name, len, utf8, sizeof utf8, &ulen) ||
        ulen > HostName::Capacity) {
      status = ErrPathNotFound;
      break;
    }
    HostName found;
    MatchHostName(host, utf8, ulen, found);
    if (!JoinRel(rel, found.CStr(), found.Length()) ||
        !JoinHost(host, found.CStr(), found.Length()))
      status = ErrPathNotFound;
  }
  if (status != 0) {
    out.dos.Assign(path, n);
    return status;
  }
  out.rel = rel;
  out.host = host;
  if (!DosFormOfRel(d, rel.CStr(), rel.Length(), out.dos)) out.dos.Assign(path, n);
  return 0;
}

HostPath CurrentDir(int drive) {
  int d = drive == 0 ? CurrentDrive : drive;
  HostPath out;
  if (d < 1 || d > DriveCount) return out;
  if (!Drives[d].mapped || !DosFormOfRel(d, Drives[d].rel.CStr(), Drives[d].rel.Length(), out)) {
    out = "";
    out.AppendChar(static_cast<unsigned char>(LetterOfDrive(d)));
    out.Append(":\\");
  }
  return out;
}

void ChangeDirChars(const char* path, std::size_t n) {
  CheckIo("ChangeDir");
  if (IoPending()) return;
  if (n == 0) {
    IoFail(ErrPathNotFound, "ChangeDir", "");
    return;
  }
  DosPathParts parts;
  int err = ResolveDosPath(path, n, true, parts);
  if (err == ErrInvalidDrive) {
    IoFail(err, "ChangeDir", parts.dos.CStr());
    return;
  }
  int d = parts.drive;
  bool driveOnly = n == 2 && path[1] == ':';
  if (d != CurrentDrive || driveOnly) {
    int e = SelectDrive(d);
    if (e != 0 || driveOnly) {
      IoFail(e, "ChangeDir", parts.dos.CStr());
      return;
    }
  }
  if (err != 0) {
    IoFail(err, "ChangeDir", parts.dos.CStr());
    return;
  }
  struct stat st;
  if (stat(parts.host.CStr(), &st) != 0) {
    IoFail(DosErrorFromErrno(errno, d, ErrPathNotFound, ErrPathNotFound), "ChangeDir",
           parts.dos.CStr());
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    IoFail(ErrPathNotFound, "ChangeDir", parts.dos.CStr());
    return;
  }
  if (chdir(parts.host.CStr()) != 0) {
    IoFail(DosErrorFromErrno(errno, d, ErrPathNotFound, ErrPathNotFound), "ChangeDir",
           parts.dos.CStr());
    return;
  }
  Drives[d].rel = parts.rel;
}

std::size_t DosStateText(char* out, std::size_t cap) {
  std::size_t k = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int d = 1; d <= DriveCount; ++d) {
      // The current drive first; of the others only those away from their root.
      if (!Drives[d].mapped || (pass == 0) != (d == CurrentDrive) ||
          (pass == 1 && Drives[d].rel.Empty()))
        continue;
      HostPath dir = CurrentDir(d);
      std::size_t len = 0;
      if (!Cp437ToUtf8(dir.CStr(), dir.Length(), out + k, cap - k, &len) || k + len + 2 > cap)
        return 0;
      k += len;
      out[k++] = '\n';
    }
  if (k == 0 || k + 1 >= cap) return 0;
  out[k++] = '\n';  // an empty line closes a complete state
  out[k] = '\0';
  return k;
}

bool TakeDosState(const char* text, std::size_t n, bool mustBeHere) {
  if (n < 2 || text[n - 1] != '\n' || text[n - 2] != '\n') return false;
  struct Taken {
    int drive;
    HostPath rel;
  };
  static Taken taken[DriveCount];
  int count = 0;
  std::size_t i = 0;
  while (i < n && text[i] != '\n') {
    const char* line = text + i;
    const char* end = static_cast<const char*>(std::memchr(line, '\n', n - i));
    std::size_t len = static_cast<std::size_t>(end - line);
    i += len + 1;
    char dos[HostPath::Capacity + 1];
    std::size_t dlen = 0;
    // Only absolute directories of mapped drives, each drive once.
    if (count == DriveCount || !Utf8To437(line, len, dos, sizeof dos, &dlen) || dlen < 3 ||
        dos[1] != ':' || dos[2] != '\\')
      return false;
    DosPathParts parts;
    struct stat st;
    if (ResolveDosPath(dos, dlen, false, parts) != 0 || stat(parts.host.CStr(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      return false;
    for (int k = 0; k < count; ++k)
      if (taken[k].drive == parts.drive) return false;
    if (count == 0 && mustBeHere) {
      // A state handed down belongs to this process only when its current
      // directory is the one the process was started in.
      struct stat here;
      if (stat(".", &here) != 0 || here.st_dev != st.st_dev || here.st_ino != st.st_ino)
        return false;
    }
    taken[count].drive = parts.drive;
    taken[count].rel = parts.rel;
    ++count;
  }
  if (count == 0) return false;
  HostPath current;
  if (!HostOfRel(taken[0].drive, taken[0].rel, current) || chdir(current.CStr()) != 0) return false;
  for (int k = 0; k < count; ++k) Drives[taken[k].drive].rel = taken[k].rel;
  CurrentDrive = taken[0].drive;
  return true;
}

bool DosToHostPath(const char* dosPath, std::size_t n, char* hostPath, std::size_t cap) {
  DosPathParts parts;
  if (ResolveDosPath(dosPath, n, false, parts) != 0) return false;
  if (parts.host.Length() + 1 > cap) return false;
  std::memcpy(hostPath, parts.host.CStr(), parts.host.Length() + 1);
  return true;
}

bool HostToDosPath(const char* hostPath, char* dosPath, std::size_t cap) {
  HostPath abs;
  if (hostPath[0] == '/') {
    if (!NormaliseHostPath(hostPath, std::strlen(hostPath), abs)) return false;
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    HostPath joined = cwd;
    if (*hostPath && !JoinHost(joined, hostPath, std::strlen(hostPath))) return false;
    if (!NormaliseHostPath(joined.CStr(), joined.Length(), abs)) return false;
  }
  std::size_t rootLen = 0;
  int d = DriveOfHostPath(abs.CStr(), &rootLen);
  if (d == 0) return false;
  const char* rel = abs.CStr() + rootLen;
  while (*rel == '/') ++rel;
  HostPath dos;
  if (!DosFormOfRel(d, rel, std::strlen(rel), dos) || dos.Length() + 1 > cap) return false;
  std::memcpy(dosPath, dos.CStr(), dos.Length() + 1);
  return true;
}

const char* ProgramDirectory() {
  if (ProgramDir.Empty()) {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0) {
      buf[n] = '\0';
      char* slash = std::strrchr(buf, '/');
      if (slash == buf)
        buf[1] = '\0';
      else if (slash)
        *slash = '\0';
      ProgramDir = buf;
    } else if (getcwd(buf, sizeof buf)) {
      ProgramDir = buf;
    } else {
      ProgramDir = "/";
    }
  }
  return ProgramDir.CStr();
}

std::int64_t DiskFreeBytes(int drive) {
  constexpr std::int64_t Cap = 999999999;
  int d = drive == 0 ? CurrentDrive : drive;
  if (!DriveMapped(d)) return -1;
  struct statvfs v;
  if (statvfs(Drives[d].root.CStr(), &v) != 0) return -1;
  unsigned long long block = v.f_frsize ? v.f_frsize : v.f_bsize;
  unsigned long long avail = v.f_bavail;
  if (block == 0) return 0;
  if (avail > static_cast<unsigned long long>(Cap) / block) return Cap;
  unsigned long long bytes = avail * block;
  return bytes > static_cast<unsigned long long>(Cap) ? Cap : static_cast<std::int64_t>(bytes);
}

HostPath GetEnvVar(const char* name) {
  HostPath out;
  std::size_t n = std::strlen(name);
  if (n == 0 || std::strchr(name, '=')) return out;
  const char* exact = nullptr;
  const char* loose = nullptr;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') {
      exact = *e + n + 1;
      break;
    }
    if (!loose && SameIgnoringCase(*e, name, n) && (*e)[n] == '=') loose = *e + n + 1;
  }
  const char* value = exact ? exact : loose;
  if (!value) return out;
  char buf[HostPath::Capacity + 1];
  std::size_t len = 0;
  if (Utf8To437(value, std::strlen(value), buf, sizeof buf, &len))
    out.Assign(buf, len);
  else
    out = value;
  return out;
}
