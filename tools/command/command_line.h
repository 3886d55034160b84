// How COMMAND.COM reads a command line: the redirections > >> < taken out,
// the command word, and the tail split at blanks. A word holding a blank
// travels in double quotes: between quotes a blank, '<' and '>' are part of
// the word, and the quotes themselves are taken away from the word (the tail
// keeps them, byte for byte). Every other character is taken literally. Also
// the DOS wildcard and rename-mask rules and batch-file parameter
// substitution. Texts are DOS texts (code page 437 bytes).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/dos_pattern.h"

namespace command {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline std::string UpperCase(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

// Equal ignoring the case of ASCII letters, as DOS compares names.
inline bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The words of a text split at blanks outside double quotes; runs of
// blanks separate like one. With unquote the quotes are taken away (""
// is an empty word), else the words keep them as written. Without
// tabIsBlank only ' ' separates, as RunProgram splits a tail.
inline std::vector<std::string> SplitWords(const std::string& s, bool unquote,
                                           bool tabIsBlank = true) {
  auto blank = [&](char c) { return c == ' ' || (tabIsBlank && c == '\t'); };
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string word;
    bool quoted = false;
    while (i < s.size() && (quoted || !blank(s[i]))) {
      if (s[i] == '"') quoted = !quoted;
      if (s[i] != '"' || !unquote) word += s[i];
      ++i;
    }
    out.push_back(word);
  }
  return out;
}

// The tail split at blanks outside double quotes, the quotes taken away.
inline std::vector<std::string> SplitAtBlanks(const std::string& s) {
  return SplitWords(s, true);
}

// The length of the word at s[i] (up to a blank outside quotes).
inline std::size_t WordLength(const std::string& s, std::size_t i) {
  std::size_t j = i;
  bool quoted = false;
  while (j < s.size() && (quoted || !IsBlank(s[j]))) {
    if (s[j] == '"') quoted = !quoted;
    ++j;
  }
  return j - i;
}

// A word without its double quotes.
inline std::string Unquoted(const std::string& word) {
  std::string out;
  for (char c : word)
    if (c != '"') out += c;
  return out;
}

// The interpreter's own commands.
inline constexpr const char* InternalCommands[] = {
    "CD",    "CHDIR", "CLS",   "COPY", "DEL", "DIR", "ECHO",   "ERASE", "EXIT", "GOTO", "IF",  "MD",
    "MKDIR", "PATH",  "PAUSE", "RD",   "REM", "REN", "RENAME", "RMDIR", "SET",  "TYPE", "VER",
};

inline bool IsInternalCommand(const std::string& word) {
  for (const char* name : InternalCommands)
    if (SameIgnoringCase(word, name)) return true;
  return false;
}

// One command line taken apart.
struct CommandLine {
  bool quiet = false;             // began with '@' (not echoed in a batch file)
  std::string name;               // the command word
  std::string tail;               // everything after it, outer blanks removed
  std::vector<std::string> args;  // the tail split at blanks, quotes taken away
  bool attached = false;          // the tail began right after the word ("cd..", "echo.")
  std::string input;              // file of '<', empty when none
  std::string output;             // file of '>' or '>>', empty when none
  bool append = false;            // '>>'
  std::string error;              // a DOS message when the line cannot be carried out
};

// Characters that end an internal command's name even without a blank
// after it, as in "cd..", "cd\", "echo." and "dir/w".
inline bool EndsCommandName(char c) {
  return c == '.' || c == '\\' || c == '/';
}

// Takes a command line apart.
inline CommandLine ParseCommandLine(const std::string& line) {
  CommandLine out;
  std::string rest;
  std::size_t i = 0;
  bool inQuotes = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') inQuotes = !inQuotes;
    if (inQuotes || (c != '>' && c != '<')) {
      rest += c;
      ++i;
      continue;
    }
    bool isOutput = c == '>';
    bool append = false;
    ++i;
    if (isOutput && i < line.size() && line[i] == '>') {
      append = true;
      ++i;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::string file;
    bool fileQuoted = false;
    while (i < line.size() &&
           (fileQuoted || (!IsBlank(line[i]) && line[i] != '>' && line[i] != '<'))) {
      if (line[i] == '"')
        fileQuoted = !fileQuoted;
      else
        file += line[i];
      ++i;
    }
    if (file.empty()) {
      out.error = "Syntax error";
    } else if (isOutput) {
      out.output = file;
      out.append = append;
    } else {
      out.input = file;
    }
    rest += ' ';
  }

  std::size_t b = 0;
  while (b < rest.size() && IsBlank(rest[b])) ++b;
  std::size_t e = rest.size();
  while (e > b && IsBlank(rest[e - 1])) --e;
  rest = rest.substr(b, e - b);
  if (!rest.empty() && rest[0] == '@') {
    out.quiet = true;
    rest.erase(0, 1);
    std::size_t k = 0;
    while (k < rest.size() && IsBlank(rest[k])) ++k;
    rest.erase(0, k);
  }

  std::size_t w = WordLength(rest, 0);
  out.name = Unquoted(rest.substr(0, w));
  bool nameQuoted = w != out.name.size();
  std::size_t t = w;
  while (t < rest.size() && IsBlank(rest[t])) ++t;
  out.tail = rest.substr(t);

  for (std::size_t k = 1; k < out.name.size() && !nameQuoted; ++k) {
    if (!EndsCommandName(out.name[k])) continue;
    std::string head = out.name.substr(0, k);
    if (IsInternalCommand(head)) {
      out.tail = out.name.substr(k) + rest.substr(w);
      out.name = head;
      out.attached = true;
    }
    break;
  }
  out.args = SplitAtBlanks(out.tail);
  return out;
}

// The commands of a pipeline "a | b | c": the line split at each '|'
// outside double quotes. Empty when a side is blank (a syntax error); one
// command when there is no '|'.
inline std::vector<std::string> SplitPipeline(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == '|' && !quoted) {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  out.push_back(current);
  if (out.size() > 1)
    for (const std::string& side : out)
      if (side.find_first_not_of(" \t") == std::string::npos) return {};
  return out;
}

// The lines of a batch file's text: CR, LF or CR LF end a line, Ctrl-Z
// ends the text, a last line without an end counts when not empty.
inline std::vector<std::string> SplitBatchLines(const std::string& text) {
  std::size_t end = text.find('\x1a');
  if (end == std::string::npos) end = text.size();
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < end; ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < end && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// True when a name holds the wildcards '*' or '?'.
inline bool HasWildcards(const std::string& s) {
  return s.find_first_of("*?") != std::string::npos;
}

// DOS wildcard rules on a name in code page 437 (base/dos_pattern.h): "*.*"
// every name, a pattern without a dot only names without one, '?' one
// character or none at the end of its part, case ignored.
inline bool DosPatternMatches(const std::string& pattern, const std::string& name) {
  return MatchDosPatternBytes(pattern.data(), pattern.size(), name.data(), name.size());
}

// One part (name or extension) of a rename mask applied to a source part.
inline std::string ApplyMaskPart(const std::string& source, const std::string& mask) {
  std::string out;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '*') {
      if (i < source.size()) out += source.substr(i);
      return out;
    }
    if (mask[i] == '?') {
      if (i < source.size()) out += source[i];
    } else {
      out += mask[i];
    }
  }
  return out;
}

// The new name of a file renamed with a DOS mask ("*.BAK", "A?C.*"): each
// '?' keeps the character at its place, '*' the rest of the name or
// extension, anything else is taken as written.
inline std::string ApplyRenameMask(const std::string& name, const std::string& mask) {
  if (!HasWildcards(mask)) return mask;
  std::size_t nd = name.rfind('.');
  std::string nameBase = nd == std::string::npos ? name : name.substr(0, nd);
  std::string nameExt = nd == std::string::npos ? "" : name.substr(nd + 1);
  std::size_t md = mask.rfind('.');
  std::string maskBase = md == std::string::npos ? mask : mask.substr(0, md);
  std::string base = ApplyMaskPart(nameBase, maskBase);
  if (md == std::string::npos) return base;
  std::string ext = ApplyMaskPart(nameExt, mask.substr(md + 1));
  return ext.empty() ? base : base + "." + ext;
}

// Replaces %0 to %9 with the batch file's parameters, %NAME% with the
// environment's value (empty when unset) and %% with one '%'.
inline std::string SubstituteBatchParameters(
    const std::string& line, const std::vector<std::string>& params,
    const std::function<std::string(const std::string&)>& env) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '%' || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    char d = line[i + 1];
    if (d == '%') {
      out += '%';
      ++i;
    } else if (d >= '0' && d <= '9') {
      std::size_t k = static_cast<std::size_t>(d - '0');
      if (k < params.size()) out += params[k];
      ++i;
    } else {
      std::size_t close = line.find('%', i + 1);
      if (close == std::string::npos) {
        out += c;
        continue;
      }
      out += env(line.substr(i + 1, close - i - 1));
      i = close;
    }
  }
  return out;
}

}  // namespace command
