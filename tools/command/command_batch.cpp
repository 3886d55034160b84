// COMMAND.COM's batch files: read whole, run line by line with %0 to %9 and
// %NAME% put in; a batch file named by one of them takes its place.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tools/command/interpreter.h"

namespace command {

// The prompt: the current directory and '>'.
std::string Prompt() {
  return CurrentDosDir() + ">";
}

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
    if (EchoOn && line[0] != '@') Say(Prompt() + line);
    Flow flow = ExecuteLine(line, &batch);
    if (flow == Flow::Exit) {
      result = Flow::Exit;
      break;
    }
    if (flow == Flow::StopBatch) break;
    if (LastExit == 128 + SIGINT) break;  // Ctrl-C ends the batch job
    if (Interrupted) {
      Interrupted = 0;
      break;
    }
  }
  if (!Interactive) EchoOn = echoBefore;
  return result;
}

}  // namespace command
