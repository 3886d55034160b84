// The installer BKDINST: checks that the two tools lie in the installation
// directory, captures the search path through the command interpreter, says
// whether the installation directory is on it, and writes zip.bat.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "dos/dos.h"

struct InstallerStateRecord {
  HostPath InstallDir;   // current directory of the current drive
  HostPath SearchName;   // file name FindAndReport looks for
  HostPath SearchPlace;  // words naming the place searched
  std::int16_t MissingCount = 0;
  Text<127> CaptureCommand;
  HostPath PathText;           // first line of path.cfg, widened to hold a whole host PATH
  std::size_t IncludedAt = 0;  // 1-based position of InstallDir in PathText
  TextFile File;               // path.cfg, then zip.bat
};

extern InstallerStateRecord InstallerState;

// The whole installation, from the title to zip.bat; ends the program.
[[noreturn]] void RunInstaller();

void CheckTools();
void FindAndReport();
[[noreturn]] void ReportToolsMissing();
void ExplainPath();
void CapturePath();

void ReadPathCapture();
void ShowInstallDir();
void AnalysePath();
void WriteZipBatch();
