// COMMAND.COM: a DOS command interpreter for the host. "/C" runs one command
// line and ends; without arguments it prompts for lines until "exit". It
// reads every line itself and never hands one to a host shell: arguments are
// split at blanks outside double quotes, only > >> < redirect and | pipes,
// and every other character is part of a name. Internal commands work on DOS paths
// through the DOS layer; other commands are found as on DOS (.COM, .EXE,
// .BAT, then a host program).
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/standard_options.h"
#include "dos/dos.h"
#include "tools/command/command_help.h"
#include "tools/command/interpreter.h"

namespace command {

// The interpreter's state; who writes which is said in interpreter.h.
bool EchoOn = true;
int LastExit = 0;
bool Interactive = false;
volatile sig_atomic_t Interrupted = 0;
int ConsoleIn = STDIN_FILENO;
int ConsoleOut = STDOUT_FILENO;

// Carries out a parsed line: an internal command, a change of drive, a
// batch file or a program.
Flow Dispatch(const CommandLine& cl, Batch* batch) {
  if (const InternalCommand* c = FindInternalCommand(cl.name)) return c->run(cl, batch);
  if (cl.name.size() == 2 && cl.name[1] == ':') {
    ChangeDirChars(cl.name.data(), cl.name.size());
    if (IoResult() != 0) Say("Invalid drive specification");
    FollowCurrentDir();
    return Flow::Next;
  }
  std::optional<Program> program = FindProgram(cl.name);
  if (!program) {
    SayBadCommand();
    LastExit = 1;
    return Flow::Next;
  }
  if (program->batch) {
    std::vector<std::string> params = BatchParameters(cl);
    // Inside a batch file the one named replaces it instead of being run
    // within it: no return, and a file naming itself loops in flat memory.
    if (batch) return LoadBatch(program->host, params, *batch) ? Flow::Next : Flow::StopBatch;
    Flow flow = RunBatch(program->host, params);
    return flow == Flow::Exit ? Flow::Exit : Flow::Next;
  }
  LastExit = RunExternal(program->host, cl.args, cl.tail);
  return Flow::Next;
}

// Takes one command line apart (a pipeline into its commands), redirects,
// and carries it out.
Flow ExecuteLine(const std::string& line, Batch* batch) {
  std::vector<std::string> commands = command::SplitPipeline(line);
  if (commands.empty()) {
    Say("Syntax error");
    return Flow::Next;
  }
  if (commands.size() > 1) return RunPipeline(commands, batch);
  CommandLine cl = command::ParseCommandLine(line);
  if (!cl.error.empty()) {
    Say(cl.error);
    return Flow::Next;
  }
  Redirection redirection;
  if (!redirection.Apply(cl)) return Flow::Next;
  Flow flow = cl.name.empty() ? Flow::Next : Dispatch(cl, batch);
  redirection.Restore();
  return flow;
}

namespace {

// The interpreter's command tail in code page 437: BKD_COMMAND_TAIL when it
// belongs to these arguments (it carries the blanks and bytes exactly), else
// the arguments joined with blanks.
std::optional<std::string> TakeCommandTail(int argc, char** argv) {
  const char* given = getenv("BKD_COMMAND_TAIL");
  if (given) {
    std::string tail = given;
    // Split as RunProgram split it into the arguments.
    std::vector<std::string> words = command::SplitWords(tail, true, false);
    bool same = static_cast<int>(words.size()) == argc - 1;
    for (std::size_t k = 0; same && k < words.size(); ++k) same = ToUtf8(words[k]) == argv[k + 1];
    unsetenv("BKD_COMMAND_TAIL");
    if (same) return tail;
  }
  std::string joined;
  for (int k = 1; k < argc; ++k) {
    std::optional<std::string> dos = ToDos(argv[k]);
    if (!dos) return std::nullopt;
    if (k > 1) joined += ' ';
    joined += *dos;
  }
  return joined;
}

// The console's terminal settings at the start, put back at the end.
termios StartSettings;
bool SettingsChanged = false;

void RestoreConsoleSettings() {
  if (SettingsChanged) tcsetattr(ConsoleIn, TCSANOW, &StartSettings);
}

// DOS has no suspending: on the console Ctrl-Z is a character (the end of
// CON's text), never a stop, for the whole life of the interpreter.
void KeepCtrlZAsACharacter() {
  if (tcgetattr(ConsoleIn, &StartSettings) != 0) return;
  termios t = StartSettings;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (tcsetattr(ConsoleIn, TCSANOW, &t) != 0) return;
  SettingsChanged = true;
  std::atexit(RestoreConsoleSettings);
}

void OnInterrupt(int) {
  Interrupted = 1;
}

// The prompt loop of an interpreter started without "/C".
int RunInteractive() {
  Interactive = true;
  for (;;) {
    Put(STDOUT_FILENO, Prompt());
    std::string line;
    if (!ReadInputLine(line)) {
      EndLine(STDOUT_FILENO);
      return LastExit;
    }
    std::optional<std::string> dos = ToDos(line);
    if (!dos) {
      SayBadCommand();
      continue;
    }
    Interrupted = 0;
    if (ExecuteLine(*dos, nullptr) == Flow::Exit) return LastExit;
    Interrupted = 0;
    Say("");  // DOS leaves a blank line before the next prompt
  }
}

}  // namespace

}  // namespace command

using namespace command;

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "COMMAND.COM", CommandHelp, ArgumentRule::DosSwitches);
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "COMMAND: %s\n", message ? message : "cannot start");
    return 1;
  }
  SetIoChecking(false);
  FollowCurrentDir();
  // CON stays the screen and keyboard of the start, past any redirection.
  ConsoleIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  ConsoleOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
  if (ConsoleIn < 0) ConsoleIn = STDIN_FILENO;
  if (ConsoleOut < 0) ConsoleOut = STDOUT_FILENO;
  KeepCtrlZAsACharacter();
  // Ctrl-C stops the command at hand (a batch file asks first); a read it
  // breaks into returns at once.
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  // The machine keeps the drive and directories this interpreter ends in.
  std::atexit(ReportDosState);
  std::optional<std::string> tail = TakeCommandTail(argc, argv);
  if (!tail) {
    SayBadCommand();
    return 1;
  }
  std::size_t i = 0;
  while (i < tail->size() && command::IsBlank((*tail)[i])) ++i;
  std::string rest = tail->substr(i);
  if (rest.empty()) return RunInteractive();
  if (rest.size() >= 2 && rest[0] == '/' && command::UpperAscii(rest[1]) == 'C') {
    ExecuteLine(rest.substr(2), nullptr);
    return LastExit;
  }
  std::fprintf(stderr, "COMMAND.COM: unknown switch or argument '%s'\n", rest.c_str());
  PrintUsage("COMMAND.COM", CommandHelp);
  return ExitBadOption;
}
