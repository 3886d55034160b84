// The directory tree scan: the directories of the current drive, three
// levels deep, in tree order (each directory followed by its own
// subdirectories before its next sibling). Only names without an extension
// whose attribute is exactly Directory and that can be entered are taken.
// Writes nothing on screen.
#include "dos/dos.h"
#include "state/shared_state.h"
#include "tree/tree.h"

TreeScanCounters TreeScan;

namespace {

constexpr const char* DirectoryPattern = "*.";

// The working lists: first-level names from FileTags slot 2 on, slot 1 holds
// a single blank.
constexpr int FirstLevelSlot = 2;

// True for the "." and ".." entries, wherever the listing returns them.
bool IsDotEntry(const SearchRec& rec) {
  return rec.Name == "." || rec.Name == "..";
}

// True for an entry that is a plain directory: no other attribute bit set.
bool IsPlainDirectory(const SearchRec& rec) {
  return rec.Attr == AttrDirectory;
}

// Starts a listing of the current directory; false when it holds nothing or
// cannot be listed.
bool ListFirst(SearchRec& rec) {
  ++TreeScan.DirectoriesListed;
  SearchFirst(DirectoryPattern, AttrDirectory, rec);
  return DosStatus == 0;
}

// Moves on to the next entry of a listing; false at its end.
bool ListNext(SearchRec& rec) {
  SearchNext(rec);
  return DosStatus == 0;
}

// Changes into a directory just listed; false (nothing changed) when the
// host refuses, for instance a directory without search permission. Such a
// directory is left out: choosing it could only fail.
template <std::size_t C>
bool EnterDirectory(const Text<C>& path) {
  SetIoChecking(false);
  ChangeDir(path);
  int error = IoResult();
  SetIoChecking(true);
  return error == 0;
}

// True while the list has room for one more directory.
bool ListHasRoom() {
  return SharedState.DirCount - 1 < MaxTreeDirectories;
}

// Appends a first- or second-level directory at DirCount.
template <std::size_t C>
void AppendDirectory(const Text<C>& path) {
  SharedState.DirPaths[SharedState.DirCount] = path;
  ++SharedState.DirCount;
}

// Step 3 of the first phase: the root's directories into FileTags.
int CollectFirstLevelNames() {
  SharedState.FileTags[1] = " ";
  int count = 0;
  SearchRec rec;
  for (bool found = ListFirst(rec); found; found = ListNext(rec)) {
    if (IsDotEntry(rec) || !IsPlainDirectory(rec)) continue;
    if (count == MaxTreeDirectories) {
      TreeScan.ListCut = true;
      SearchEnd(rec);
      break;
    }
    SharedState.FileTags[FirstLevelSlot + count] = rec.Name;
    ++count;
  }
  return count;
}

// Step 4 of the first phase for one first-level directory: the directory
// itself, then its second-level directories, in listing order.
void CollectSecondLevel(const HostName& name) {
  if (!EnterDirectory(name)) return;
  AppendDirectory(name);
  SearchRec rec;
  for (bool found = ListFirst(rec); found; found = ListNext(rec)) {
    if (IsDotEntry(rec) || !IsPlainDirectory(rec) || rec.Size != 0) continue;
    if (!ListHasRoom()) {
      TreeScan.ListCut = true;
      SearchEnd(rec);
      break;
    }
    TreePath path = name;
    path.Append("\\").Append(rec.Name);
    AppendDirectory(path);
    ++TreeScan.SecondLevelCount;
    SharedState.FileNames[TreeScan.SecondLevelCount] = path;
  }
  ChangeDir("..");
}

// Slot of path among DirPaths 1 to N; 0 when it is not there (pushed out of
// a full list).
int FindDirectory(const TreePath& path) {
  for (int slot = 1; slot <= TreeScan.Length; ++slot)
    if (SharedState.DirPaths[slot] == path) return slot;
  return 0;
}

// Takes the entry at slot out of DirPaths 1 to N, moving the later entries
// one slot down.
void RemoveDirectory(int slot) {
  for (int k = slot; k < TreeScan.Length; ++k)
    SharedState.DirPaths[k] = SharedState.DirPaths[k + 1];
  SharedState.DirPaths[TreeScan.Length] = "";
  --TreeScan.Length;
}

// True when a directory of the current one can be entered; the scan stays
// where it was. Third-level directories are only entered, never listed.
bool CanEnter(const HostName& name) {
  if (!EnterDirectory(name)) return false;
  ChangeDir("..");
  return true;
}

// Inserts path at slot, moving the later entries one slot up. A full list
// loses its last entry, which comes after every entry before it in tree
// order; so the list always holds the first directories of the whole tree.
// False when the slot lies beyond a full list.
bool InsertDirectory(int slot, const TreePath& path) {
  int last = TreeScan.Length;
  if (last == MaxTreeDirectories) {
    TreeScan.ListCut = true;
    if (slot > last) return false;
    --last;
  } else {
    ++TreeScan.Length;
  }
  for (int k = last; k >= slot; --k) SharedState.DirPaths[k + 1] = SharedState.DirPaths[k];
  SharedState.DirPaths[slot] = path;
  return true;
}

// The second phase for one second-level path: its subdirectories go in
// directly after it, up to the first entry that is not a plain directory.
void CollectThirdLevel(const TreePath& parent) {
  int slot = FindDirectory(parent);
  if (slot == 0) return;
  TreePath absolute = "\\";
  absolute.Append(parent);
  if (!EnterDirectory(absolute)) {
    RemoveDirectory(slot);  // choosing it could only fail
    return;
  }
  SearchRec rec;
  for (bool found = ListFirst(rec); found; found = ListNext(rec)) {
    if (IsDotEntry(rec)) continue;
    if (!IsPlainDirectory(rec)) {
      SearchEnd(rec);
      break;
    }
    if (!CanEnter(rec.Name)) continue;
    TreePath path = parent;
    path.Append("\\").Append(rec.Name);
    if (!InsertDirectory(slot + 1, path)) {
      SearchEnd(rec);
      break;
    }
    ++slot;
  }
  ChangeDir("..");
}

}  // namespace

// Puts the scan's own counters back to their start values (start screen).
void ResetScanCounters() {
  TreeScan = TreeScanCounters();
}

// Collects the directories of the current drive, three levels deep.
void ScanDirectoryTree() {
  TreeScan.Length = 0;
  TreeScan.SecondLevelCount = 0;
  TreeScan.ListCut = false;
  TreeScan.DirectoriesListed = 0;

  HostPath root = "\\";
  root.Append(SharedState.WorkDir);
  ChangeDir(root);
  int firstCount = CollectFirstLevelNames();
  for (int i = 0; i < firstCount; ++i) {
    if (!ListHasRoom()) {
      TreeScan.ListCut = true;
      break;
    }
    CollectSecondLevel(SharedState.FileTags[FirstLevelSlot + i]);
  }
  TreeScan.Length = static_cast<std::int16_t>(SharedState.DirCount - 1);

  for (int i = 1; i <= TreeScan.SecondLevelCount; ++i) CollectThirdLevel(SharedState.FileNames[i]);
}
