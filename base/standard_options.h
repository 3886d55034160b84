// --help and --version, the two options every program of Brackenday takes
// from a Linux shell. Called first thing in main: it prints and ends the
// program for these options and for unknown GNU-style options, and returns
// for everything the program reads itself.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The version of every program of this release (the package takes it too).
constexpr char BrackendayVersion[] = "1.0.0";

// Exit code of a call with an option, switch or argument the program does
// not know, the same in every program (the archivers' "bad switch").
constexpr int ExitBadOption = 3;

// How a program reads its arguments.
enum class ArgumentRule {
  None,         // takes no arguments at all (bkd, bkdinst)
  DosSwitches,  // reads its own DOS switches and names; only a first
                // argument starting with "--" is a GNU-style option, or
                // -h, -? or /? (DOS's help switches) alone
};

// Writes the usage lines at the top of help (up to its first line that is
// neither "Usage:" nor indented) to standard error, with the hint to --help.
inline void PrintUsage(const char* name, const char* help) {
  std::size_t end = 0;
  while (help[end] != '\0') {
    std::size_t next = end + std::strcspn(help + end, "\n");
    bool usageLine = std::strncmp(help + end, "Usage:", 6) == 0 || help[end] == ' ';
    if (!usageLine) break;
    end = help[next] == '\n' ? next + 1 : next;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%.*sTry '%s --help' for more information.\n", static_cast<int>(end), help,
               name);
}

// True for a DOS help switch: -h, -H, -? or /?.
inline bool IsDosHelpSwitch(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && arg[1] != '\0' && arg[2] == '\0' &&
         (arg[1] == '?' || (arg[0] == '-' && (arg[1] == 'h' || arg[1] == 'H')));
}

// Handles --help (help text to standard output, exit 0), --version (exit 0)
// and any other argument the rule does not leave to the program (the usage
// to standard error, exit ExitBadOption). help starts with the usage lines.
inline void TakeStandardOptions(int argc, char** argv, const char* name, const char* help,
                                ArgumentRule rule) {
  if (argc < 2) return;
  const bool dosHelp = rule == ArgumentRule::DosSwitches && argc == 2 && IsDosHelpSwitch(argv[1]);
  if (rule == ArgumentRule::DosSwitches && std::strncmp(argv[1], "--", 2) != 0 && !dosHelp) return;
  int last = rule == ArgumentRule::None ? argc - 1 : 1;
  for (int i = 1; i <= last; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || dosHelp) {
      std::fputs(help, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
  for (int i = 1; i <= last; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (Brackenday) %s\n", name, BrackendayVersion);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
  const char* bad = argv[1];
  std::fprintf(stderr, "%s: %s '%s'\n", name,
               bad[0] == '-' ? "unknown option" : "unexpected argument", bad);
  PrintUsage(name, help);
  std::exit(ExitBadOption);
}
