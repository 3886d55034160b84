// The job runner: writes the tagged names into files.$$$, asks for the target,
// runs PKZIP once or PKUNZIP once per tagged archive from HomeDir, cleans up
// through the command interpreter, and stops the program with a hint when
// the tool cannot be started.
#include "console/console.h"
#include "dos/dos.h"
#include "dos/run_program.h"
#include "extract/extract.h"
#include "jobs/jobs.h"
#include "state/shared_state.h"

std::uint8_t NoTargetPrompt = 0;
std::uint8_t JobBackedOut = 0;

namespace {

constexpr const char* ListFileName = "files.$$$";
constexpr const char* ListFileArgument = "@files.$$$";
constexpr const char* DefaultArchiveName = "NONAME.ZIP";
constexpr const char* ListingFileName = "unzip.lst";

// The list file; kept here so that its buffer is not on the stack.
TextFile ListFile;

// True for a ZIP job, false for UNZIP.
bool IsZipJob() {
  return SharedState.CurrentTool == ZipTool;
}

// True when list entry holds TagMark.
bool IsTagged(int entry) {
  return SharedState.FileTags[entry] == TagMark;
}

// UNZIP switches that send the members elsewhere than a directory, or only
// test or list the archive: no target directory is asked for.
bool NeedsNoTarget() {
  static const char* const Switches[] = {" -cm ", " -p ", " -t ", " -v "};
  for (const char* s : Switches)
    if (SharedState.SwitchText == s) return true;
  return false;
}

// Waits for a line to be entered and drops it.
void WaitForReturn() {
  Str255 ignored;
  ReadLine(ignored);
}

// Reads the typed target into TargetName (a buffer as large as the field,
// so that nothing typed is cut on the way); false when Esc gave it up.
bool ReadTargetName() {
  static char typed[HostPath::Capacity + 1];
  std::size_t n = 0;
  if (!ReadLineOrEsc(typed, HostPath::Capacity, &n)) return false;
  SharedState.TargetName.Assign(typed, n);
  return true;
}

// The typed target without the blanks around it: the word the tool gets.
HostPath TargetWord() {
  const HostPath& t = SharedState.TargetName;
  std::size_t b = 1, e = t.Length();
  while (b <= e && t.At(b) == ' ') ++b;
  while (e >= b && t.At(e) == ' ') --e;
  return e >= b ? t.Copy(b, e - b + 1) : HostPath();
}

// Appends the typed target, with suffix after it, as one word of a tail: in
// double quotes when a blank stands inside it. Blanks typed before or after
// it stay outside the quotes, where they always only separated words.
void AppendTarget(CommandText& tail, const char* suffix) {
  const char* t = SharedState.TargetName.CStr();
  std::size_t n = SharedState.TargetName.Length(), b = 0, e = n;
  while (b < e && t[b] == ' ') ++b;
  while (e > b && t[e - 1] == ' ') --e;
  tail.Append(t, b);
  CommandText word;
  word.Append(t + b, e - b);
  word.Append(suffix);
  AppendCommandWord(tail, word);
  tail.Append(t + e, n - e);
}

// Runs one child with the start-up interrupt handlers out of force.
void RunChild(const CommandText& program, const CommandText& tail) {
  SwapInterruptVectors();
  RunProgram(program, tail);
  SwapInterruptVectors();
}

// Runs a command through the interpreter named by COMSPEC; its result is not
// looked at.
void RunInterpreter(const char* tail) {
  CommandText program(GetEnvVar("COMSPEC"));
  CommandText commandTail(tail);
  RunChild(program, commandTail);
}

// The missing-tool stop: scratch files removed, the hint shown, program ended.
// A ZIP job made no unzip.lst: one standing there is the user's and stays.
[[noreturn]] void StopForMissingTool(bool zip) {
  RunInterpreter("/C del files.$$$");
  if (!zip || !DosNameTaken(ListingFileName)) RunInterpreter("/C del unzip.lst");
  WriteText("Cannot find ");
  WriteText(SharedState.CurrentTool);
  WriteText(" - copy ");
  WriteText(SharedState.CurrentTool);
  WriteText(" into the same ");
  WriteLine();
  WriteText("directory as BKD.EXE and try again");
  WriteLine();
  WriteText("Also, always run BKD.EXE from the directory where it resides");
  WriteLine();
  ChangeDir(SharedState.HomeDir);
  Terminate(0);
}

// Says that a scratch file's name is already taken in the current
// directory (WorkDir), and waits.
void SayNameTaken(const char* name) {
  WriteLine();
  HostPath dir = CurrentDir(0);
  WriteText(" ");
  WriteText(dir);
  if (dir.Length() > 3) WriteText("\\");
  WriteText(name);
  WriteText(" is already there: a file of yours, or left by a run that was");
  WriteLine();
  WriteText(" killed. Brackenday writes its list there only where no such file is,");
  WriteLine();
  WriteText(" so nothing was run and nothing deleted. Move or delete that file,");
  WriteLine();
  WriteText(" then begin again - HIT RETURN ");
  WaitForReturn();
}

// Creates files.$$$ only where no file of that name exists, and for UNZIP
// first makes sure that unzip.lst, which the listing writes, is free too.
// On a taken name it says so and gives false; nothing is made or deleted.
bool CreateScratchFiles(bool zip) {
  if (!zip && DosNameTaken(ListingFileName)) {
    SayNameTaken(ListingFileName);
    return false;
  }
  SetIoChecking(false);
  CreateNewTextFile(ListFile, ListFileName);
  int result = IoResult();
  SetIoChecking(true);
  if (result == ErrFileExists) {
    SayNameTaken(ListFileName);
    return false;
  }
  if (result != 0) RunError(result, "CreateTextFile", ListFile.name.CStr());
  MarkScratchFile(ListFileName);
  if (!zip) MarkScratchFile(ListingFileName);
  return true;
}

// Writes the name of every tagged entry, in list order, into files.$$$.
void WriteListFile() {
  for (int i = 1; i <= SharedState.FileCount - 1; ++i) {
    ChangeDir(SharedState.WorkDir);
    if (IsTagged(i)) {
      WriteText(ListFile, SharedState.FileNames[i]);
      WriteLine(ListFile);
      ClearWindow();
    }
  }
  CloseTextFile(ListFile);
}

// One PKUNZIP run per tagged archive, each with its completion message;
// returns how many archives were run.
int RunUnzipOverArchives() {
  int archives = 0;
  for (int i = 1; i <= SharedState.FileCount - 1; ++i) {
    ChangeDir(SharedState.WorkDir);
    if (!IsTagged(i) || PosIgnoringCase(SharedState.FileNames[i], ".ZIP") == 0) continue;
    ++archives;
    ExtractArchive(SharedState.HomeDir, SharedState.SwitchText, SharedState.FileNames[i]);
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    RunChild(ToolProgramPath(), UnzipCommandTail(SharedState.FileNames[i]));
    if (DosStatus == 0) {
      WriteText("UNZIP");
      WriteText(SharedState.SwitchText);
      WriteText(" COMPLETE - HIT RETURN");
      WaitForReturn();
    }
  }
  return archives;
}

// The prompt for the archive (ZIP) or the target directory (UNZIP to disk),
// with the default shown; TargetName holds the target afterwards. False
// when Esc gave the prompt up.
bool AskForTarget(bool zip) {
  SetWindow(1, 3, ScreenColumns, 18);
  ClearWindow();
  WriteLine();
  if (zip) {
    WriteText(" Type the path and name of the target zipfile....");
    WriteLine();
    WriteText("     example - c:\\dos\\util\\zipper.zip ");
    WriteLine();
    WriteLine();
  } else {
    if (NeedsNoTarget()) NoTargetPrompt = 1;
    if (NoTargetPrompt == 0) {
      WriteText(" Type the path of target directory to UnZip to..");
      WriteLine();
      WriteText("     example - c:\\dos\\util ");
      WriteLine();
      WriteLine();
    }
  }
  if (NoTargetPrompt == 1) SharedState.TargetName = "";
  NormaliseHomeDir();

  if (zip) {
    SharedState.TargetName = DefaultArchiveName;
    WriteText("Default = [");
    WriteText(SharedState.HomeDir);
    WriteText("\\");
    WriteText(SharedState.TargetName);
    WriteText("] :");
    if (!ReadTargetName()) return false;
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
  } else if (NoTargetPrompt == 0) {
    WriteText("Default = [");
    WriteText(SharedState.HomeDir);
    WriteText("] :");
    if (!ReadTargetName()) return false;
  }
  if (SharedState.TargetName.Empty()) {
    SharedState.TargetName = SharedState.HomeDir;
    if (zip) SharedState.TargetName.Append("\\NONAME.ZIP");
  }
  ClearWindow();
  return true;
}

// True when the archive PKZIP was given is there, with the extension PKZIP
// adds to a name that has none.
bool ArchiveIsThere() {
  HostPath archive = TargetWord();
  if (archive.Empty()) return false;
  if (DosNameTaken(archive)) return true;
  for (std::size_t i = archive.Length(); i >= 1; --i) {
    unsigned char c = archive.At(i);
    if (c == '.') return false;
    if (c == '\\' || c == '/' || c == ':') break;
  }
  archive.Append(".ZIP");
  return DosNameTaken(archive);
}

// Lists the archive on a clear screen, as every ZIP job ends.
void ListTheArchive() {
  ClearWindow();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  CommandText listingTail(" -v ");
  AppendTarget(listingTail, "");
  RunChild(ToolProgramPath(), listingTail);
}

// The end of a ZIP job: the archive's listing and whether the job was
// complete. After a warning or failure PKZIP's messages stay until Enter;
// then the archive, if there is one, is listed all the same.
void ReportZipRun(bool zipFailed) {
  if (!zipFailed) {
    ListTheArchive();
    WriteText("ZIP COMPLETE HIT RETURN ");
    WaitForReturn();
    return;
  }
  int column = CursorScreenColumn(), row = CursorScreenRow();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  MoveToScreen(column, row);
  if (column > 1) WriteLine();
  const bool archive = ArchiveIsThere();
  if (!archive) {
    WriteText("There is no archive ");
    WriteText(TargetWord());
    WriteText(" - PKZIP left none.");
    WriteLine();
  }
  WriteText("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ");
  WaitForReturn();
  if (!archive) return;
  ListTheArchive();
  WriteText("ZIP NOT COMPLETE HIT RETURN ");
  WaitForReturn();
}

}  // namespace

// Drops the backslash of a drive root, so that "C:\" + "\PKZIP.EXE" does not
// give a double backslash.
void NormaliseHomeDir() {
  HostPath& home = SharedState.HomeDir;
  unsigned char letter = home.At(1);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 32);
  if (home.Length() == 3 && letter >= 'A' && letter <= 'Z' && home.At(2) == ':' &&
      home.At(3) == '\\')
    home.Truncate(2);
}

// The program path of the job's tool.
CommandText ToolProgramPath() {
  CommandText path(SharedState.HomeDir);
  path.Append("\\");
  path.Append(SharedState.CurrentTool);
  return path;
}

// SwitchText + TargetName + " @files.$$$", a target holding a blank in
// double quotes.
CommandText ZipCommandTail() {
  CommandText tail(SharedState.SwitchText);
  AppendTarget(tail, "");
  tail.Append(" ");
  tail.Append(ListFileArgument);
  return tail;
}

// SwitchText + archive + " " + TargetName + "\ @files.$$$". An archive whose
// name starts like a switch or a list file ("-o.zip", "@x.zip") is named as
// ".\-o.zip", so that its name cannot change what PKUNZIP does. A word
// holding a blank travels in double quotes.
CommandText UnzipCommandTail(const TreePath& archiveName) {
  CommandText tail(SharedState.SwitchText);
  CommandText archive;
  if (archiveName.At(1) == '-' || archiveName.At(1) == '@') archive.Append(".\\");
  archive.Append(archiveName);
  AppendCommandWord(tail, archive);
  tail.Append(" ");
  AppendTarget(tail, "\\");
  tail.Append(" ");
  tail.Append(ListFileArgument);
  return tail;
}

// Runs the job when the tagged files hold any bytes; otherwise says so.
void StartJob() {
  JobBackedOut = 0;
  if (SharedState.SelectedBytes > 0) {
    RunJob();
    if (NoTargetPrompt == 0) ClearWindow();
    return;
  }
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  WriteText("NO FILES SELECTED - HIT RETURN");
  WaitForReturn();
}

// The job itself, from the list file to the clean-up.
void RunJob() {
  const bool zip = IsZipJob();
  NoTargetPrompt = 0;
  JobBackedOut = 0;

  if (!AskForTarget(zip) || !CreateScratchFiles(zip)) {
    // Esc at the prompt, or a scratch file's name taken: nothing runs, and
    // the file screen comes back with its tags.
    JobBackedOut = 1;
    ClearWindow();
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    return;
  }
  WriteListFile();

  int archives = 0;
  if (zip)
    RunChild(ToolProgramPath(), ZipCommandTail());
  else
    archives = RunUnzipOverArchives();
  // PKZIP ran but did not finish its work (a file skipped, disk full,
  // Ctrl-C): its messages must be seen before the listing.
  const bool zipFailed = zip && DosStatus == 0 && ChildExitCode != 0;

  int failedStarts = 0;
  if (DosStatus != 0) failedStarts = 1;
  DosStatus = 0;

  if (!zip && archives == 0) {
    WriteLine();
    WriteText("No ZipFiles Selected - Nothing to UNZIP ");
    WriteLine();
    WriteText("HIT RETURN");
    RemoveScratchFiles();  // a list file left here would stop the next job
    WaitForReturn();
    return;
  }
  if (failedStarts == 1) StopForMissingTool(zip);

  RunInterpreter("/C del files.$$$");
  if (!zip) RunInterpreter("/C del unzip.lst");
  // What the interpreter could not delete (no COMSPEC) is removed here: a
  // scratch file left standing would stop the next job.
  RemoveScratchFiles();

  if (zip)
    ReportZipRun(zipFailed);
  else
    SetWindow(1, 1, ScreenColumns, ScreenRows);
  WriteLine();
}
