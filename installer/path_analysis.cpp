// Reading the captured search path, telling the user whether the
// installation directory is on it, and writing zip.bat.
#include "console/console.h"
#include "dos/dos.h"
#include "installer/installer.h"

namespace {

template <typename T>
void Say(const T& text) {
  WriteText(text);
  WriteLine();
}

void Say() {
  WriteLine();
}

}  // namespace

// The first line of path.cfg, shown as it stands. A missing file stops the
// program with the run-time error report.
void ReadPathCapture() {
  InstallerStateRecord& s = InstallerState;
  OpenTextFile(s.File, "path.cfg");
  ReadLine(s.File, s.PathText);
  Say(s.PathText);
  Say();
  CloseTextFile(s.File);
}

// Names the installation directory and finds it in the search path (a plain
// substring test, exact case). The interpreter shows relative and "." entries
// as written, without a drive, so they never match it.
void ShowInstallDir() {
  InstallerStateRecord& s = InstallerState;
  s.InstallDir = CurrentDir(0);
  Say(s.InstallDir + " is the directory you where you have placed Brackenday");
  s.IncludedAt = s.PathText.Pos(s.InstallDir);
}

// No search path, a path without the installation directory (the part to
// add blinks), or a path that already holds it.
void AnalysePath() {
  InstallerStateRecord& s = InstallerState;
  if (s.PathText == "No Path") {
    Say("You have no path specified");
    s.SearchName = "\\autoexec.bat";
    s.SearchPlace = "Your Root Directory";
    s.MissingCount = 0;
    FindAndReport();
    if (s.MissingCount == 0) {
      Say("You may wish to add the line....");
      Say();
      Say("Path=" + s.InstallDir);
      Say();
      Say("to your autoexec.bat file so that you can");
      Say("run Brackenday from anywhere on the drive");
    } else {
      Say("You may wish to create an autoexec.bat file");
      Say("in your root directory.  Consult you DOS");
      Say("USER\"s Manual for details on how to do this.");
      Say("If you create an autoexec.bat file you can");
      Say("include the line....");
      Say();
      Say("Path=" + s.InstallDir);
      Say();
      Say("in your autoexec.bat file so that you can");
      Say("run Brackenday from anywhere on the drive");
    }
  } else if (s.IncludedAt == 0) {
    Say(s.InstallDir + " is not included in your specified path");
    Say();
    WriteText(s.PathText);
    SetForeground(143);
    WriteText(";");
    WriteText(s.InstallDir);
    WriteLine();
    NormalColours();
    Say();
    Say("the flashing part above needs to be added to the path");
    Say("specifier in your autoexec.bat batch file");
  } else {
    Say();
    Say(s.InstallDir + " is already included in your specified path");
    Say("so we will continue to create ZIP.BAT in....." + s.InstallDir);
  }
}

// Writes zip.bat (five CR LF lines) and the closing screen; the file is
// closed after the screen is written.
void WriteZipBatch() {
  InstallerStateRecord& s = InstallerState;
  CreateTextFile(s.File, "zip.bat");
  WriteText(s.File, "@echo off");
  WriteLine(s.File);
  WriteText(s.File, "cls");
  WriteLine(s.File);
  // A directory holding a blank is written in double quotes.
  HostPath cdLine = "cd ";
  AppendCommandWord(cdLine, s.InstallDir);
  WriteText(s.File, cdLine);
  WriteLine(s.File);
  WriteText(s.File, "bkd");
  WriteLine(s.File);
  WriteLine(s.File);
  ClearWindow();
  Say("ZIP.BAT created in " + s.InstallDir);
  Say();
  Say("type...");
  Say();
  Say("ZIP   [return]");
  Say();
  Say("to run Brackenday..... Installation complete");
  CloseTextFile(s.File);
}
