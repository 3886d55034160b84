// Helpers of the bad-input scenarios: bkd started under a small sh wrapper
// that records the terminal's modes before and after it, archives built and
// read with libzip, whole trees read back for "nothing lost or changed"
// checks, and tmpfs mounts in a mount namespace of the test's own, so that
// no mount outlives the test however it ends.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace hostile {

namespace fs = std::filesystem;
using harness::Key;
using job_scenario::Session;

// Every file and directory below root, relative path to content ("<dir>"
// for a directory), symbolic links not followed.
inline std::map<std::string, std::string> ReadTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      tree[rel] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[rel] =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// Paths below root whose last part is exactly name.
inline std::vector<std::string> FindNamed(const std::string& root, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string() == name) found.push_back(it->path().string());
  return found;
}

// Writes an archive of (name, content) members with libzip, names flagged as
// UTF-8, so that any name at all can be stored; password encrypts them all.
inline void WriteZip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& members,
                     const char* password = nullptr) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << path;
  for (const auto& [name, content] : members) {
    void* copy = std::malloc(content.size() + 1);
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(za, copy, content.size(), 1);
    zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << name << ": " << zip_strerror(za);
    if (password) {
      ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                        password),
                0)
          << zip_strerror(za);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << path;
}

// Member names of an archive, as stored (UTF-8), in archive order; empty
// when it cannot be opened.
inline std::vector<std::string> ZipNames(const std::string& path) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return names;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    names.push_back(zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
  zip_discard(za);
  return names;
}

// The content of one member of an archive ("<none>" when it cannot be read).
inline std::string ZipMember(const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return "<none>";
  std::string out = "<none>";
  zip_file_t* f = zip_fopen(za, name.c_str(), 0);
  if (f) {
    out.clear();
    char buf[4096];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(got));
    zip_fclose(f);
  }
  zip_discard(za);
  return out;
}

// Moves the test process, and so every program it starts, into a mount
// namespace of its own: a mount made afterwards vanishes with the process
// even when a test is killed. False (and the reason) when not permitted.
inline bool PrivateMounts(std::string* why) {
  static int state = 0;  // 0 not tried, 1 done, -1 refused
  static std::string reason;
  if (state == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      reason = std::string("unshare: ") + std::strerror(errno);
      state = -1;
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason = std::string("make-rprivate: ") + std::strerror(errno);
      state = -1;
    } else {
      state = 1;
    }
  }
  if (why) *why = reason;
  return state == 1;
}

// A tmpfs of the given size mounted on a directory for the life of the
// object; declare it after the TempDrive that holds the directory, so that
// it is unmounted before the drive is removed.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir_);
    if (!PrivateMounts(&error_)) return;
    std::string options = "size=" + size + ",mode=0755";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  // Remounts the file system read-only.
  bool MakeReadOnly() {
    if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      error_ = std::string("remount ro: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  std::string dir_;
  std::string error_;
  bool mounted_ = false;
};

// Starts bkd of the session under sh, which records the terminal's modes
// (stty -g) into the scratch directory before bkd starts and after it ends,
// and exits with bkd's exit code.
inline void StartWrapped(Session& s, const std::vector<std::string>& extraEnv = {}) {
  std::string before = s.scratch.Path() + "/stty.before";
  std::string after = s.scratch.Path() + "/stty.after";
  std::string script =
      "stty -g >'" + before + "'; ./bkd; code=$?; stty -g >'" + after + "'; exit $code";
  std::vector<std::string> env = {s.drive.DrivesEnv('C'), "RECORD_TOOL_LOG=" + s.LogPath()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  s.term.Start("/bin/sh", {"-c", script}, env, s.HomeHost());
}

// After a wrapped bkd has ended: the terminal's modes are as they were.
inline ::testing::AssertionResult TerminalRestored(const Session& s) {
  std::string before = s.scratch.ReadFile("stty.before");
  std::string after =
      s.scratch.Exists("stty.after") ? s.scratch.ReadFile("stty.after") : "<missing>";
  if (!before.empty() && before == after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "terminal modes before: " << before << " after: " << after;
}

// True while the ZIP or UNZIP option menu stands on the screen.
inline bool MenuOpen(const Session& s) {
  const std::string zip = "\xB3         ZIP Option Menu", unzip = "\xB3        UNZIP Option Menu";
  return s.term.Text(40, 5, static_cast<int>(zip.size())) == zip ||
         s.term.Text(40, 5, static_cast<int>(unzip.size())) == unzip;
}

// Leaves bkd from the file screen or a menu with Esc and Y; true when it
// ended with exit code 0.
inline bool LeaveProgram(Session& s) {
  if (MenuOpen(s)) s.LeaveMenu(Key::Esc);
  s.term.Press(Key::Esc);
  if (!s.term.WaitForAnywhere("Exit Brackenday ??  Y or N")) return false;
  s.term.Type("Y");
  return s.term.WaitExit(20000) == 0;
}

// The name shown by file list entry e of the first page, without its
// leading blanks.
inline std::string ShownEntry(const Session& s, int entry) {
  std::string name = s.term.Text(5, Session::EntryRow(entry), 15);
  std::size_t first = name.find_first_not_of(' ');
  return first == std::string::npos ? "" : name.substr(first);
}

// The names the first page of the file list shows, top to bottom.
inline std::vector<std::string> ShownEntries(const Session& s) {
  std::vector<std::string> names;
  for (int e = 1; e <= 15; ++e) {
    std::string n = ShownEntry(s, e);
    if (n.empty()) break;
    names.push_back(n);
  }
  return names;
}

// What the file list shows for a DOS name: whole when it fits 15 columns,
// else its first 14 characters and a '~'.
inline std::string ShownFor(const std::string& dosName) {
  return dosName.size() <= 15 ? dosName : dosName.substr(0, 14) + "~";
}

// From the file screen: B, Enter, the target typed (empty for the default)
// and the job to its completion message, acknowledged; back in the menu.
inline void RunZipJob(Session& s, const std::string& target) {
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [")) << s.term.Dump();
  s.term.Type(target);
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
}

}  // namespace hostile
