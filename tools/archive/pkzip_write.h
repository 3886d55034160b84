// PKZIP.EXE's writing of an archive, member after member: the old members
// that stay, copied as they are, a replaced one's place taken by its new
// data; the new ones as the pipeline hands them over, each written out at
// once; the empty directories; the central
// directory. Nothing is held but the pieces in flight and the central
// directory, so memory does not grow with the members beyond their
// records.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tools/archive/pkzip_archive.h"
#include "tools/archive/pkzip_output.h"
#include "tools/archive/pkzip_pipeline.h"

namespace archive {

// An empty directory to be stored, with its own mode and time.
struct DirItem {
  std::string name;  // member name, ending in '/'
  mode_t mode = 0;
  std::time_t mtime = 0;
};

// What the new archive holds.
struct ArchivePlan {
  const OldDirectory* old = nullptr;
  // Old members replaced: each one's place goes to the next item, the
  // items replacing members coming first, in the archive's order.
  std::vector<bool> dropped;
  ItemList* items = nullptr;
  bool keepItems = false;  // the items are needed after writing (-m)
  Level level = Level::Normal;
  std::vector<DirItem> dirs;
  std::string comment;
};

// How writing ended.
struct WriteResult {
  bool ok = false;
  bool damaged = false;  // an old member could not be copied
  bool warned = false;   // a member was written with a warning
  std::string why;       // the reason of a failure
};

// Writes the new archive and names it. On failure nothing of it is left
// and the old archive is as it was.
WriteResult WriteArchive(ArchiveFile& file, const ArchivePlan& plan);

// The external attributes of a member from its host mode: the Unix mode
// above, the DOS read-only and archive (or directory) bits below.
std::uint32_t MemberAttributes(mode_t mode);

}  // namespace archive
