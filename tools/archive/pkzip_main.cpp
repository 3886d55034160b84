// PKZIP.EXE: creates and updates ZIP archives.
//
//   PKZIP [switches] zipfile [@list | names...]
//
//   (none) add with normal compression   -ex maximum   -es fastest
//   -u  update: add new files, replace members only with newer files
//   -f  freshen: replace members only with newer files, add nothing
//   -z  ask for the archive comment      -d  delete the named members
//   -m  move: the files are removed once the archive holding them is written
//   -v  list the archive
//
// Names and wildcards come from the command line or, one a line, from the
// list file "@name". Adding replaces the member of the same name whatever
// the dates; -u and -f let the dates decide. Directories are walked without
// following links to directories. The new archive is written to an unnamed
// file beside the old one and named only when complete, so a failure, Ctrl-C
// or a kill leaves the old archive as it was and nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_devices.h"
#include "base/standard_options.h"
#include "tools/archive/archive_common.h"
#include "tools/archive/archive_help.h"
#include "tools/archive/dir_status.h"
#include "tools/archive/pkzip_output.h"
#include "tools/archive/pkzip_pipeline.h"
#include "tools/archive/pkzip_write.h"
#include "tools/archive/zip_layout.h"

using namespace archive;

namespace {

enum : unsigned {
  SwitchMaximum = 1,
  SwitchFast = 2,
  SwitchNormal = 4,
  SwitchComment = 8,
  SwitchDelete = 16,
  SwitchMove = 32,
  SwitchView = 64,
  SwitchAdd = 128,
  SwitchUpdate = 256,
  SwitchFreshen = 512,
};

// What happens to files that have a member of their name already.
enum class Action {
  Add,      // new files added, members replaced whatever the dates
  Update,   // new files added, members replaced by newer files only
  Freshen,  // members replaced by newer files only, nothing added
};

struct SwitchEntry {
  const char* text;
  unsigned flag;
};

// The switches PKZIP knows (matched ignoring case).
constexpr SwitchEntry Switches[] = {
    {"ex", SwitchMaximum}, {"es", SwitchFast},   {"en", SwitchNormal}, {"z", SwitchComment},
    {"d", SwitchDelete},   {"m", SwitchMove},    {"v", SwitchView},    {"a", SwitchAdd},
    {"u", SwitchUpdate},   {"f", SwitchFreshen},
};

// Prints how PKZIP is called, to standard error.
void ShowUsage() {
  PrintUsage("PKZIP.EXE", PkzipHelp);
}

// Looks a switch up in the table; 0 when unknown.
unsigned SwitchFlag(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const SwitchEntry& s : Switches)
    if (lower == s.text) return s.flag;
  return 0;
}

// Splits a given name into its directory part (with its separator) and
// its last part.
void SplitGiven(const std::string& given, std::string* dir, std::string* last) {
  std::size_t sep = given.find_last_of("/\\");
  if (sep == std::string::npos && given.size() >= 2 && given[1] == ':') sep = 1;
  if (sep == std::string::npos) {
    dir->clear();
    *last = given;
  } else {
    *dir = given.substr(0, sep + 1);
    *last = given.substr(sep + 1);
  }
}

// Who took a directory's member name first: the directory and how it was
// named.
struct Taker {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string shown;
};

// The member names the files took, as an open-addressing table of their
// places in the item list, each beside 32 bits of its name's hash: a probe
// reads a name only when those agree, and growing reads none (8 bytes a
// slot).
class NameIndex {
 public:
  // The item holding the name, or -1.
  std::int64_t Find(const ItemList& items, std::string_view name) const {
    if (slots_.empty()) return -1;
    std::uint32_t tag = Tag(name);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t h = tag & mask; slots_[h] != 0; h = (h + 1) & mask) {
      if (static_cast<std::uint32_t>(slots_[h] >> 32) != tag) continue;
      std::size_t index = static_cast<std::uint32_t>(slots_[h]) - 1;
      if (items[index].Name() == name) return static_cast<std::int64_t>(index);
    }
    return -1;
  }
  void Insert(const ItemList& items, std::size_t index) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Place((static_cast<std::uint64_t>(Tag(items[index].Name())) << 32) | (index + 1));
    ++count_;
  }

 private:
  static std::uint32_t Tag(std::string_view name) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
  }
  // A slot's home is its tag's low bits.
  void Place(std::uint64_t slot) {
    std::size_t mask = slots_.size() - 1;
    std::size_t h = static_cast<std::uint32_t>(slot >> 32) & mask;
    while (slots_[h] != 0) h = (h + 1) & mask;
    slots_[h] = slot;
  }
  void Grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
    for (std::uint64_t slot : old)
      if (slot != 0) Place(slot);
  }
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

struct Collector {
  ItemList items;
  NameIndex names;
  DirLoader loader;  // reads directories ahead of the walk
  std::map<std::string, Taker> dirNames;
  std::vector<DirItem> emptyDirs;
  std::vector<std::string> emptyDirHosts;  // the host path of each empty directory
  // Every directory walked, by host path, for -m to remove those it emptied.
  std::map<std::string, std::pair<dev_t, ino_t>> walked;
  // The directories being walked, to see a loop (a bind mount, or a link
  // named on the command line that leads back above itself).
  std::set<std::pair<dev_t, ino_t>> walking;
  dev_t archiveDev = 0;
  ino_t archiveIno = 0;
  bool archiveExists = false;
  int skipped = 0;  // files left out, each with a message
};

// Says why a file found is left out, and counts it.
void Skip(Collector& c, const std::string& message) {
  Complain(message);
  ++c.skipped;
}

// Claims a member name for a host file; false (with a message naming both)
// when another file already has it. The same file named twice keeps it.
bool ClaimName(Collector& c, const std::string& name, const FileFacts& st, const std::string& shown,
               bool* again) {
  *again = false;
  std::int64_t found = c.names.Find(c.items, name);
  if (found < 0) return true;
  const AddItem& taker = c.items[static_cast<std::size_t>(found)];
  if (taker.dev == st.dev && taker.ino == st.ino) {
    *again = true;
    return false;
  }
  Skip(c, DisplayName(shown) + " not added: its member name " + DisplayName(name) +
              " is already taken by " + DisplayName(std::string(taker.Shown())));
  return false;
}

// The same for a directory's name (ending in '/').
bool ClaimDirName(Collector& c, const std::string& name, const FileFacts& st,
                  const std::string& shown) {
  auto found = c.dirNames.find(name);
  if (found == c.dirNames.end()) {
    c.dirNames[name] = Taker{st.dev, st.ino, shown};
    return true;
  }
  if (found->second.dev != st.dev || found->second.ino != st.ino)
    Skip(c, DisplayName(shown) + " not added: its member name " + DisplayName(name) +
                " is already taken by " + DisplayName(found->second.shown));
  return false;
}

// Adds one host file under the given member name; false when it is not a
// regular file that can be read. A named file, and a file met while walking
// a directory, that is left out gets a message; a directory that a wildcard
// matches is passed over. s is the file's status, through a link.
bool CollectFile(Collector& c, const std::string& host, const std::string& name,
                 const std::string& shown, bool explicitName, const EntryStatus& s) {
  if (int error = s.error ? s.error : s.linkError) {
    Skip(c, "cannot read " + DisplayName(shown) + ": " + std::strerror(error));
    return false;
  }
  const FileFacts& st = s.file;
  if (!S_ISREG(st.mode)) {
    if (explicitName || !S_ISDIR(st.mode))
      Skip(c, DisplayName(shown) + " is not a regular file - skipped");
    return false;
  }
  if (c.archiveExists && st.dev == c.archiveDev && st.ino == c.archiveIno) return false;
  if (name.empty()) return false;
  if (s.readError != 0) {
    Skip(c, "cannot read " + DisplayName(shown) + ": " + std::strerror(s.readError));
    return false;
  }
  bool again = false;
  if (!ClaimName(c, name, st, shown, &again)) return again;
  AddItem& item = c.items.Add(host, name, shown);
  item.size = st.size;
  item.mtime = st.mtime;
  item.mode = st.mode;
  item.dev = st.dev;
  item.ino = st.ino;
  c.names.Insert(c.items, c.items.size() - 1);
  return true;
}

// Notes a directory that holds no file as an empty directory member.
void CollectEmptyDir(Collector& c, const std::string& name, const std::string& host,
                     const FileFacts& st, const std::string& shown) {
  if (!ClaimDirName(c, name + "/", st, shown)) return;
  c.emptyDirs.push_back(DirItem{name + "/", st.mode, st.mtime});
  c.emptyDirHosts.push_back(host);
}

int CollectTree(Collector& c, const std::string& host, const std::string& prefix,
                const std::string& shownDir, int depth, DirLoader::Ticket ticket);

// The paths of a directory's entries, built in place entry after entry: the
// host path, the member name and the name shown.
struct EntryPaths {
  EntryPaths(const std::string& host, const std::string& prefix, const std::string& shownDir)
      : host(host + "/"),
        name(prefix.empty() ? prefix : prefix + "/"),
        shown(shownDir.empty() || shownDir.back() == '/' || shownDir.back() == '\\'
                  ? shownDir
                  : shownDir + "/"),
        hostBase(this->host.size()),
        nameBase(name.size()),
        shownBase(shown.size()) {}
  void Set(std::string_view n) {
    host.resize(hostBase);
    host.append(n);
    name.resize(nameBase);
    name.append(n);
    shown.resize(shownBase);
    shown.append(n);
  }
  std::string host, name, shown;
  std::size_t hostBase, nameBase, shownBase;
};

// Whether the walk goes into the entry: a directory, not a link to one.
bool IsSubdirectory(const EntryStatus& s) {
  return s.error == 0 && !s.link && S_ISDIR(s.file.mode);
}

// One entry of a directory being walked: a file added, a directory walked
// (ticket: asked of the loader), or what it is said why not; the number of
// files found.
int CollectEntry(Collector& c, const EntryPaths& p, const EntryStatus& s, int depth,
                 DirLoader::Ticket ticket) {
  if (s.error != 0) {
    Skip(c, "cannot read " + DisplayName(p.shown) + ": " + std::strerror(s.error));
    return 0;
  }
  if (s.link && s.linkError == 0 && S_ISDIR(s.file.mode)) {
    Skip(c, DisplayName(p.shown) + " is a link to a directory - not followed, skipped");
    return 0;
  }
  if (!IsSubdirectory(s)) return CollectFile(c, p.host, p.name, p.shown, false, s) ? 1 : 0;
  std::pair<dev_t, ino_t> id{s.file.dev, s.file.ino};
  if (!c.walking.insert(id).second) {
    c.loader.Drop(ticket);
    Skip(c, DisplayName(p.shown) + " leads back to a directory above it - skipped");
    return 0;
  }
  int sub = CollectTree(c, p.host, p.name, p.shown, depth + 1, ticket);
  c.walking.erase(id);
  if (sub == 0 && !Interrupted.load()) CollectEmptyDir(c, p.name, p.host, s.file, p.shown);
  return sub;
}

// Asks the loader for a directory's subdirectories, the first first in
// its queue; their tickets go in tickets, by entry.
void AskForSubdirectories(Collector& c, const std::string& host, const DirLoad& d,
                          std::vector<DirLoader::Ticket>* tickets) {
  tickets->assign(d.names.size(), 0);
  for (std::size_t k = d.names.size(); k-- > 0;)
    if (IsSubdirectory(d.status[k]))
      (*tickets)[k] = c.loader.Ask(DirRequest{host + "/" + std::string(d.names[k])}, true);
}

// Adds a directory's files (and its empty directories) below the member
// path prefix; returns the number of files found. ticket is the directory
// asked of the loader. Links to files are followed; links to directories
// are not (they could lead round in a loop or out of the tree): each is
// named and skipped. Stops at once after Ctrl-C or SIGTERM.
int CollectTree(Collector& c, const std::string& host, const std::string& prefix,
                const std::string& shownDir, int depth, DirLoader::Ticket ticket) {
  if (depth > 64) {
    c.loader.Drop(ticket);
    Skip(c, DisplayName(shownDir) + " lies too deep - skipped");
    return 0;
  }
  std::unique_ptr<DirLoad> d = c.loader.Take(ticket);
  if (Interrupted.load()) return 0;
  if (d->openError != 0) {
    Skip(c, "cannot read directory " + DisplayName(shownDir) + ": " + std::strerror(d->openError));
    return 0;
  }
  if (d->haveSelf) c.walked[host] = {d->dev, d->ino};
  std::vector<DirLoader::Ticket> tickets;
  AskForSubdirectories(c, host, *d, &tickets);
  EntryPaths paths(host, prefix, shownDir);
  int found = 0;
  for (std::size_t k = 0; k < d->names.size() && !Interrupted.load(); ++k) {
    paths.Set(d->names[k]);
    found += CollectEntry(c, paths, d->status[k], depth, tickets[k]);
  }
  return found;
}

// Whether a sorts before b ignoring case, then bytewise.
bool BeforeIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The files of one directory a wildcard matches, in the order of their
// names ignoring case; false when none is added.
bool CollectMatches(Collector& c, const std::string& dirHost, const std::string& dirGiven,
                    const std::string& pattern) {
  DirRequest r;
  r.host = dirHost;
  r.follow = true;
  // A host file named like a DOS device is never picked up by a wildcard.
  r.keep = [&](std::string_view n) {
    return WildcardMatch(pattern, std::string(n)) && !IsDosDeviceName(n.data(), n.size());
  };
  r.less = BeforeIgnoringCase;
  std::unique_ptr<DirLoad> d = c.loader.Read(std::move(r));
  bool any = false;
  for (std::size_t k = 0; k < d->names.size() && !Interrupted.load(); ++k) {
    std::string n(d->names[k]);
    if (CollectFile(c, dirHost + "/" + n, ArchivePathOf(dirGiven + n), dirGiven + n, false,
                    d->status[k]))
      any = true;
  }
  return any;
}

// A directory named that the loader was asked for ahead of its turn.
struct AskedAhead {
  bool asked = false;
  std::string host;
  DirLoader::Ticket ticket = 0;
};

// Asks the loader for the directory a name (no wildcard) may be, so that
// it is read while the names before it are walked.
AskedAhead AskAhead(Collector& c, const std::string& raw) {
  AskedAhead a;
  std::string dirGiven, last, error;
  SplitGiven(DecodeName(raw), &dirGiven, &last);
  if (HasWildcard(last) || !ResolvePath(raw, &a.host, &error)) return a;
  a.asked = true;
  a.ticket = c.loader.Ask(DirRequest{a.host});
  return a;
}

// Expands one name or wildcard into files; false when it matches nothing.
bool CollectName(Collector& c, const std::string& raw, const AskedAhead& ahead) {
  std::string given = DecodeName(raw);
  std::string dirGiven, last;
  SplitGiven(given, &dirGiven, &last);
  if (HasWildcard(last)) {
    std::string dirHost, error;
    std::string dirArg = dirGiven.empty() ? std::string(".") : dirGiven;
    if (dirArg.size() > 1 && (dirArg.back() == '\\' || dirArg.back() == '/') &&
        !(dirArg.size() == 3 && dirArg[1] == ':'))
      dirArg.pop_back();
    if (!ResolvePath(dirArg, &dirHost, &error)) {
      Complain(error);
      return false;
    }
    return CollectMatches(c, dirHost, dirGiven, last);
  }
  std::string host, error;
  if (!ResolvePath(raw, &host, &error)) {
    Complain(error);
    return false;
  }
  EntryStatus s;
  ReadEntryStatus(AT_FDCWD, host.c_str(), true, &s);
  if (s.error != 0) return false;
  if (S_ISDIR(s.file.mode)) {
    std::string prefix = ArchivePathOf(given);
    c.walking.insert({s.file.dev, s.file.ino});
    DirLoader::Ticket ticket =
        ahead.asked && ahead.host == host ? ahead.ticket : c.loader.Ask(DirRequest{host}, true);
    int found = CollectTree(c, host, prefix, given, 0, ticket);
    c.walking.erase({s.file.dev, s.file.ino});
    if (found == 0 && !prefix.empty() && !Interrupted.load())
      CollectEmptyDir(c, prefix, host, s.file, given);
    return true;
  }
  std::size_t slash = host.find_last_of('/');
  std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  return CollectFile(c, host, ArchivePathOf(dirGiven + base), given, true, s);
}

// Asks for the archive comment on the terminal (or reads the next line of
// standard input); false when none was given.
bool AskComment(const std::string& old, std::string* comment) {
  if (!old.empty()) OutLine("Current comment: " + DisplayName(old));
  OutText("Enter the zipfile comment (one line): ");
  std::string line;
  bool got = ReadTypedLine(&line);
  if (!InputIsTerminal()) OutLine("");
  if (!got || line.empty()) return false;
  *comment = DecodeName(line);
  if (comment->size() > 65535) comment->resize(65535);
  return true;
}

// True when the file on disk is newer than the member; *failed when the
// member's time cannot be read (its local header).
bool NewerThanMember(const OldDirectory& old, int fd, std::size_t index, std::time_t fileTime,
                     bool* failed) {
  std::time_t memberTime = 0;
  bool exact = false;
  *failed = !old.Time(index, fd, &memberTime, &exact);
  if (*failed) return false;
  // A DOS time has two-second steps.
  if (!exact) fileTime -= fileTime % 2;
  return fileTime > memberTime;
}

// Cancels libzip's writing after Ctrl-C.
int CancelOnInterrupt(zip_t*, void*) {
  return Interrupted.load() ? 1 : 0;
}

// The file an archive path names: through symbolic links to the file they
// lead to, so that an update writes the link's target and the link stays.
// A path that leads nowhere gives the last target (a new archive there).
std::string ThroughLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    std::string to(target.data(), static_cast<std::size_t>(n));
    std::size_t slash = path.find_last_of('/');
    path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

// Checks the archive as PKUNZIP reads it before anything is rewritten: an
// update must never carry on what the reader refuses (overlapping members,
// local headers that disagree with the central directory). Names what is
// wrong, as the reader does, and gives false.
bool LayoutIsSound(zip_t* za, const std::string& host, const std::string& label) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<MemberLayout> layout;
  bool read = ReadArchiveLayout(za, fd, DisplayName(label), &layout);
  if (fd >= 0) close(fd);
  if (read && NameRefusedMembers(za, layout) == 0) return true;
  Complain(DisplayName(label) + " is damaged - not changed");
  return false;
}

// Whether the directory that is to hold a new archive exists; says so when
// it does not.
bool DirectoryOfArchiveExists(const std::string& host, const std::string& label) {
  std::size_t slash = host.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  if (IsDirectory(dir)) return true;
  Complain("cannot create " + DisplayName(label) + ": the directory does not exist");
  return false;
}

// Opens the archive for changing; an archive that does not exist yet is
// created when create is set. Prints the reason and returns null on failure.
zip_t* OpenForChange(const std::string& host, const std::string& label, bool create,
                     int* exitCode) {
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    Complain(DisplayName(label) + " is not a file");
    *exitCode = ExitDamaged;
    return nullptr;
  }
  if (!exists && !create) {
    Complain(DisplayName(label) + " not found");
    *exitCode = ExitUsage;
    return nullptr;
  }
  if (!exists && !DirectoryOfArchiveExists(host, label)) {
    *exitCode = ExitDiskFull;
    return nullptr;
  }
  RemoveLeftovers(host);
  int err = 0;
  std::uint64_t shift = 0;
  zip_t* za = OpenArchiveForWriting(host, create, &err, &shift);
  if (!za) {
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS) {
      Complain(DisplayName(label) + " is not a ZIP archive (or it is damaged) - not changed");
      *exitCode = ExitDamaged;
    } else if (err == ZIP_ER_MULTIDISK) {
      Complain(DisplayName(label) + SplitRefusal + ", not changed");
      *exitCode = ExitNotSupported;
    } else {
      int e = errno;
      Complain("cannot open " + DisplayName(label) + ": " + ZipErrorText(err, e));
      *exitCode = e == EACCES || e == EPERM ? ExitDiskFull : ExitDamaged;
    }
    return nullptr;
  }
  if (exists && !LayoutIsSound(za, host, label)) {
    zip_discard(za);
    *exitCode = ExitDamaged;
    return nullptr;
  }
  // A stub put in front without its offsets adjusted: read as unzip reads
  // it; the new archive's offsets are right.
  if (shift > 0) {
    Complain(ShiftWarning(DisplayName(label), shift));
    *exitCode = ExitWarning;
  }
  return za;
}

// " not changed" of an archive that was there, " not created" of one that
// was not.
std::string NotDone(bool existed) {
  return existed ? " not changed" : " not created";
}

// Finishes writing (-d); prints why on failure. The old archive stays
// intact when this fails.
bool CloseArchive(zip_t* za, const std::string& label, bool existed) {
  zip_register_cancel_callback_with_state(za, CancelOnInterrupt, nullptr, nullptr);
  if (zip_close(za) == 0) {
    std::string why;
    if (CopyIntoArchive(label, &why)) return true;
    Complain("cannot write " + DisplayName(label) + ": " + why);
    return false;
  }
  if (OutputIsTerminal()) OutText("\n");
  if (Interrupted.load()) {
    Complain("interrupted - " + DisplayName(label) + NotDone(existed));
  } else {
    std::string why = ZipErrorText(zip_get_error(za));
    Complain("cannot write " + DisplayName(label) + ": " + why + " - archive" + NotDone(existed));
  }
  zip_discard(za);
  return false;
}

// -v: the member listing.
int ViewArchive(const std::string& host, const std::string& label) {
  int err = 0;
  std::uint64_t shift = 0;
  zip_t* za = OpenArchiveForReading(host, &shift, &err);
  if (!za) {
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN) {
      Complain(DisplayName(label) + " not found");
      return ExitUsage;
    }
    if (err == ZIP_ER_MULTIDISK) {
      Complain(DisplayName(label) + SplitRefusal);
      return ExitNotSupported;
    }
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
      Complain(DisplayName(label) + " is not a ZIP archive, or it is truncated or damaged");
    else
      Complain("cannot open " + DisplayName(label) + ": " + ZipErrorText(err, errno));
    return ExitDamaged;
  }
  if (shift > 0) Complain(ShiftWarning(DisplayName(label), shift));
  bool damaged = false;
  WriteListing(za, label, {}, &damaged);
  zip_discard(za);
  return damaged ? ExitDamaged : shift > 0 ? ExitWarning : ExitOk;
}

// -d: deletes the named members.
int DeleteMembers(const std::string& host, const std::string& label,
                  const std::vector<std::string>& names) {
  int code = ExitOk;
  zip_t* za = OpenForChange(host, label, false, &code);
  if (!za) return code;
  std::vector<std::string> unmatched, ambiguous;
  bool damaged = false;
  std::vector<bool> chosen = SelectMembers(za, names, &unmatched, &ambiguous, &damaged);
  if (damaged) {
    Complain(ZipErrorText(zip_get_error(za)) + " - " + DisplayName(label) +
             " is damaged, not changed");
    zip_discard(za);
    return ExitDamaged;
  }
  for (const std::string& u : unmatched)
    Complain("no member matches " + DisplayName(DecodeName(u)));
  for (const std::string& a : ambiguous)
    Complain(DisplayName(DecodeName(a)) + " names several members - none deleted for it");
  int deleted = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i]) continue;
    std::string name;
    if (!MemberName(za, i, &name)) {
      Complain("member " + std::to_string(i + 1) + ": " + ZipErrorText(zip_get_error(za)) + " - " +
               DisplayName(label) + " is damaged, not changed");
      zip_discard(za);
      return ExitDamaged;
    }
    OutLine("Deleting: " + DisplayName(name));
    zip_delete(za, i);
    ++deleted;
  }
  if (deleted == 0) {
    zip_discard(za);
    Complain("nothing to delete - " + DisplayName(label) + " not changed");
    return ExitUsage;
  }
  bool emptied = static_cast<std::size_t>(deleted) == chosen.size();
  if (!CloseArchive(za, label, true)) return Interrupted.load() ? ExitInterrupted : ExitDiskFull;
  if (emptied) OutLine("No members left: " + DisplayName(label) + " removed");
  return (unmatched.empty() && ambiguous.empty()) ? code : ExitWarning;
}

// Removes the originals of the members written (-m), each only when it is
// still the file that was read.
bool RemoveOriginals(const ItemList& items) {
  bool ok = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const AddItem& item = items[i];
    if (!item.written) continue;
    std::string host = item.HostPath(), name(item.Name());
    struct stat st;
    if (stat(host.c_str(), &st) != 0) continue;
    if (st.st_dev != item.dev || st.st_ino != item.ino ||
        static_cast<std::uint64_t>(st.st_size) != item.size || st.st_mtime != item.mtime) {
      Complain(DisplayName(name) + " changed while it was zipped - not removed");
      ok = false;
      continue;
    }
    if (unlink(host.c_str()) != 0) {
      Complain("cannot remove " + DisplayName(name) + ": " + std::strerror(errno));
      ok = false;
    }
  }
  return ok;
}

// -m: removes the directories walked that the move emptied: those that
// held a file written (at any depth) or are empty directories the archive
// holds (archivedDirs, host paths), deepest first, each only while it is still the directory that
// was walked and is empty. The current directory stays. False when one
// could not be removed for another reason than not being empty (named).
bool RemoveEmptiedDirs(const Collector& c, const ItemList& items,
                       const std::vector<std::string>& archivedDirs) {
  std::set<std::string> emptied(archivedDirs.begin(), archivedDirs.end());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].written) continue;
    std::string dir = items[i].HostPath();
    for (std::size_t slash; (slash = dir.find_last_of('/')) != std::string::npos;) {
      dir.resize(slash);
      if (!c.walked.count(dir) || !emptied.insert(dir).second) break;
    }
  }
  std::vector<std::string> order(emptied.begin(), emptied.end());
  std::sort(order.begin(), order.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  struct stat cwd;
  bool haveCwd = stat(".", &cwd) == 0;
  bool ok = true;
  for (const std::string& dir : order) {
    auto found = c.walked.find(dir);
    struct stat st;
    if (found == c.walked.end() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        found->second != std::pair{st.st_dev, st.st_ino} ||
        (haveCwd && st.st_dev == cwd.st_dev && st.st_ino == cwd.st_ino))
      continue;
    if (rmdir(dir.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
      Complain("cannot remove directory " + DisplayName(dir) + ": " + std::strerror(errno));
      ok = false;
    }
  }
  return ok;
}

// Collects the named files; false (with *code) when the run ends here.
bool CollectAll(Collector& c, const std::string& host, const std::string& label,
                const std::vector<std::string>& names, bool comment, Action action, int* code) {
  struct stat ast;
  if (stat(host.c_str(), &ast) == 0) {
    c.archiveExists = true;
    c.archiveDev = ast.st_dev;
    c.archiveIno = ast.st_ino;
  }
  if (action == Action::Freshen && !c.archiveExists) {
    Complain(DisplayName(label) + " not found - nothing to freshen");
    *code = ExitUsage;
    return false;
  }
  std::vector<std::string> unmatched;
  // The directories named are read a few names ahead.
  constexpr std::size_t Ahead = 16;
  std::deque<AskedAhead> ahead;
  for (std::size_t i = 0; i < names.size() && !Interrupted.load(); ++i) {
    for (std::size_t j = i + ahead.size(); j < names.size() && j <= i + Ahead; ++j)
      ahead.push_back(AskAhead(c, names[j]));
    int skippedBefore = c.skipped;
    if (!CollectName(c, names[i], ahead.front()) && c.skipped == skippedBefore &&
        !Interrupted.load())
      unmatched.push_back(names[i]);
    if (ahead.front().asked) c.loader.Drop(ahead.front().ticket);
    ahead.pop_front();
  }
  c.loader.Stop();
  if (Interrupted.load()) {
    if (OutputIsTerminal()) OutText("\n");
    Complain("interrupted - " + DisplayName(label) + NotDone(c.archiveExists));
    *code = ExitInterrupted;
    return false;
  }
  for (const std::string& u : unmatched) Complain("no file matches " + DisplayName(DecodeName(u)));
  *code = c.skipped > 0 || !unmatched.empty() ? ExitWarning : ExitOk;
  if (c.items.empty() && c.emptyDirs.empty() && (!comment || !c.archiveExists)) {
    Complain("nothing to do - " + DisplayName(label) + NotDone(c.archiveExists));
    *code = ExitUsage;
    return false;
  }
  return true;
}

// Opens the archive to be written and reads its directory; null with the
// reason printed and *code set on failure.
std::unique_ptr<ArchiveFile> OpenArchive(const std::string& host, const std::string& label,
                                         OldDirectory* old, int* code) {
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Complain(DisplayName(label) + " is not a file");
    *code = ExitDamaged;
    return nullptr;
  }
  if (stat(host.c_str(), &st) != 0 && !DirectoryOfArchiveExists(host, label)) {
    *code = ExitDiskFull;
    return nullptr;
  }
  RemoveLeftovers(host);
  std::unique_ptr<ArchiveFile> f = ArchiveFile::Open(host, true);
  if (!f) {
    int e = errno;
    Complain("cannot open " + DisplayName(label) + ": " + ZipErrorText(ZIP_ER_OPEN, e));
    *code = e == EACCES || e == EPERM ? ExitDiskFull : ExitDamaged;
    return nullptr;
  }
  std::string why;
  if (f->OldFd() >= 0 && !old->Read(f->OldFd(), f->OldSize(), &why)) {
    bool split = why.find("disk") != std::string::npos;
    Complain(DisplayName(label) + (split
                                       ? std::string(SplitRefusal) + ", not changed"
                                       : " is not a ZIP archive (or it is damaged) - not changed"));
    *code = split ? ExitNotSupported : ExitDamaged;
    return nullptr;
  }
  // An update never carries on what the reader refuses (overlapping
  // members, local headers that disagree with the central directory).
  std::vector<std::pair<std::size_t, std::string>> refused =
      f->OldFd() >= 0 ? old->Refusals(f->OldFd())
                      : std::vector<std::pair<std::size_t, std::string>>{};
  if (!refused.empty()) {
    for (const auto& [i, reason] : refused) Complain(DisplayName(old->Name(i)) + ": " + reason);
    Complain(DisplayName(label) + " is damaged - not changed");
    *code = ExitDamaged;
    return nullptr;
  }
  return f;
}

// Decides which files are written, and in which order: each that replaces
// a member in that member's place (as zip keeps the order), then the new
// ones. Adding replaces a member whatever the dates; -u and -f keep a
// member that is not older than its file, and -f adds no new member. False
// (with *code) when a member's time cannot be read: the archive is damaged.
bool ChooseItems(Collector& c, const OldDirectory& old, int fd, Action action,
                 const std::string& label, std::vector<bool>* dropped, int* code) {
  dropped->assign(old.Count(), false);
  if (old.Count() == 0 && action != Action::Freshen) return true;  // every file is new
  std::vector<std::pair<std::int64_t, std::size_t>> chosen;        // (place, item)
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    AddItem& item = c.items[i];
    std::int64_t at = old.Find(item.Name());
    if (at >= 0) {
      bool failed = false;
      bool newer = action == Action::Add ||
                   NewerThanMember(old, fd, static_cast<std::size_t>(at), item.mtime, &failed);
      if (failed) {
        Complain(DisplayName(std::string(item.Name())) + ": the local header cannot be read - " +
                 DisplayName(label) + " is damaged, not changed");
        *code = ExitDamaged;
        return false;
      }
      if (!newer) {
        OutLine(" Keeping: " + DisplayName(std::string(item.Name())) +
                " (the archive's copy is not older)");
        continue;
      }
      item.replacing = true;
      (*dropped)[static_cast<std::size_t>(at)] = true;
    } else if (action == Action::Freshen) {
      continue;
    }
    chosen.emplace_back(at, i);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    if ((a.first < 0) != (b.first < 0)) return a.first >= 0;
    return a.first >= 0 && a.first < b.first;
  });
  bool same = chosen.size() == c.items.size();
  for (std::size_t k = 0; same && k < chosen.size(); ++k) same = chosen[k].second == k;
  if (same) return true;
  std::vector<std::size_t> order;
  order.reserve(chosen.size());
  for (const auto& [place, i] : chosen) order.push_back(i);
  chosen = {};
  c.items.Reorder(order);
  return true;
}

// Adds (or moves) the named files into the archive.
int AddFiles(const std::string& host, const std::string& label,
             const std::vector<std::string>& names, Level level, bool comment, bool move,
             Action action) {
  Collector c;
  int warned = ExitOk;
  if (!CollectAll(c, host, label, names, comment, action, &warned)) return warned;
  c.names = NameIndex();
  int code = ExitOk;
  OldDirectory old;
  std::unique_ptr<ArchiveFile> file = OpenArchive(host, label, &old, &code);
  if (!file) return code;
  // A stub put in front without its offsets adjusted: read as unzip reads
  // it; the new archive's offsets are right.
  if (old.Shift() > 0) {
    Complain(ShiftWarning(DisplayName(label), old.Shift()));
    code = ExitWarning;
  }

  ArchivePlan plan;
  plan.old = &old;
  plan.items = &c.items;
  plan.keepItems = move;
  plan.level = level;
  plan.comment = old.Comment();
  bool haveComment = comment && AskComment(old.Comment(), &plan.comment);
  if (!ChooseItems(c, old, file->OldFd(), action, label, &plan.dropped, &code)) return code;
  std::size_t toWrite = c.items.size();
  std::vector<std::string> archivedDirs;  // empty directories the archive holds
  for (std::size_t k = 0; k < c.emptyDirs.size(); ++k) {
    bool held = old.Find(c.emptyDirs[k].name) >= 0;
    if (!held && action != Action::Freshen) plan.dirs.push_back(c.emptyDirs[k]);
    if (held || action != Action::Freshen) archivedDirs.push_back(c.emptyDirHosts[k]);
  }
  if (toWrite == 0 && plan.dirs.empty() && !haveComment) {
    OutLine("Nothing to update in " + DisplayName(label));
    return std::max(warned, code);
  }
  OutLine(std::string(c.archiveExists ? "Updating ZIP: " : "Creating ZIP: ") + DisplayName(label));
  for (const DirItem& d : plan.dirs) OutLine("  Adding: " + DisplayName(d.name));

  WriteResult r = WriteArchive(*file, plan);
  if (r.warned) code = ExitWarning;
  if (!r.ok) {
    if (OutputIsTerminal()) OutText("\n");
    if (Interrupted.load()) {
      Complain("interrupted - " + DisplayName(label) + NotDone(c.archiveExists));
      return ExitInterrupted;
    }
    Complain("cannot write " + DisplayName(label) + ": " + r.why + " - archive" +
             NotDone(c.archiveExists));
    return r.damaged ? ExitDamaged : ExitDiskFull;
  }
  file.reset();
  std::string why;
  if (!CopyIntoArchive(label, &why)) {
    Complain("cannot write " + DisplayName(label) + ": " + why);
    return ExitDiskFull;
  }
  if (move && !Interrupted.load() && !RemoveOriginals(c.items)) code = ExitWarning;
  if (move && !Interrupted.load() && !RemoveEmptiedDirs(c, c.items, archivedDirs))
    code = ExitWarning;
  if (warned != ExitOk) code = warned;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "PKZIP.EXE", PkzipHelp, ArgumentRule::DosSwitches);
  StartTool("PKZIP");
  unsigned flags = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    unsigned f = SwitchFlag(argv[i] + 1);
    if (f == 0) {
      Complain(std::string("unknown switch ") + argv[i]);
      ShowUsage();
      return ExitUsage;
    }
    flags |= f;
  }
  if (i >= argc) {
    ShowUsage();
    return ExitUsage;
  }
  std::string label = WithZipExtension(argv[i]);
  std::vector<std::string> rest(argv + i + 1, argv + argc);
  std::string host, error;
  if (!ResolvePath(label, &host, &error)) {
    Complain(error);
    return ExitUsage;
  }
  if (flags & SwitchView) return ViewArchive(host, label);
  host = ThroughLinks(host);
  if ((flags & SwitchDelete) && (flags & (SwitchMove | SwitchUpdate | SwitchFreshen))) {
    Complain(std::string("-d and ") +
             ((flags & SwitchMove)     ? "-m"
              : (flags & SwitchUpdate) ? "-u"
                                       : "-f") +
             " cannot be combined");
    return ExitUsage;
  }
  if ((flags & SwitchUpdate) && (flags & SwitchFreshen)) {
    Complain("-u and -f cannot be combined");
    return ExitUsage;
  }
  std::vector<std::string> names;
  if (!GatherNames(rest, &names)) return ExitUsage;
  if (flags & SwitchDelete) {
    if (names.empty()) {
      Complain("no members named to delete");
      return ExitUsage;
    }
    return DeleteMembers(host, label, names);
  }
  Level level = Level::Normal;
  if (flags & SwitchMaximum) level = Level::Maximum;
  if (flags & SwitchFast) level = Level::Fast;
  if (names.empty() && !(flags & SwitchComment)) {
    Complain("no files named");
    ShowUsage();
    return ExitUsage;
  }
  Action action = Action::Add;
  if (flags & SwitchUpdate) action = Action::Update;
  if (flags & SwitchFreshen) action = Action::Freshen;
  return AddFiles(host, label, names, level, (flags & SwitchComment) != 0,
                  (flags & SwitchMove) != 0, action);
}
