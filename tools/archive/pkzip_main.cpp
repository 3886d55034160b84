// PKZIP.EXE: creates and updates ZIP archives.
//
//   PKZIP [switches] zipfile [@list | names...]
//
//   (none) add with normal compression   -ex maximum   -es fastest
//   -z  ask for the archive comment      -d  delete the named members
//   -m  move: the files are removed once the archive holding them is written
//   -v  list the archive
//
// Names and wildcards come from the command line or, one a line, from the
// list file "@name". A newer file replaces the member of the same name; an
// older or equal one is kept. The archive is written to a temporary file
// beside it and renamed only when complete, so a failure or Ctrl-C leaves
// the old archive as it was.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/archive/archive_common.h"
#include "tools/archive/pkzip_pipeline.h"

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
};

struct SwitchEntry {
  const char* text;
  unsigned flag;
};

// The switches PKZIP knows (matched ignoring case).
constexpr SwitchEntry Switches[] = {
    {"ex", SwitchMaximum}, {"es", SwitchFast}, {"en", SwitchNormal}, {"z", SwitchComment},
    {"d", SwitchDelete},   {"m", SwitchMove},  {"v", SwitchView},    {"a", SwitchAdd},
};


// Prints how PKZIP is called.
void ShowUsage() {
  OutLine("Usage: PKZIP [-ex|-es] [-z] [-m] zipfile [@list | names...]");
  OutLine("       PKZIP -d zipfile [@list | names...]");
  OutLine("       PKZIP -v zipfile");
  OutLine("  -ex maximum compression   -es fastest   -z archive comment");
  OutLine("  -d  delete members        -m  move files into the archive   -v list");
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

struct Collector {
  std::vector<AddItem> items;
  std::set<std::string> names;
  std::vector<std::string> emptyDirs;
  dev_t archiveDev = 0;
  ino_t archiveIno = 0;
  bool archiveExists = false;
};

// Adds one host file under the given member name; false when it is not a
// regular file that can be read (with a message when named explicitly).
bool CollectFile(Collector& c, const std::string& host, const std::string& name, bool explicitName) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    if (explicitName) Complain("cannot read " + DisplayName(name) + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (explicitName) Complain(DisplayName(name) + " is not a regular file - skipped");
    return false;
  }
  if (c.archiveExists && st.st_dev == c.archiveDev && st.st_ino == c.archiveIno) return false;
  if (name.empty()) return false;
  if (access(host.c_str(), R_OK) != 0) {
    Complain("cannot read " + DisplayName(name) + ": " + std::strerror(errno));
    return false;
  }
  if (!c.names.insert(name).second) return true;
  AddItem item;
  item.hostPath = host;
  item.name = name;
  item.size = static_cast<std::uint64_t>(st.st_size);
  item.mtime = st.st_mtime;
  item.mode = st.st_mode;
  item.dev = st.st_dev;
  item.ino = st.st_ino;
  c.items.push_back(item);
  return true;
}

// Adds a directory's files (and its empty directories) below the member
// path prefix; returns the number of files found.
int CollectTree(Collector& c, const std::string& host, const std::string& prefix, int depth) {
  if (depth > 64) return 0;
  DIR* d = opendir(host.c_str());
  if (!d) {
    Complain("cannot read directory " + DisplayName(prefix) + ": " + std::strerror(errno));
    return 0;
  }
  std::vector<std::string> entries;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back(n);
  }
  closedir(d);
  std::sort(entries.begin(), entries.end());
  int found = 0;
  for (const std::string& n : entries) {
    std::string h = host + "/" + n;
    std::string name = prefix.empty() ? n : prefix + "/" + n;
    struct stat st;
    if (stat(h.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = CollectTree(c, h, name, depth + 1);
      if (sub == 0 && c.names.insert(name + "/").second) c.emptyDirs.push_back(name + "/");
      found += sub;
    } else if (CollectFile(c, h, name, false)) {
      ++found;
    }
  }
  return found;
}

// Expands one name or wildcard into files; false when it matches nothing.
bool CollectName(Collector& c, const std::string& raw) {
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
    DIR* d = opendir(dirHost.c_str());
    if (!d) return false;
    std::vector<std::string> entries;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && WildcardMatch(last, n)) entries.push_back(n);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
      std::string x = a, y = b;
      for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : y) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return x != y ? x < y : a < b;
    });
    bool any = false;
    for (const std::string& n : entries)
      if (CollectFile(c, dirHost + "/" + n, ArchivePathOf(dirGiven + n), false)) any = true;
    return any;
  }
  std::string host, error;
  if (!ResolvePath(raw, &host, &error)) {
    Complain(error);
    return false;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    std::string prefix = ArchivePathOf(given);
    int found = CollectTree(c, host, prefix, 0);
    if (found == 0 && !prefix.empty() && c.names.insert(prefix + "/").second) c.emptyDirs.push_back(prefix + "/");
    return true;
  }
  std::size_t slash = host.find_last_of('/');
  std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  return CollectFile(c, host, ArchivePathOf(dirGiven + base), true);
}

// Asks for the archive comment on the terminal (or reads the next line of
// standard input); false when none was given.
bool AskComment(zip_t* za, std::string* comment) {
  int len = 0;
  const char* old = za ? zip_get_archive_comment(za, &len, ZIP_FL_ENC_GUESS) : nullptr;
  if (old && len > 0) OutLine("Current comment: " + DisplayName(std::string(old, static_cast<std::size_t>(len))));
  OutText("Enter the zipfile comment (one line): ");
  std::string line;
  bool got = ReadTypedLine(&line);
  if (!InputIsTerminal()) OutLine("");
  if (!got || line.empty()) return false;
  *comment = DecodeName(line);
  if (comment->size() > 65535) comment->resize(65535);
  return true;
}

// Writes the modification time as an extended timestamp, so that it
// survives exactly (the DOS time keeps two-second steps in local time).
void SetExactTime(zip_t* za, zip_uint64_t index, std::time_t t) {
  if (t < 0) return;
  std::uint32_t v = t > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t);
  zip_uint8_t field[5] = {1, static_cast<zip_uint8_t>(v), static_cast<zip_uint8_t>(v >> 8),
                          static_cast<zip_uint8_t>(v >> 16), static_cast<zip_uint8_t>(v >> 24)};
  zip_file_extra_field_set(za, index, 0x5455, ZIP_EXTRA_FIELD_NEW, field, sizeof field, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
}

// True when the file on disk is newer than the member of the same name.
bool NewerThanMember(zip_t* za, zip_uint64_t index, std::time_t fileTime) {
  zip_stat_t st;
  if (zip_stat_index(za, index, 0, &st) != 0) return true;
  bool exact = false;
  std::time_t memberTime = MemberTime(za, index, st, &exact);
  // A DOS time has two-second steps.
  if (!exact) fileTime -= fileTime % 2;
  return fileTime > memberTime;
}

// Cancels libzip's writing after Ctrl-C.
int CancelOnInterrupt(zip_t*, void*) { return Interrupted.load() ? 1 : 0; }

// Opens the archive for changing; an archive that does not exist yet is
// created when create is set. Prints the reason and returns null on failure.
zip_t* OpenForChange(const std::string& host, const std::string& label, bool create, int* exitCode) {
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    Complain(DisplayName(label) + " is not a file");
    *exitCode = ExitDamaged;
    return nullptr;
  }
  if (!exists && !create) {
    Complain(DisplayName(label) + " not found");
    *exitCode = ExitDamaged;
    return nullptr;
  }
  if (!exists) {
    std::size_t slash = host.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    if (!IsDirectory(dir)) {
      Complain("cannot create " + DisplayName(label) + ": the directory does not exist");
      *exitCode = ExitDiskFull;
      return nullptr;
    }
  }
  int err = 0;
  zip_t* za = zip_open(host.c_str(), exists ? 0 : ZIP_CREATE, &err);
  if (!za) {
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
      Complain(DisplayName(label) + " is not a ZIP archive (or it is damaged) - not changed");
    else
      Complain("cannot open " + DisplayName(label) + ": " + ZipErrorText(err, errno));
    *exitCode = ExitDamaged;
    return nullptr;
  }
  return za;
}

// Finishes writing; prints why on failure. The old archive stays intact
// when this fails.
bool CloseArchive(zip_t* za, const std::string& label, const std::string& pipelineError) {
  zip_register_cancel_callback_with_state(za, CancelOnInterrupt, nullptr, nullptr);
  if (zip_close(za) == 0) return true;
  if (OutputIsTerminal()) OutText("\n");
  if (Interrupted.load()) {
    Complain("interrupted - " + DisplayName(label) + " not changed");
  } else {
    std::string why = pipelineError.empty() ? ZipErrorText(zip_get_error(za)) : pipelineError;
    Complain("cannot write " + DisplayName(label) + ": " + why + " - archive not changed");
  }
  zip_discard(za);
  return false;
}

// -v: the member listing.
int ViewArchive(const std::string& host, const std::string& label) {
  int err = 0;
  zip_t* za = zip_open(host.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN)
      Complain(DisplayName(label) + " not found");
    else if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
      Complain(DisplayName(label) + " is not a ZIP archive, or it is truncated or damaged");
    else
      Complain("cannot open " + DisplayName(label) + ": " + ZipErrorText(err, errno));
    return ExitDamaged;
  }
  WriteListing(za, label, {});
  zip_discard(za);
  return ExitOk;
}

// -d: deletes the named members.
int DeleteMembers(const std::string& host, const std::string& label, const std::vector<std::string>& names) {
  int code = ExitOk;
  zip_t* za = OpenForChange(host, label, false, &code);
  if (!za) return code;
  std::vector<std::string> unmatched, ambiguous;
  std::vector<bool> chosen = SelectMembers(za, names, &unmatched, &ambiguous);
  for (const std::string& u : unmatched) Complain("no member matches " + DisplayName(DecodeName(u)));
  for (const std::string& a : ambiguous)
    Complain(DisplayName(DecodeName(a)) + " names several members - none deleted for it");
  int deleted = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i]) continue;
    OutLine("Deleting: " + DisplayName(MemberName(za, i)));
    zip_delete(za, i);
    ++deleted;
  }
  if (deleted == 0) {
    zip_discard(za);
    Complain("nothing to delete - " + DisplayName(label) + " not changed");
    return ExitUsage;
  }
  bool emptied = static_cast<std::size_t>(deleted) == chosen.size();
  if (!CloseArchive(za, label, "")) return Interrupted.load() ? ExitInterrupted : ExitDiskFull;
  if (emptied) OutLine("No members left: " + DisplayName(label) + " removed");
  return (unmatched.empty() && ambiguous.empty()) ? ExitOk : ExitWarning;
}

// Removes the originals of the members written (-m), each only when it is
// still the file that was read.
bool RemoveOriginals(const std::vector<AddItem>& items) {
  bool ok = true;
  for (const AddItem& item : items) {
    if (!item.written) continue;
    struct stat st;
    if (stat(item.hostPath.c_str(), &st) != 0) continue;
    if (st.st_dev != item.dev || st.st_ino != item.ino || static_cast<std::uint64_t>(st.st_size) != item.size ||
        st.st_mtime != item.mtime) {
      Complain(DisplayName(item.name) + " changed while it was zipped - not removed");
      ok = false;
      continue;
    }
    if (unlink(item.hostPath.c_str()) != 0) {
      Complain("cannot remove " + DisplayName(item.name) + ": " + std::strerror(errno));
      ok = false;
    }
  }
  return ok;
}

// Adds (or moves) the named files into the archive.
int AddFiles(const std::string& host, const std::string& label, const std::vector<std::string>& names, Level level,
             bool comment, bool move) {
  Collector c;
  struct stat ast;
  if (stat(host.c_str(), &ast) == 0) {
    c.archiveExists = true;
    c.archiveDev = ast.st_dev;
    c.archiveIno = ast.st_ino;
  }
  std::vector<std::string> unmatched;
  for (const std::string& n : names) {
    if (Interrupted.load()) return ExitInterrupted;
    if (!CollectName(c, n)) unmatched.push_back(n);
  }
  for (const std::string& u : unmatched) Complain("no file matches " + DisplayName(DecodeName(u)));
  if (c.items.empty() && c.emptyDirs.empty() && (!comment || !c.archiveExists)) {
    Complain("nothing to do - " + DisplayName(label) + (c.archiveExists ? " not changed" : " not created"));
    return ExitUsage;
  }
  int code = ExitOk;
  zip_t* za = OpenForChange(host, label, true, &code);
  if (!za) return code;

  std::string typed;
  bool haveComment = comment && AskComment(za, &typed);

  // Members that are already there and not older than the file stay.
  std::vector<AddItem> items;
  for (AddItem& item : c.items) {
    zip_int64_t old = zip_name_locate(za, item.name.c_str(), 0);
    if (old >= 0) {
      if (!NewerThanMember(za, static_cast<zip_uint64_t>(old), item.mtime)) {
        OutLine(" Keeping: " + DisplayName(item.name) + " (the archive's copy is not older)");
        continue;
      }
      item.replacing = true;
      zip_delete(za, static_cast<zip_uint64_t>(old));
    }
    items.push_back(item);
  }
  if (items.empty() && c.emptyDirs.empty() && !haveComment) {
    zip_discard(za);
    OutLine("Nothing to update in " + DisplayName(label));
    return unmatched.empty() ? ExitOk : ExitWarning;
  }
  OutLine(std::string(c.archiveExists ? "Updating ZIP: " : "Creating ZIP: ") + DisplayName(label));

  auto pipeline = StartPipeline(za, items, level);
  for (std::size_t i = 0; i < items.size(); ++i) {
    zip_source_t* src = PipelineSource(*pipeline, i);
    zip_flags_t enc = DecodeName(items[i].name) == items[i].name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
    zip_int64_t idx = src ? zip_file_add(za, items[i].name.c_str(), src, enc) : -1;
    if (idx < 0) {
      Complain("cannot add " + DisplayName(items[i].name) + ": " + ZipErrorText(zip_get_error(za)));
      if (src) zip_source_free(src);
      zip_discard(za);
      return ExitDiskFull;
    }
    zip_uint64_t index = static_cast<zip_uint64_t>(idx);
    SetPipelineIndex(*pipeline, i, index);
    zip_uint32_t attr = (static_cast<zip_uint32_t>(items[i].mode & 0xFFFF) << 16) |
                        ((items[i].mode & S_IWUSR) ? 0u : 1u) | 0x20u;
    zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, attr);
    SetExactTime(za, index, items[i].mtime);
  }
  for (const std::string& d : c.emptyDirs) {
    if (zip_name_locate(za, d.c_str(), 0) >= 0) continue;
    zip_int64_t idx = zip_dir_add(za, d.c_str(), ZIP_FL_ENC_UTF_8);
    if (idx >= 0) OutLine("  Adding: " + DisplayName(d));
  }
  if (haveComment) zip_set_archive_comment(za, typed.data(), static_cast<zip_uint16_t>(typed.size()));

  bool closed = CloseArchive(za, label, PipelineError(*pipeline));
  if (PipelineWarned(*pipeline)) code = ExitWarning;
  pipeline.reset();
  if (!closed) return Interrupted.load() ? ExitInterrupted : ExitDiskFull;
  if (move && !Interrupted.load() && !RemoveOriginals(items)) code = ExitWarning;
  if (!unmatched.empty()) code = ExitWarning;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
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
    return ExitDamaged;
  }
  if (flags & SwitchView) return ViewArchive(host, label);
  if ((flags & SwitchDelete) && (flags & SwitchMove)) {
    Complain("-d and -m cannot be combined");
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
  return AddFiles(host, label, names, level, (flags & SwitchComment) != 0, (flags & SwitchMove) != 0);
}
