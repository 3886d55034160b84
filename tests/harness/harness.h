// The scenario harness: starts a real program of the build on a
// pseudo-terminal, types keys as a terminal sends them (encoded by libvterm
// in the modes the program asked for), and reads the screen back through the
// same terminal emulation: characters as code page 437 bytes, colours as DOS
// colours, blink and cursor. Waits poll the screen against a timeout; nothing
// sleeps for a fixed time.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace harness {

// The installation directory of this build (build/dist).
std::string DistDir();

enum class Key {
  Up,
  Down,
  Left,
  Right,
  PgUp,
  PgDn,
  Home,
  End,
  Ins,
  Del,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  Enter,
  Esc,
  Backspace,
  Tab,
  CtrlC
};

struct Cell {
  unsigned char ch = ' ';  // code page 437
  int fg = 7;              // DOS colour 0-15
  int bg = 0;              // DOS colour 0-7
  bool blink = false;
};

// A colour as the program sent it: a palette index (0-255; -1 for direct
// colour) and its RGB value as the emulation shows it (-1, -1: the
// terminal's default colour).
struct TermColour {
  int index = -1;
  int rgb = -1;
};
struct CellColours {
  TermColour fg, bg;
  bool bold = false;
  bool blink = false;
};

class Terminal {
 public:
  Terminal(int columns = 80, int rows = 25);
  ~Terminal();  // ends a child still running (SIGKILL) and reaps it
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts program (a path; a bare name is looked up in DistDir()) with args
  // in cwd. The environment is the test's own, less BKD_DRIVES and COMSPEC,
  // with TERM=xterm-256color, plus env ("NAME=value"; "NAME" alone removes).
  // LINES and COLUMNS are dropped too, so the pty's size is the one in force.
  void Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& cwd);

  void Type(const std::string& bytes);  // raw bytes, as typed
  void Press(Key key, int times = 1);   // encoded as the terminal would

  // Reads what the program wrote so far into the emulation.
  void Pump(int timeout_ms = 0);
  // Pumps until pred() holds; false after timeout_ms.
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 10000);
  // Waits until text (code page 437 bytes) stands at (column, row), 1-based.
  bool WaitForText(int column, int row, const std::string& text, int timeout_ms = 10000);
  // Waits until text stands anywhere on the screen.
  bool WaitForAnywhere(const std::string& text, int timeout_ms = 10000);
  // Waits until pred has held at some moment: checked against the screen as
  // each character of the output arrives, so a state that later output
  // replaces at once (a message shown while work runs) is still caught.
  bool WaitForSeen(const std::function<bool()>& pred, int timeout_ms = 10000);

  std::string Row(int row) const;  // 80 code page 437 bytes of a row
  std::string Text(int column, int row, int length) const;
  Cell At(int column, int row) const;
  CellColours ColoursAt(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  std::string Dump() const;  // the whole screen as UTF-8, for failure messages

  void Resize(int columns, int rows);
  void Signal(int signo);  // sends a signal to the child
  // Waits for the child to end; its exit code, 128+signal when killed, or -1
  // on timeout. The emulation keeps the last screen it showed.
  int WaitExit(int timeout_ms = 10000);
  bool Running();
  int Pid() const;
  // Bytes read from the program so far (for the benchmarks).
  unsigned long long BytesRead() const;
  // Before Start: the pseudo-terminal reports a size of 0x0 (the emulation
  // keeps its own).
  void ReportNoSize();
  // Before Start: keep every byte the program writes, for Output().
  void RecordOutput();
  const std::string& Output() const;

 private:
  struct Impl;
  Impl* impl_;
};

// A temporary directory to serve as a DOS drive, removed at the end.
class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  const std::string& Path() const { return path_; }
  // Creates a directory (and its parents) below the drive root.
  void MakeDir(const std::string& rel) const;
  // Creates a file with the given content (parents made as needed).
  void MakeFile(const std::string& rel, const std::string& content = "") const;
  void MakeFileOfSize(const std::string& rel, long long size) const;
  std::string ReadFile(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  // "BKD_DRIVES=C=<path>" (plus extra mappings such as "D=/tmp").
  std::string DrivesEnv(char letter = 'C', const std::string& extra = "") const;

 private:
  std::string path_;
};

// Runs a program to its end without a terminal; returns its exit code and
// collects standard output and error.
int RunCommand(const std::vector<std::string>& argv, const std::string& cwd,
               std::string* output = nullptr, const std::vector<std::string>& env = {});

// Asks done() again every few milliseconds until it answers true; false
// when timeoutMs passed first. For states outside any terminal (a process
// ending, a pipe filling), which the terminal's waits cannot see.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// The current working directory of the first process running program (a
// path as /proc shows it), or "" when none runs it.
std::string CwdOfProcess(const std::string& program);

}  // namespace harness
