// The data path of PKZIP.EXE: members up to SmallMemberLimit are read whole
// and deflated by libdeflate on worker threads, one member a thread, ahead
// of libzip and within a memory budget; libzip receives them as already
// compressed data (or stored, when deflating would not shrink them). Larger
// members stream through zlib while libzip writes them, so memory does not
// grow with their size.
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

// Members above this size are streamed instead of read whole.
constexpr std::uint64_t SmallMemberLimit = 64ULL << 20;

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

// Starts compressing the items that are read whole (in order, ahead of the
// writer). The items must stay in place until the pipeline is gone.
std::unique_ptr<Pipeline, void (*)(Pipeline*)> StartPipeline(zip_t* za, std::vector<AddItem>& items, Level level);
// The libzip source that delivers item i; index is its entry in the archive.
zip_source_t* PipelineSource(Pipeline& p, std::size_t i);
void SetPipelineIndex(Pipeline& p, std::size_t i, zip_uint64_t index);
// The first error of a member that could not be read, if any.
std::string PipelineError(Pipeline& p);

}  // namespace archive
