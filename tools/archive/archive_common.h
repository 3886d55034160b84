// What PKZIP.EXE and PKUNZIP.EXE share: how names reach the screen and the
// listing file, DOS wildcards, DOS and host paths, list files, the terminal
// (prompts, keys, passwords), Ctrl-C, and the member listing of "-v".
#pragma once

#include <zip.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// ---- Start and interruption ----------------------------------------------

// Prepares a tool: locale for case folding, the DOS layer, and handlers
// that turn Ctrl-C, SIGTERM and SIGHUP into a request to stop cleanly.
// Started by our DOS programs (they hand down BKD_COMMAND_TAIL and the
// machine's state) the tool is inside the DOS machine: DOS paths, code page
// 437, CR LF into files and pipes; it stops when started outside every
// mapped drive. Started from a Linux shell it is a Linux program: host
// paths, the locale, LF.
void StartTool(const char* toolName);
// The tool's name for messages ("PKZIP", "PKUNZIP").
const char* ToolName();
// Set once Ctrl-C (or SIGTERM/SIGHUP) arrived; work stops at the next check.
extern std::atomic<bool> Interrupted;
// Exit codes of both archivers, the same whatever the switch (extraction,
// test, listing, adding, deleting).
constexpr int ExitOk = 0;       // everything asked for was done
constexpr int ExitWarning = 1;  // done, but a file or member was skipped or refused (each named)
constexpr int ExitDamaged = 2;  // the archive is damaged or is no zip archive
// An archive of a kind neither archiver reads (split over several files)
// is refused with the code of a thing not supported.
constexpr int ExitNotSupported = ExitWarning;
constexpr int ExitUsage = 3;  // a bad switch, or a named file or archive that is not there
constexpr int ExitDiskFull =
    4;  // writing failed (disk full, no permission); the old archive is kept
// After Ctrl-C, SIGTERM or SIGHUP, as DOS programs end on Ctrl-C.
constexpr int ExitInterrupted = 255;

// ---- Output ----------------------------------------------------------------

// True inside the DOS machine (see StartTool).
bool InsideDos();
// How names and texts are written: in code page 437 inside the DOS machine
// (the front end's child screen and the listing unzip.lst read code page
// 437); from a Linux shell, to a terminal or a pipe alike, in the locale's
// character set.
bool OutputIsCp437();
// The line end of standard output: CR LF inside the DOS machine when it is
// not a terminal (a DOS text file), LF on a terminal and from a Linux shell.
const char* LineEnd();
// A name as it is printed: in the output's character set, with every
// character that has no form there, and every control character, shown
// as '?'. *substituted tells whether its code page 437 form needed a '?'.
std::string DisplayName(const std::string& utf8, bool* substituted = nullptr);
// The code page 437 form used for listings, whatever the output is.
std::string Cp437Form(const std::string& utf8, bool* substituted = nullptr);
// Writes a line to standard output, ended by LineEnd(). Flushes.
void OutLine(const std::string& text);
// Writes text without a line end and flushes (prompts, progress).
void OutText(const std::string& text);
// Writes text without flushing it: the member lines of a run whose output
// is not a terminal, which go out as stdio's buffer fills, before any
// other message, and at the end.
void OutBuffered(const std::string& text);
// Writes "TOOL: message" to standard error.
void Complain(const std::string& message);
// True when standard output is a terminal (progress may be redrawn in place).
bool OutputIsTerminal();

// What OutLine, OutText and Complain wrote on a worker thread while it
// worked on one member, kept to be written later in member order.
struct CapturedOutput {
  struct Piece {
    bool toError;  // standard error (Complain), else standard output
    std::string text;
  };
  std::vector<Piece> pieces;
};
// Sends this thread's OutLine, OutText and Complain into *into from now on;
// null writes them again.
void CaptureOutput(CapturedOutput* into);
// True while this thread's output is captured (work on a worker thread,
// which must not wait for a key).
bool OutputCaptured();
// Writes what was captured and empties it. Standard output is left to be
// flushed by the caller (standard error flushes it first).
void ReplayOutput(CapturedOutput& out);

// ---- Names -----------------------------------------------------------------

// A name from a list file or the command line as UTF-8: bytes that already
// form UTF-8 with characters beyond ASCII stay as they are (a list written
// on the host), anything else is read as code page 437 (the front end's).
std::string DecodeName(const std::string& bytes);
// Code points of a UTF-8 text; malformed bytes count as one character each.
std::u32string CodePoints(const std::string& utf8);
// DOS wildcard match ignoring case, by the one matcher of
// base/dos_pattern.h on code points: the last dot of the last path part
// splits base and extension, '*' stands for any run within its part (also
// across '/'), '?' for one character or none at the end of a part, "*.*"
// matches everything and a pattern without a dot ("*.", "READ*") only
// names without an extension.
bool WildcardMatch(const std::string& patternUtf8, const std::string& nameUtf8);
bool HasWildcard(const std::string& text);
// Equality ignoring case (code points folded by the C.UTF-8 locale).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// ---- Paths -----------------------------------------------------------------

// True when the DOS layer is in force (the drive map could be read).
bool DosPathsInForce();
// The host path for a path named on the command line or in a list file.
// Inside the DOS machine it is a DOS path (D:\WORK\SAVE.ZIP; '/' is read as
// '\' on the current drive), and false with a message in *error when it
// names an unmapped drive or leaves its drive. From a Linux shell it is a
// host path as given (relative to the working directory), unless it begins
// with a mapped drive letter and a colon, which makes it a DOS path.
bool ResolvePath(const std::string& given, std::string* hostPath, std::string* error);
// The path as stored in an archive: UTF-8, '/' between names, no drive, no
// leading slash, no "." or ".." parts.
std::string ArchivePathOf(const std::string& givenUtf8);
// Adds ".ZIP" (".zip" when the name has lower-case letters) to a name
// whose last part has no dot.
std::string WithZipExtension(const std::string& name);
bool FileExists(const std::string& hostPath);
bool IsDirectory(const std::string& hostPath);

// Reads a list file: one name or wildcard per line, CR LF or LF, Ctrl-Z
// ends it, empty lines skipped, every other line taken whole (leading and
// trailing blanks are part of the name). The names keep
// their bytes (decode them with DecodeName). False when it cannot be read.
bool ReadListFile(const std::string& hostPath, std::vector<std::string>* names, std::string* error);

// The names given after the archive, with every "@list" replaced by the
// names of its lines. False (with a message) when a list cannot be read.
bool GatherNames(const std::vector<std::string>& args, std::vector<std::string>* names);

// ---- Terminal --------------------------------------------------------------

// True when standard input is a terminal.
bool InputIsTerminal();
// Reads one line typed on standard input (with echo on a terminal); false
// at end of input or after Ctrl-C.
bool ReadTypedLine(std::string* line);
// Reads one key from the terminal without echo; -1 when standard input is
// not a terminal, at its end, or after Ctrl-C.
int ReadKey();
// Shows the prompt and reads a password with echo off; false when there is
// no terminal, at end of input or after Ctrl-C.
bool ReadPassword(const std::string& prompt, std::string* password);

// ---- Archives --------------------------------------------------------------

// Why an archive split over several files (libzip's ZIP_ER_MULTIDISK) is
// not read, after its name.
constexpr const char* SplitRefusal = " is a split (multi-volume) archive - not supported";
// Message for a libzip error code with its system error, e.g. "Not a zip
// archive" or "Write error: No space left on device".
std::string ZipErrorText(int zipError, int systemError = 0);
std::string ZipErrorText(zip_error_t* error);
// Modification time of a member: the extended timestamp when the archive
// carries one, else its DOS time. When libzip cannot read the member's
// fields (its local header), *failed is set and the error is left on za;
// an absent timestamp is no error.
std::time_t MemberTime(zip_t* za, zip_uint64_t index, const zip_stat_t& st, bool* exact = nullptr,
                       bool* failed = nullptr);
// The member's name as UTF-8 (libzip converts code page 437 names); empty
// when libzip cannot give it.
std::string MemberName(zip_t* za, zip_uint64_t index);
// The same into *name; false when libzip cannot give it (the error is then
// on za).
bool MemberName(zip_t* za, zip_uint64_t index, std::string* name);
// The UTF-8 form of code page 437 bytes.
std::string Cp437ToUtf8String(const std::string& cp);
// A member's name from its stored bytes, by the rules of its host: with the
// UTF-8 flag (0x800) in flags it is UTF-8, and where those bytes are not,
// each byte outside a well-formed character is written as '#' and two hex
// digits; without it, an Info-ZIP Unicode path field that matches the
// bytes gives the name; else a name made on a Unix host (opsys 3) is its
// bytes as they are, whatever they are; any other host's is UTF-8 when its
// bytes are, else code page 437.
std::string MemberNameOf(std::string_view raw, std::uint16_t flags, std::uint8_t opsys,
                         std::string_view centralExtra);
// An archive comment as UTF-8: its bytes when they are UTF-8, else code page 437.
std::string GuessedText(const std::string& bytes);
// Marks the members that the patterns (names or wildcards, as bytes from a
// list file or the command line) name. A name is matched whole: exactly,
// else ignoring case; every member of that name is taken. A pattern that
// equals the shown form of a member whose name had characters replaced by
// '?' names that member alone (and is refused when other members could be
// meant as well), so that such a name can never pick a different member.
// Only a pattern that names no member is taken as a wildcard ("?.TXT"
// selects the member "?.TXT" alone when there is one). Patterns that
// select nothing are returned in *unmatched, ambiguous ones in *ambiguous.
// With damaged given, a member whose name libzip cannot give sets *damaged
// and stops the selection (the error is on za).
std::vector<bool> SelectMembers(zip_t* za, const std::vector<std::string>& patterns,
                                std::vector<std::string>* unmatched,
                                std::vector<std::string>* ambiguous, bool* damaged = nullptr);
// The same over count members whose names nameOf(i, &name) gives (false
// when it cannot: damaged, when given, is then set and the selection stops).
std::vector<bool> SelectMembersOf(std::size_t count,
                                  const std::function<bool(std::size_t, std::string*)>& nameOf,
                                  const std::vector<std::string>& patterns,
                                  std::vector<std::string>* unmatched,
                                  std::vector<std::string>* ambiguous, bool* damaged = nullptr);
// Writes the member listing of the archive: banner lines, the column header
// (holding "Attr  Name"), its underline, one line per member with its ratio
// and its name from column 60, a closing line without a percent sign, and a
// totals line; the archive comment follows. Only members whose entry in
// selected is true (all when selected is empty). With damaged given, a
// member whose name or time cannot be read is named as damaged instead of
// listed, and *damaged is set.
void WriteListing(zip_t* za, const std::string& archiveLabel, const std::vector<bool>& selected,
                  bool* damaged = nullptr);
// What one line of the listing shows of a member.
struct ListingRow {
  std::uint64_t size = 0, compSize = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::time_t mtime = 0;
  std::uint8_t opsys = 0;  // the host that made it
  std::uint32_t attr = 0;  // its external attributes
  bool encrypted = false;
  std::string name;  // UTF-8
};
// The listing of WriteListing over count members: row(i, &line) fills the
// line of member i, or gives false to leave it out; comment is UTF-8.
void WriteListingOf(const std::string& archiveLabel, std::size_t count,
                    const std::function<bool(std::size_t, ListingRow*)>& row,
                    const std::string& comment);

}  // namespace archive
