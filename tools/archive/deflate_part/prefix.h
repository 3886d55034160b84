/*
 * Brackenday: libdeflate 1.14's compressor, built beside the system's
 * libdeflate under names of its own, with one addition in
 * lib/deflate_compress.c: libdeflate_deflate_compress_part, which
 * compresses a part of a longer deflate stream (no final block, ended on a
 * byte boundary). Included before every file of this copy.
 */
#define libdeflate_compressor bkd_part_compressor
#define libdeflate_alloc_compressor bkd_part_alloc_compressor
#define libdeflate_deflate_compress bkd_part_deflate_compress_whole
#define libdeflate_deflate_compress_part bkd_part_deflate_compress
#define libdeflate_deflate_compress_bound bkd_part_deflate_compress_bound
#define libdeflate_free_compressor bkd_part_free_compressor
#define libdeflate_get_compression_level bkd_part_get_compression_level
#define libdeflate_malloc bkd_part_malloc
#define libdeflate_free bkd_part_free
#define libdeflate_aligned_malloc bkd_part_aligned_malloc
#define libdeflate_aligned_free bkd_part_aligned_free
#define libdeflate_set_memory_allocator bkd_part_set_memory_allocator
#define libdeflate_assertion_failed bkd_part_assertion_failed
#define libdeflate_alloc_decompressor bkd_part_alloc_decompressor
#define libdeflate_free_decompressor bkd_part_free_decompressor
