// The data path of PKZIP.EXE. Every member is cut into work of one block
// (1 MiB) at most, compressed on worker threads, one piece a thread, ahead
// of the archive writer:
//
// - a member of one block or less is read whole and deflated by libdeflate
//   (stored when deflating would not shrink it);
// - a larger member is cut into blocks that are deflated by libdeflate
//   (levels 1, 8 and 10 for -es, none and -ex, no larger than zlib's 1, 6
//   and 9 were) apart, each on its own (libdeflate has no preset
//   dictionary), and
//   joined into one deflate stream: every block but the last has no final
//   block and ends on a byte boundary (tools/archive/deflate_part.h), the
//   last finishes the stream; a block that does not shrink goes in as
//   stored deflate blocks. Its CRC-32 is combined from the blocks' CRCs.
//
// Work is held within a fixed budget (room for four blocks per thread and
// two more), and a piece is made only when it fits, so memory does not
// depend on the input: the pieces of the members are made in member order
// and handed to the writer in that order, which writes each out and lets
// it go. The overall progress of the run is shown beside the member lines
// (tools/archive/progress.h).
//
// BKD_PKZIP_BLOCK=N (for tests) sets the block size to N bytes and sends
// every member, even an empty one, through blocks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

enum class Level { Fast, Normal, Maximum };

// One file to be written into the archive. Its texts are held by the list,
// its host path as the directory's (shared by the files in it) and the
// last part (most often the member name's own).
struct AddItem {
  std::string_view Name() const { return {name_, nameLen_}; }     // member name, UTF-8
  std::string_view Shown() const { return {shown_, shownLen_}; }  // as named, for messages
  std::string HostPath() const;
  // The host path's directory (with its last '/', or empty) and last part.
  std::string_view Dir() const { return {dir_, dirLen_}; }
  std::string_view Leaf() const { return {leaf_, leafLen_}; }
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  bool replacing = false;
  // Set once the member is written.
  bool written = false;

 private:
  friend class ItemList;
  const char* name_ = nullptr;
  const char* shown_ = nullptr;
  const char* dir_ = nullptr;
  const char* leaf_ = nullptr;
  std::uint16_t nameLen_ = 0, shownLen_ = 0, dirLen_ = 0, leafLen_ = 0;
};

// The files to be written, their texts kept in chunks beside them: a few
// bytes a file beyond its names, and no copy of the whole as it grows.
// Items that are written can be let go, their texts with them.
class ItemList {
 public:
  // A new item (its texts copied; a host path or name too long for a
  // member is cut, and then fails to be read).
  AddItem& Add(std::string_view hostPath, std::string_view name, std::string_view shown);
  std::size_t size() const { return base_ + items_.size(); }
  bool empty() const { return size() == 0; }
  AddItem& operator[](std::size_t i) { return items_[i - base_]; }
  const AddItem& operator[](std::size_t i) const { return items_[i - base_]; }
  // Lets the items before k go; they must not be asked for again.
  void Forget(std::size_t k);
  // Keeps only the items order names, in that order.
  void Reorder(const std::vector<std::size_t>& order);

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t lastItem = 0;  // the last item whose texts it holds
  };
  std::string_view Keep(std::string_view text);
  std::deque<AddItem> items_;
  std::size_t base_ = 0;  // items let go
  std::deque<Chunk> chunks_;
  std::size_t used_ = 0;
  std::string_view lastDir_;       // the directory of the last item added
  Chunk* lastDirChunk_ = nullptr;  // the chunk that holds it
};

// A compressed piece of a member, handed out in member order.
struct Piece {
  std::size_t item = 0;
  bool whole = true;  // the member whole, else one block of it
  bool last = true;   // the member's last piece
  bool failed = false;
  std::string failure;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool stored = false;  // whole: the member is stored; block: stored blocks
  std::uint32_t crc = 0;
  std::uint64_t rawSize = 0;  // raw bytes it covers
  bool grew = false;          // the file was longer than listed
};

class Pipeline;
using PipelinePtr = std::unique_ptr<Pipeline, void (*)(Pipeline*)>;

// Starts compressing the items, in order. The items
// must stay in place until the pipeline is gone; unless kept, each is let
// go once its member is done.
PipelinePtr StartPipeline(ItemList& items, Level level, bool keepItems);
// The next piece in member order, once it is made; null at the end or
// after Ctrl-C. It stays valid until it is released.
const Piece* NextPiece(Pipeline& p);
void ReleasePiece(Pipeline& p);
// The member lines and the progress: a member begun (in blocks), bytes
// written, a member done (its line; a warning when it grew).
void ShowMemberStarted(Pipeline& p, std::size_t item, std::uint64_t done);
void ShowBytesDone(Pipeline& p, std::uint64_t bytes);
void ShowMemberDone(Pipeline& p, std::size_t item, bool stored, std::uint64_t raw,
                    std::uint64_t comp, bool grew);
// Ends the progress display (before a final message).
void EndProgress(Pipeline& p);
// True when a member was written with a warning (a file that grew while it
// was read keeps the size it had when it was listed).
bool PipelineWarned(Pipeline& p);

}  // namespace archive
