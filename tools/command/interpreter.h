// What the files of COMMAND.COM share: the interpreter's state, the text it
// writes and reads, DOS paths on the host, redirection, the program search,
// batch files and the table of internal commands. Each group names the file
// that carries it out. Texts are DOS texts (code page 437 bytes) unless a
// name says host.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/dos_devices.h"
#include "tools/command/command_line.h"

namespace command {

constexpr const char* BadCommand = "Bad command or file name";
constexpr const char* FileNotFound = "File not found";
constexpr const char* MissingParameter = "Required parameter missing";
constexpr const char* VersionLine = "Brackenday COMMAND Version 5.00";
constexpr const char* PrinterMissing = "Printer not available (no lp program)";

// What happens after a line: go on, end the current batch file (it handed
// control to another one), end the whole batch job (every batch file that
// called the current one too: Ctrl-C answered with Y), or end the
// interpreter.
enum class Flow { Next, StopBatch, EndJob, Exit };

// ---- State (command_main.cpp) ------------------------------------------------
// EchoOn: written by echo and at the end of a batch file; LastExit: by the
// programs run, exit and main; Interactive: by the prompt loop only;
// Interrupted: by the SIGINT handler, cleared by whoever acts on it.

extern bool EchoOn;
extern int LastExit;
extern bool Interactive;
extern volatile sig_atomic_t Interrupted;
// The screen and the keyboard the interpreter started with (CON), whatever
// a command's own output and input are redirected to; set by main.
extern int ConsoleIn;
extern int ConsoleOut;

// The batch file being run: its lines, the next one and its parameters.
struct Batch {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::vector<std::string> params;
};

// Takes one command line apart, redirects, and carries it out.
Flow ExecuteLine(const std::string& line, Batch* batch);
// Carries out a parsed line: an internal command, a change of drive, a
// batch file or a program.
Flow Dispatch(const CommandLine& cl, Batch* batch);

// ---- Text out and in (command_io.cpp) ------------------------------------------

// Code page 437 text as UTF-8.
std::string ToUtf8(const std::string& dos);
// UTF-8 text in code page 437; nothing when a character has no such form.
std::optional<std::string> ToDos(const std::string& utf8);
// Writes DOS text: UTF-8 on a terminal, code page 437 bytes into a file.
void Put(int fd, const std::string& dos);
// Ends a line: the terminal adds its CR itself, a file gets CR LF.
void EndLine(int fd);
// Writes one line of DOS text to standard output.
void Say(const std::string& dos);
// Writes a host text (UTF-8) to standard output, in code page 437 when that
// goes into a file and the text has that form.
void SayHost(const std::string& host);
// "Bad command or file name", on standard error.
void SayBadCommand();
// A number with thousands separators.
std::string Grouped(long long n);
// Right-aligns text in a field of width.
std::string PadLeft(const std::string& s, std::size_t width);
// Puts the terminal fd into reading single keys without echo (with Ctrl-C
// as a signal when signals is set), its settings before into *saved; false
// when fd is no terminal.
bool KeysUnechoed(int fd, termios* saved, bool signals);
// Reads one byte from fd; -1 with errno EINTR once Ctrl-C has come, also
// when it came just before the wait.
ssize_t ReadByte(int fd, char* c);
// Shows prompt and waits for one key on fd (the console unless named), not
// shown; false after Ctrl-C.
bool WaitForKey(const std::string& prompt, int fd = ConsoleIn);
// Reads one line from standard input a byte at a time; false at the end of
// the input. Ctrl-C gives an empty line.
bool ReadInputLine(std::string& line);

// ---- DOS paths on the host (command_paths.cpp) ---------------------------------

// One directory entry as DOS programs see it.
struct Entry {
  std::string dosName;   // code page 437
  std::string hostName;  // as the host spells it
  struct stat st;
  bool hidden = false;
};

// A name or pattern taken apart: the directory (host) and the last name.
struct NamePattern {
  std::string hostDir;
  std::string name;  // DOS text, may hold wildcards
};

// The current directory in DOS form.
std::string CurrentDosDir();
// The host path of a DOS path (one written with '/' is on the current drive).
std::optional<std::string> HostOf(const std::string& dos);
// The host path of the current directory.
std::string CurrentHostDir();
// Keeps the host working directory on the DOS current directory.
void FollowCurrentDir();
// Changes the directory (a drive letter makes that drive current); false
// when it cannot.
bool ChangeDirectory(const std::string& target);
// The DOS form of a host path, or the host path itself off the drives.
std::string DosFormOf(const std::string& host);
bool IsDirectory(const std::string& host);
bool IsRegularFile(const std::string& host);
// True when two host paths name the same file.
bool SameFile(const std::string& a, const std::string& b);
// The visible entries of a host directory, sorted by name ignoring case.
std::vector<Entry> ListDirectory(const std::string& hostDir);
// Splits a DOS name or pattern into its directory and its last name.
std::optional<NamePattern> SplitNamePattern(const std::string& named);
// The host path of a name inside a host directory.
std::string Join(const std::string& dir, const std::string& name);
// The files a name or pattern names; *hostDir is set to their directory.
std::vector<Entry> MatchFiles(const std::string& named, std::string* hostDir);

// ---- Devices (command_devices.cpp) ---------------------------------------------

// A device that a DOS name stands for; name is its own ("LPT1").
struct DeviceRef {
  DosDevice kind;
  std::string name;
};

// The device a DOS name stands for ("NUL", "C:\DIR\CON.TXT", "LPT1:"), when
// the directory before the name exists; nothing otherwise.
std::optional<DeviceRef> DeviceNamed(const std::string& dos);

// A device opened to write; a printer is an lp reading what is written.
struct DeviceOutput {
  int fd = -1;
  pid_t printer = -1;

  // False with the message said when the device is refused.
  bool Open(const DeviceRef& device);
  // Closes it (waits for the printer); false when the printer failed.
  bool Close();
};

// Opens a device to read (NUL empty, CON the keyboard); -1 with the message
// said when it cannot be read.
int OpenDeviceInput(const DeviceRef& device);
// Reads text from fd up to Ctrl-Z or its end; a terminal line by line, as
// code page 437 with lines ending in CR LF. False after Ctrl-C.
bool ReadText(int fd, std::string* text);
// Reads what CON gives up to Ctrl-Z.
bool ReadConsoleText(std::string* text);

// ---- Redirection (command_redirection.cpp) -------------------------------------

// Opens a file to write (a redirection's or copy's target, made with mode
// when new) only as a regular file and never through a symbolic link; -1
// with *denied set when the name is refused or not writable.
int OpenOutputFile(const std::string& host, bool append, mode_t mode, bool* denied);

// Standard input and output of one command, put back afterwards.
struct Redirection {
  int savedIn = -1;
  int savedOut = -1;
  pid_t printer = -1;  // the lp of "> PRN", waited for on Restore

  // Opens the files of '<' and '>'; false (message given) when one fails.
  bool Apply(const CommandLine& line);
  // Puts standard input and output back.
  void Restore();
};

// ---- Pipes (command_pipes.cpp) ---------------------------------------------------

// Runs the commands of "a | b | c" one after the other, each one's output
// in a temporary file that is the next one's input.
Flow RunPipeline(const std::vector<std::string>& commands, Batch* batch);

// ---- Programs (command_programs.cpp) -------------------------------------------

// A program found by the search.
struct Program {
  std::string host;
  bool batch = false;
};

// Finds the program a command word names, as DOS does.
std::optional<Program> FindProgram(const std::string& word);
// Runs a host program on the same terminal; its exit code.
int RunExternal(const std::string& host, const std::vector<std::string>& args,
                const std::string& tail);

// ---- Batch files (command_batch.cpp) -------------------------------------------

// Makes a batch file the one being run; false ("Batch file missing" said)
// when it cannot be read.
bool LoadBatch(const std::string& host, const std::vector<std::string>& params, Batch& batch);
// Runs a batch file line by line.
Flow RunBatch(const std::string& host, const std::vector<std::string>& params);
// %0 to %9 of a batch file named by a line: the command word, then the
// tail's words with their double quotes.
std::vector<std::string> BatchParameters(const CommandLine& cl);
// After Ctrl-C in a batch file: "Terminate batch job (Y/N)?" on the
// console; true for Y (also at the end of the input or on Ctrl-C again).
bool AskTerminateBatch();
Flow DoCall(const CommandLine& cl, Batch* batch);   // call: a batch file that returns
Flow DoShift(const CommandLine& cl, Batch* batch);  // shift: %1 becomes %0, ...
Flow DoFor(const CommandLine& cl, Batch* batch);    // for %v in (set) do command

// ---- Internal commands (command_internal.cpp) ----------------------------------

// An internal command and what carries it out.
struct InternalCommand {
  const char* name;
  Flow (*run)(const CommandLine&, Batch*);
};

// Internal commands carried out in files of their own.
Flow DoCopy(const CommandLine& cl, Batch* batch);       // command_copy.cpp
Flow DoDirectory(const CommandLine& cl, Batch* batch);  // command_dir.cpp
Flow DoPrompt(const CommandLine& cl, Batch* batch);     // command_system.cpp
Flow DoVolume(const CommandLine& cl, Batch* batch);     // command_system.cpp
Flow DoDate(const CommandLine& cl, Batch* batch);       // command_system.cpp
Flow DoTime(const CommandLine& cl, Batch* batch);       // command_system.cpp
// The lines that name the volume of a drive (a letter), as vol and dir
// show them.
std::vector<std::string> VolumeLines(const std::string& drive);
// The prompt: PROMPT's text with its $ codes, "$P$G" when it is not set
// (command_system.cpp).
std::string Prompt();
Flow DoMore(const CommandLine& cl, Batch* batch);  // command_filters.cpp
Flow DoSort(const CommandLine& cl, Batch* batch);  // command_filters.cpp
Flow DoFind(const CommandLine& cl, Batch* batch);  // command_filters.cpp

// The internal command of that name (any case); nullptr when there is none.
const InternalCommand* FindInternalCommand(const std::string& name);

}  // namespace command
