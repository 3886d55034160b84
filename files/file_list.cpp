// The file list of the File Function screen: the ordinary files of WorkDir,
// in the order the directory service gives them, at most MaxFiles of them.
#include "dos/dos.h"
#include "files/files.h"
#include "state/shared_state.h"

bool FileListCut = false;

namespace {

// The size a listed file is stored and totalled with: never negative, and
// capped so that no total can overflow.
std::int64_t ListedSize(std::int64_t size) {
  if (size < 0) size = size == INT64_MIN ? INT64_MAX : -size;
  return size > LargestCountedSize ? LargestCountedSize : size;
}

}  // namespace

// Fills the list from WorkDir and clears the totals.
void LoadFileList() {
  SharedState.SelectedCount = 0;
  SharedState.SelectedBytes = 0;
  SharedState.EstimatedSize = 0;
  SharedState.ScreenRebuilt = 0;
  ChangeDir(SharedState.WorkDir);

  FileListCut = false;
  int count = 0;
  SearchRec rec;
  SearchFirst("*.*", AttrArchive, rec);
  for (; DosStatus == 0; SearchNext(rec)) {
    if ((rec.Attr & (AttrDirectory | AttrVolume)) != 0) continue;  // never expected with this mask
    if (count == MaxFiles) {
      FileListCut = true;
      SearchEnd(rec);
      break;
    }
    ++count;
    SharedState.FileNames[count] = rec.Name;
    SharedState.FileSizes[count] = ListedSize(rec.Size);
    SharedState.FileTags[count] = "";
  }
  SharedState.FileCount = static_cast<std::int16_t>(count + 1);
}
