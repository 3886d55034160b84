// A temporary C: drive for the fuzz targets that read files through the DOS
// layer: a fresh directory, mapped by BKD_DRIVES and made current.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dos/dos.h"

namespace fuzz {

// The host directory of drive C:, and the one file the targets write there.
inline std::string DriveDir;
inline std::string DriveFile;

// Writes the input into the drive's file.
inline void WriteDriveFile(const unsigned char* data, std::size_t size) {
  FILE* f = std::fopen((DriveDir + "/" + DriveFile).c_str(), "wb");
  if (!f) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

// Maps C: to a new temporary directory holding the named file; the
// directory goes when the program ends.
inline void StartDrive(const char* fileName) {
  char pattern[] = "/tmp/bkd_fuzz_drive.XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  DriveDir = pattern;
  DriveFile = fileName;
  setenv("BKD_DRIVES", ("C=" + DriveDir).c_str(), 1);
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "DosStart: %s\n", message ? message : "");
    abort();
  }
  atexit([] {
    unlink((DriveDir + "/" + DriveFile).c_str());
    rmdir(DriveDir.c_str());
  });
}

}  // namespace fuzz
