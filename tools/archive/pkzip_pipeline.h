// The data path of PKZIP.EXE. Every member is cut into work of one block
// (1 MiB) at most, compressed on worker threads, one piece a thread, ahead
// of libzip's writer:
//
// - a member of one block or less is read whole and deflated by libdeflate
//   (stored when deflating would not shrink it);
// - a larger member is cut into blocks that are deflated by zlib apart, each
//   primed with the 32 KiB before it, and joined into one deflate stream:
//   every block but the last ends with a sync flush (byte-aligned), the last
//   finishes the stream; a block that does not shrink goes in as stored
//   deflate blocks. Its CRC-32 is combined from the blocks' CRCs.
//
// Work is held in a fixed number of buffers (two per thread and two more),
// reused in member order, so memory does not depend on the input. libzip
// receives the finished deflate data as it is. The overall progress of the
// run is shown beside the member lines (tools/archive/progress.h).
//
// BKD_PKZIP_BLOCK=N (for tests) sets the block size to N bytes and sends
// every member, even an empty one, through blocks.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace archive {

enum class Level { Fast, Normal, Maximum };

// One file to be written into the archive.
struct AddItem {
  std::string hostPath;
  std::string name;  // member name, UTF-8
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool replacing = false;
  // Set while libzip writes the archive.
  bool written = false;
  std::uint64_t storedSize = 0;
};

class Pipeline;

// Starts compressing the items (in order, ahead of the writer). The items
// must stay in place until the pipeline is gone.
std::unique_ptr<Pipeline, void (*)(Pipeline*)> StartPipeline(zip_t* za, std::vector<AddItem>& items,
                                                             Level level);
// The libzip source that delivers item i; index is its entry in the archive.
zip_source_t* PipelineSource(Pipeline& p, std::size_t i);
void SetPipelineIndex(Pipeline& p, std::size_t i, zip_uint64_t index);
// The first error of a member that could not be read, if any.
std::string PipelineError(Pipeline& p);
// True when a member was written with a warning (a file that grew while it
// was read keeps the size it had when it was listed).
bool PipelineWarned(Pipeline& p);

}  // namespace archive
