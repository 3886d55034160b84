// The archive written member after member.
#include "tools/archive/pkzip_write.h"

#include <sys/stat.h>
#include <zlib.h>

#include "tools/archive/archive_common.h"

namespace archive {

namespace {

// A member in blocks whose size could need Zip64 sizes gets them in its
// local header before its data are known (deflate can grow data by 5
// bytes in 16 KiB).
constexpr std::uint64_t Zip64LocalFrom = 4293656963u;

std::string WriteError(const ArchiveFile& f) {
  return ZipErrorText(f.ZipError(), f.SystemError());
}

// The new member of item, at the end of the archive.
NewEntry EntryOf(const AddItem& item, std::uint64_t offset) {
  NewEntry e;
  e.name = item.Name();
  e.mtime = item.mtime;
  e.attributes = MemberAttributes(item.mode);
  e.offset = offset;
  return e;
}

// Writes a whole member: its header and its data.
bool WriteWhole(ArchiveFile& f, CentralDirectory& cd, const AddItem& item, const Piece& p) {
  NewEntry e = EntryOf(item, f.Tell());
  e.deflated = !p.stored;
  e.crc = p.crc;
  e.size = p.rawSize;
  e.compSize = p.size;
  std::string h = LocalHeader(e);
  if (!f.Write(h.data(), h.size()) || (p.size > 0 && !f.Write(p.data, p.size))) return false;
  cd.Add(e);
  return true;
}

// A member in blocks while it is written.
struct Blocks {
  bool open = false;
  NewEntry entry;
  bool grew = false;
};

// Writes one block of a member; its header goes first, and is mended
// once the last block is written.
bool WriteBlock(ArchiveFile& f, const AddItem& item, const Piece& p, Blocks* b) {
  if (!b->open) {
    *b = Blocks();
    b->open = true;
    b->entry = EntryOf(item, f.Tell());
    b->entry.deflated = true;
    b->entry.zip64Local = item.size > Zip64LocalFrom;
    b->entry.size = item.size;
    std::string h = LocalHeader(b->entry);
    if (!f.Write(h.data(), h.size())) return false;
  }
  if (!f.Write(p.data, p.size)) return false;
  b->entry.crc = static_cast<std::uint32_t>(
      crc32_combine64(b->entry.crc, p.crc, static_cast<z_off64_t>(p.rawSize)));
  b->entry.compSize += p.size;
  b->grew = b->grew || p.grew;
  return true;
}

// Ends a member in blocks: its header mended, its central record.
bool EndBlocks(ArchiveFile& f, CentralDirectory& cd, Blocks* b) {
  b->open = false;
  std::string h = LocalHeader(b->entry);
  if (!f.Patch(b->entry.offset, h.data(), h.size())) return false;
  cd.Add(b->entry);
  return true;
}

enum class Next { Written, End, Failed };

// Writes the next member the pipeline hands over, piece by piece, each let
// go once it is written.
Next WriteNextMember(ArchiveFile& f, CentralDirectory& cd, ItemList& items, Pipeline& pl,
                     WriteResult* r) {
  Blocks b;
  std::uint64_t memberDone = 0;
  while (const Piece* p = NextPiece(pl)) {
    AddItem& item = items[p->item];
    if (p->failed) {
      r->why = "cannot read " + DisplayName(std::string(item.Name())) + ": " + p->failure;
      return Next::Failed;
    }
    const Piece done = *p;
    if (!done.whole && !b.open) ShowMemberStarted(pl, done.item, 0);
    if (done.whole ? !WriteWhole(f, cd, item, done) : !WriteBlock(f, item, done, &b))
      return Next::Failed;
    ReleasePiece(pl);
    ShowBytesDone(pl, done.rawSize);
    if (done.whole) {
      ShowMemberDone(pl, done.item, done.stored, done.rawSize, done.size, done.grew);
      return Next::Written;
    }
    memberDone += done.rawSize;
    if (!done.last) {
      ShowMemberStarted(pl, done.item, memberDone);
      continue;
    }
    if (!EndBlocks(f, cd, &b)) return Next::Failed;
    ShowMemberDone(pl, done.item, false, b.entry.size, b.entry.compSize, b.grew);
    return Next::Written;
  }
  return Interrupted.load() ? Next::Failed : Next::End;
}

// The old members in their order, each replaced one's place taken by the
// next new member; then the new members.
bool WriteMembers(ArchiveFile& f, CentralDirectory& cd, const ArchivePlan& plan, Pipeline& pl,
                  WriteResult* r) {
  std::size_t old = plan.old ? plan.old->Count() : 0;
  for (std::size_t i = 0; i < old; ++i) {
    if (Interrupted.load()) return false;
    if (plan.dropped[i]) {
      if (WriteNextMember(f, cd, *plan.items, pl, r) != Next::Written) return false;
      continue;
    }
    std::string why;
    if (!plan.old->Copy(i, f.OldFd(), f, cd, &why)) {
      r->damaged = !why.empty();
      if (!why.empty()) r->why = DisplayName(plan.old->Name(i)) + ": " + why;
      return false;
    }
  }
  for (;;) {
    Next n = WriteNextMember(f, cd, *plan.items, pl, r);
    if (n == Next::End) return true;
    if (n == Next::Failed) return false;
  }
}

}  // namespace

std::uint32_t MemberAttributes(mode_t mode) {
  std::uint32_t dosBits = S_ISDIR(mode) ? 0x10u : 0x20u;
  if (!(mode & S_IWUSR)) dosBits |= 1u;
  return (static_cast<std::uint32_t>(mode & 0xFFFF) << 16) | dosBits;
}

WriteResult WriteArchive(ArchiveFile& f, const ArchivePlan& plan) {
  WriteResult r;
  if (plan.old) f.KeepStub(plan.old->Stub());
  if (!f.Begin()) {
    r.why = WriteError(f);
    return r;
  }
  CentralDirectory cd;
  {
    PipelinePtr pl = StartPipeline(*plan.items, plan.level, plan.keepItems);
    if (!WriteMembers(f, cd, plan, *pl, &r)) {
      if (r.why.empty() && !Interrupted.load()) r.why = WriteError(f);
      EndProgress(*pl);
      return r;
    }
    r.warned = PipelineWarned(*pl);
  }
  for (const DirItem& d : plan.dirs) {
    NewEntry e;
    e.name = d.name;
    e.mtime = d.mtime;
    e.attributes = MemberAttributes(d.mode);
    e.offset = f.Tell();
    std::string h = LocalHeader(e);
    if (!f.Write(h.data(), h.size())) {
      r.why = WriteError(f);
      return r;
    }
    cd.Add(e);
  }
  if (Interrupted.load()) return r;
  if (!cd.WriteOut(f, plan.comment) || !f.Commit()) {
    r.why = WriteError(f);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace archive
