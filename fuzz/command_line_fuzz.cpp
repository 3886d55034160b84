// COMMAND.COM's line handling on arbitrary bytes: a batch file's text taken
// into lines, parameters substituted, each line taken apart into redirections,
// command word and arguments; name patterns and rename masks on the words.
// Checks the properties every parsed line must have (double quotes make one
// word of what they hold; a pipeline's commands make the line again), and
// the interpreter's wildcard matcher against a model of the pattern rules and the DOS layer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fuzz/dos_pattern_model.h"
#include "tools/command/command_line.h"

// The target's own checks and models; the coverage ignore list leaves this
// namespace out, so that only the code under test guides the fuzzer.
namespace fuzzcheck {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "command line: %s\n", what);
    std::abort();
  }
}

bool HasAny(const std::string& s, const char* chars) {
  return s.find_first_of(chars) != std::string::npos;
}

// The properties of a line split into the commands of a pipeline: joined
// with '|' they are the line again; no command holds a '|' outside quotes.
void CheckPipeline(const std::string& line) {
  std::vector<std::string> commands = command::SplitPipeline(line);
  if (commands.empty()) return;  // a blank side: a syntax error
  std::string joined;
  for (std::size_t i = 0; i < commands.size(); ++i) joined += (i ? "|" : "") + commands[i];
  Check(joined == line, "the pipeline's commands are not the line");
  for (const std::string& c : commands)
    Check(command::SplitPipeline(c).size() == 1, "a pipe in a command");
}

// The properties of one parsed line.
void CheckParsed(const std::string& line) {
  CheckPipeline(line);
  command::CommandLine cl = command::ParseCommandLine(line);
  // Double quotes are taken away from the command word and the arguments.
  Check(!HasAny(cl.name, "\""), "a quote in the command word");
  for (const std::string& a : cl.args) Check(!HasAny(a, "\""), "a quote in an argument");
  Check(!HasAny(cl.input, "\"") && !HasAny(cl.output, "\""), "a quote in a redirection file");
  Check(cl.args == command::SplitAtBlanks(cl.tail), "the arguments are not the tail's words");
  Check(cl.tail.empty() || !command::IsBlank(cl.tail.front()), "a blank before the tail");
  Check(cl.tail.empty() || !command::IsBlank(cl.tail.back()), "a blank after the tail");
  Check(!cl.attached || command::IsInternalCommand(cl.name),
        "an attached tail after a program name");
  Check(!cl.append || !cl.output.empty() || !cl.error.empty(), "append without an output file");
  // Without quotes every '<' and '>' is a redirection, and no word holds a
  // blank; between quotes they are part of a word.
  if (!HasAny(line, "\"")) {
    Check(!HasAny(cl.name, "<>"), "a redirection sign in the command word");
    Check(!HasAny(cl.tail, "<>"), "a redirection sign in the tail");
    Check(!HasAny(cl.input, "<> \t") && !HasAny(cl.output, "<> \t"),
          "a blank or sign in a redirection file");
    Check(!HasAny(cl.name, " \t"), "a blank in the command word");
    for (const std::string& a : cl.args)
      Check(!a.empty() && !HasAny(a, " \t"), "an empty or blank argument");
  }
  // The command's characters all come from the line.
  Check(cl.name.size() + cl.tail.size() <= line.size(), "more characters than the line");

  // Name patterns and rename masks on the words: they must end and stay
  // within the words they are given.
  std::vector<std::string> words = cl.args;
  words.insert(words.begin(), cl.name);
  for (std::size_t i = 0; i + 1 < words.size() && i < 4; ++i) {
    const std::string& pattern = words[i];
    const std::string& name = words[i + 1];
    bool matches = command::DosPatternMatches(pattern, name);
    Check(matches == ModelDosPattern(pattern, name),
          "the interpreter's matcher differs from the rules");
    Check(matches == MatchDosPattern(pattern.data(), pattern.size(), name.data(), name.size()),
          "the interpreter and the DOS layer disagree");
    if (pattern == name && !command::HasWildcards(pattern) &&
        (pattern.empty() || pattern.back() != '.'))
      Check(matches, "a name does not match itself");
    if (pattern == "*.*") Check(matches, "the match-all pattern fails");
    std::string renamed = command::ApplyRenameMask(name, pattern);
    Check(renamed.size() <= name.size() + pattern.size() + 1, "a rename longer than name and mask");
    if (!command::HasWildcards(pattern))
      Check(renamed == pattern, "a mask without wildcards is not the name");
  }
}

}  // namespace fuzzcheck

using namespace fuzzcheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> params = {"ZIP.BAT", "A.ZIP", "*.*"};
  auto env = [](const std::string& name) { return name.empty() ? std::string() : "V_" + name; };
  std::vector<std::string> lines = command::SplitBatchLines(text);
  std::size_t kept = 0;
  for (std::string line : lines) {
    Check(!HasAny(line, "\r\n\x1a"), "a line end or Ctrl-Z inside a batch line");
    kept += line.size();
    CheckParsed(line);
    std::size_t k = 0;
    while (k < line.size() && command::IsBlank(line[k])) ++k;
    line.erase(0, k);
    if (line.empty() || line[0] == ':') continue;
    std::string substituted = command::SubstituteBatchParameters(line, params, env);
    if (line.find('%') == std::string::npos) Check(substituted == line, "a line without % changed");
    CheckParsed(substituted);
  }
  Check(kept <= text.size() && lines.size() <= text.size(), "more batch text than was read");
  return 0;
}
