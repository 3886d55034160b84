// The installer's main sequence: title, tool check, explanation, capture of
// the search path.
#include "console/console.h"
#include "dos/dos.h"
#include "dos/run_program.h"
#include "installer/installer.h"

InstallerStateRecord InstallerState;

namespace {

// Writes one line on the screen and ends it.
template <typename T>
void Say(const T& text) {
  WriteText(text);
  WriteLine();
}

// Waits for Enter; what was typed is ignored.
void WaitForReturn() {
  Str255 ignored;
  ReadLine(ignored);
}

}  // namespace

// Runs the installation from the title to zip.bat, then ends with code 0.
void RunInstaller() {
  InstallerStateRecord& s = InstallerState;
  SetWindow(1, 1, 80, 25);
  ClearWindow();
  Say("Brackenday Release 5.00 --------- INSTALLATION PROGRAM");
  CheckTools();
  ExplainPath();
  s.IncludedAt = 0;
  s.CaptureCommand = "path >path.cfg";
  CapturePath();
  ReadPathCapture();
  ShowInstallDir();
  AnalysePath();
  WriteLine();
  Say("HIT RETURN to continue...");
  WaitForReturn();
  WriteZipBatch();
  Terminate(0);
}

// Looks for SearchName and reports whether it was found in SearchPlace.
void FindAndReport() {
  InstallerStateRecord& s = InstallerState;
  SearchRec rec;
  SearchFirst(s.SearchName, AttrArchive, rec);
  bool found = DosStatus == 0;
  SearchEnd(rec);
  WriteLine();
  if (found) {
    if (s.SearchName != "\\autoexec.bat") Say("Found " + s.SearchName + " in " + s.SearchPlace);
  } else {
    Say("Could not find " + s.SearchName + " in " + s.SearchPlace + " !!");
    s.MissingCount++;
  }
}

// Both tools must lie in the installation directory; otherwise the
// installer explains and ends.
void CheckTools() {
  InstallerStateRecord& s = InstallerState;
  WriteLine();
  WriteLine();
  WriteLine();
  s.MissingCount = 0;
  s.InstallDir = CurrentDir(0);
  s.SearchPlace = s.InstallDir;
  s.SearchName = "pkzip.exe";
  FindAndReport();
  s.SearchName = "pkunzip.exe";
  FindAndReport();
  if (s.MissingCount != 0) ReportToolsMissing();
  WriteLine();
  Say("HIT RETURN to continue installing Brackenday in " + s.InstallDir);
  WaitForReturn();
}

// Tells the user that the tools must share one directory, and ends.
void ReportToolsMissing() {
  WriteLine();
  Say("Brackenday, PKZIP.EXE and PKUNZIP.EXE all need to be in ");
  Say("the same directory to function correctly. Copy them into");
  Say("the same directory, change to that directory and try ");
  Say("running BKDINST again...");
  Terminate(0);
}

// The explanation of the search path, one screen, then a wait for Enter.
void ExplainPath() {
  static const char* const Lines[] = {
      "This program creates the batch file that you will need",
      "to run Brackenday from any directory as long as the",
      "directory where Brackenday and this batch file resides is",
      "included in the \"path\" statement in your autoexec.bat file",
      "This is necessary for Brackenday to find PKZIP.EXE and ",
      "PKUNZIP.EXE when being executed from different subdirectories.",
      "",
      "If you do not specify a \"path\" statement in your autoexec.bat",
      "you may wish to do so as it gives you greater flexibility",
      "in running programs located in various directories located",
      "throughout your drive without having to constantly change",
      "directories to run those programs. With a \"path\" specified,",
      "you can run ANY of the programs located in ANY of the",
      "directories specified in your path statement from ANY directory",
      "on the drive!...very handy! just type the program command",
      "and bingo, your running, from anywhere.",
      "",
      "HIT RETURN TO CONTINUE...",
  };
  ClearWindow();
  for (const char* line : Lines) Say(line);
  WaitForReturn();
  ClearWindow();
  Say("You current path specification is.....");
  WriteLine();
}

// Has the command interpreter write its report of the search path into
// path.cfg in the current directory.
void CapturePath() {
  InstallerStateRecord& s = InstallerState;
  SwapInterruptVectors();
  RunProgram(GetEnvVar("COMSPEC"), "/C " + s.CaptureCommand);
  SwapInterruptVectors();
  if (DosStatus != 0) Say("Could not execute COMMAND.COM");
}
