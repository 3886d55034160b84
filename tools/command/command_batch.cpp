// COMMAND.COM's batch files: read whole, run line by line with %0 to %9 and
// %NAME% put in; a batch file named by one of them takes its place, one
// named by CALL returns. Also SHIFT, FOR and Ctrl-C's question.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

namespace {

// An environment value for %NAME%, in code page 437.
std::string EnvironmentValue(const std::string& name) {
  HostPath value = GetEnvVar(name.c_str());
  std::string host(value.CStr(), value.Length());
  std::optional<std::string> dos = ToDos(host);
  return dos ? *dos : host;
}

}  // namespace

// Makes a batch file the one being run, from its first line with these
// parameters; false ("Batch file missing" said) when it cannot be read.
bool LoadBatch(const std::string& host, const std::vector<std::string>& params, Batch& batch) {
  FILE* f = fopen(host.c_str(), "rb");
  if (!f) {
    Say("Batch file missing");
    return false;
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  batch.lines = command::SplitBatchLines(text);
  batch.next = 0;
  batch.params = params;
  return true;
}

// Runs a batch file line by line; a batch file named by one of its lines
// takes its place (LoadBatch), so control never comes back, as on DOS.
// After Ctrl-C the user is asked whether the batch job ends.
Flow RunBatch(const std::string& host, const std::vector<std::string>& params) {
  Batch batch;
  if (!LoadBatch(host, params, batch)) return Flow::StopBatch;

  bool echoBefore = EchoOn;
  Flow result = Flow::Next;
  while (batch.next < batch.lines.size()) {
    std::string line = batch.lines[batch.next++];
    std::size_t k = 0;
    while (k < line.size() && command::IsBlank(line[k])) ++k;
    line.erase(0, k);
    if (line.empty() || line[0] == ':') continue;
    line = command::SubstituteBatchParameters(line, batch.params, EnvironmentValue);
    // A line shown comes after an empty line and the prompt, as typed.
    if (EchoOn && !line.empty() && line[0] != '@') {
      Say("");
      Say(Prompt() + line);
    }
    Flow flow = ExecuteLine(line, &batch);
    if (flow == Flow::Exit || flow == Flow::EndJob) {
      result = flow;
      break;
    }
    if (flow == Flow::StopBatch) break;
    if (Interrupted && AskTerminateBatch()) {
      result = Flow::EndJob;
      break;
    }
  }
  if (!Interactive) EchoOn = echoBefore;
  return result;
}

// %0 to %9 of a batch file named by a line. They keep their double quotes,
// so that a word with a blank stays one word where the batch file uses it.
std::vector<std::string> BatchParameters(const CommandLine& cl) {
  std::vector<std::string> params;
  params.push_back(cl.name);
  std::vector<std::string> words = command::SplitWords(cl.tail, false);
  params.insert(params.end(), words.begin(), words.end());
  return params;
}

// Asks on the console whether the batch job ends after Ctrl-C; only Y and
// N answer. The end of the input or Ctrl-C again count as Y.
bool AskTerminateBatch() {
  Interrupted = 0;
  // The answer is not echoed from before the question is out.
  termios saved;
  bool tty = KeysUnechoed(ConsoleIn, &saved, true);
  EndLine(ConsoleOut);
  Put(ConsoleOut, "Terminate batch job (Y/N)? ");
  bool yes = true;
  for (;;) {
    char c;
    if (ReadByte(ConsoleIn, &c) <= 0) break;
    char up = command::UpperAscii(c);
    if (up == 'Y' || up == 'N') {
      yes = up == 'Y';
      Put(ConsoleOut, std::string(1, c));
      break;
    }
  }
  if (tty) tcsetattr(ConsoleIn, TCSANOW, &saved);
  EndLine(ConsoleOut);
  Interrupted = 0;
  return yes;
}

// call: runs a batch file and comes back to the line after the call, with
// the caller's echo state; anything else runs as if typed without call.
Flow DoCall(const CommandLine& cl, Batch* batch) {
  CommandLine inner = command::ParseCommandLine(cl.tail);
  if (inner.name.empty()) return Flow::Next;
  if (!FindInternalCommand(inner.name)) {
    std::optional<Program> program = FindProgram(inner.name);
    if (program && program->batch) {
      bool echo = EchoOn;
      Flow flow = RunBatch(program->host, BatchParameters(inner));
      EchoOn = echo;
      return flow == Flow::Exit || flow == Flow::EndJob ? flow : Flow::Next;
    }
  }
  return Dispatch(inner, batch);
}

// shift: each parameter moves down one place, %1 becoming %0.
Flow DoShift(const CommandLine&, Batch* batch) {
  if (batch && !batch->params.empty()) batch->params.erase(batch->params.begin());
  return Flow::Next;
}

namespace {

// Skips blanks from i; true when at least one was there.
bool SkipBlanks(const std::string& s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && command::IsBlank(s[i])) ++i;
  return i > start;
}

// True when the word at i (ignoring case) is word, followed by a blank or
// by stop; i moves past it.
bool TakeWord(const std::string& s, std::size_t& i, const char* word, char stop) {
  std::size_t n = std::strlen(word);
  if (!command::SameIgnoringCase(s.substr(i, n), word)) return false;
  if (i + n < s.size() && !command::IsBlank(s[i + n]) && s[i + n] != stop) return false;
  i += n;
  return true;
}

// The values of a FOR set: its items split at blanks, commas, semicolons
// and equal signs; an item with wildcards stands for the files it matches,
// each with the item's directory as written.
std::vector<std::string> ForValues(const std::string& set) {
  std::vector<std::string> values;
  std::string item;
  for (std::size_t i = 0; i <= set.size(); ++i) {
    if (i < set.size() && !command::IsBlank(set[i]) && std::strchr(",;=", set[i]) == nullptr) {
      item += set[i];
      continue;
    }
    if (item.empty()) continue;
    if (!command::HasWildcards(item)) {
      values.push_back(item);
    } else {
      std::size_t cut = item.find_last_of("\\/:");
      std::string prefix = cut == std::string::npos ? "" : item.substr(0, cut + 1);
      std::string dir;
      for (const Entry& e : MatchFiles(item, &dir)) values.push_back(prefix + e.dosName);
    }
    item.clear();
  }
  return values;
}

// The command with every %v replaced by a value.
std::string ForCommand(const std::string& command, char var, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == var) {
      out += value;
      ++i;
    } else {
      out += command[i];
    }
  }
  return out;
}

bool ForRunning = false;  // FOR cannot be nested

// A FOR line taken apart.
struct ForLine {
  char var = 0;
  std::string set;
  std::string command;
};

// Takes "%v IN (set) DO command" apart; nothing when it is not of that form.
std::optional<ForLine> ParseFor(const std::string& t) {
  ForLine out;
  if (t.size() < 3 || t[0] != '%' || command::IsBlank(t[1]) || t[1] == '%') return std::nullopt;
  out.var = t[1];
  std::size_t i = 2;
  if (!SkipBlanks(t, i) || !TakeWord(t, i, "IN", '(')) return std::nullopt;
  SkipBlanks(t, i);
  std::size_t close = i < t.size() && t[i] == '(' ? t.find(')', i) : std::string::npos;
  if (close == std::string::npos) return std::nullopt;
  out.set = t.substr(i + 1, close - i - 1);
  i = close + 1;
  SkipBlanks(t, i);
  if (!TakeWord(t, i, "DO", ' ') || !SkipBlanks(t, i) || i >= t.size()) return std::nullopt;
  out.command = t.substr(i);
  return out;
}

}  // namespace

// for %v in (set) do command: the command once for each value of the set
// (%%v in a batch file, whose %% is one % by now).
Flow DoFor(const CommandLine& cl, Batch* batch) {
  std::optional<ForLine> f = ParseFor(cl.tail);
  if (!f) {
    Say("Syntax error");
    return Flow::Next;
  }
  if (ForRunning) {
    Say("FOR cannot be nested");
    return Flow::Next;
  }
  ForRunning = true;
  Flow flow = Flow::Next;
  for (const std::string& value : ForValues(f->set)) {
    if (Interrupted) break;
    flow = ExecuteLine(ForCommand(f->command, f->var, value), batch);
    if (flow != Flow::Next) break;
  }
  ForRunning = false;
  return flow;
}

}  // namespace command
