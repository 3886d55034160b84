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

// Exit code of a call with an option the program does not know.
constexpr int ExitBadOption = 2;

// How a program reads its arguments.
enum class ArgumentRule {
  None,         // takes no arguments at all (bkd, bkdinst)
  DosSwitches,  // reads its own DOS switches and names; only a first
                // argument starting with "--" is a GNU-style option
};

// Handles --help (help text to standard output, exit 0), --version (exit 0)
// and any other argument the rule does not leave to the program (the usage
// line to standard error, exit 2). help starts with the usage line.
inline void TakeStandardOptions(int argc, char** argv, const char* name, const char* help,
                                ArgumentRule rule) {
  if (argc < 2) return;
  if (rule == ArgumentRule::DosSwitches && std::strncmp(argv[1], "--", 2) != 0) return;
  int last = rule == ArgumentRule::None ? argc - 1 : 1;
  for (int i = 1; i <= last; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
  for (int i = 1; i <= last; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (Brackenday) %s\n", name, BrackendayVersion);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
  const char* bad = argv[1];
  std::size_t usageLength = std::strcspn(help, "\n");
  std::fprintf(stderr, "%s: %s '%s'\n%.*s\nTry '%s --help' for more information.\n", name,
               bad[0] == '-' ? "unknown option" : "unexpected argument", bad,
               static_cast<int>(usageLength), help, name);
  std::exit(ExitBadOption);
}
