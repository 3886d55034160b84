// Deflate of one part of a longer stream, by a copy of libdeflate's
// compressor (tools/archive/deflate_part/): libdeflate has no preset
// dictionary nor a flush, so PKZIP compresses each block of a big member
// on its own and joins the parts as bytes, as pigz joins zlib's: every
// part but the last has no final block and ends on a byte boundary (by an
// empty stored block where it does not already).
#pragma once

#include <cstddef>

extern "C" {
struct bkd_part_compressor;
bkd_part_compressor* bkd_part_alloc_compressor(int level);
// Compresses in into out; the last part (final) ends the stream. 0 when
// the output does not fit, or the part is too short to be compressed
// (a few dozen bytes).
std::size_t bkd_part_deflate_compress(bkd_part_compressor* c, const void* in, std::size_t inBytes,
                                      void* out, std::size_t outBytes, int final);
void bkd_part_free_compressor(bkd_part_compressor* c);
}
