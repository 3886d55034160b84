// The archive listing reader: PKUNZIP's " -v " listing of an archive written
// into unzip.lst by the command interpreter, then read back line by line.
// Only the layout of the text is relied on: a column header holding
// "Attr  Name" among the first 18 lines, its underline, one line per member
// holding a percentage within its first 80 characters (the name from
// column 60), a closing line without "%", and the totals line.
#include "dos/dos.h"
#include "extract/extract.h"
#include "shell/shell.h"

ExtractStateRecord ExtractState;

namespace {

constexpr int HeaderSearchLines = 18;
constexpr const char* HeaderMark = "Attr  Name";

// The listing file and the line being read; kept here so that their buffers
// are not on the stack.
TextFile ListingFile;
ListingLineText LongLine;

// Stores one member line: its first 80 characters for the screen, its whole
// name beyond them for the list file. Members past the table are counted.
void StoreMemberLine(const Text<80>& shown) {
  ExtractStateRecord& s = ExtractState;
  if (s.MemberCount >= MemberCapacity) {
    ++s.MembersNotStored;
    return;
  }
  ++s.MemberCount;
  s.ListingLines[s.MemberCount] = shown;
  s.MemberNames[s.MemberCount] = LongLine.Copy(MemberNameColumn, LongLine.Length());
}

// Opens the listing and reads on to its first member line: past the column
// header, which goes into header when one is found, and its underline.
void OpenAtMembers(const Str255& fileName, Str255* header) {
  OpenTextFile(ListingFile, fileName);
  Str255 line;
  for (int n = 1; n <= HeaderSearchLines; ++n) {
    ReadLine(ListingFile, line);
    if (line.Pos(HeaderMark) != 0) {
      *header = line;
      ReadLine(ListingFile, line);  // the underline of the column titles
      break;
    }
  }
}

// True when a listing line is a member line: a percentage within its first
// 80 characters.
bool IsMemberLine(const ListingLineText& line) {
  return Text<80>(line).Pos("%") != 0;
}

}  // namespace

// Has the interpreter run the tool's view option on the archive, its output
// redirected into unzip.lst in the current directory. An archive whose name
// starts like a switch or a list file ("-o.zip", "@x.zip") is named as
// ".\-o.zip", so that its name cannot change what PKUNZIP does. The tool's
// path and the archive travel in double quotes when they hold a blank, so
// that "C:\MY TOOLS\pkunzip" can never run C:\MY.BAT.
void ListArchive() {
  ListingCommandText& command = ExtractState.ListingCommand;
  const HostPath& archive = ExtractState.ArchiveName;
  ListingCommandText word = ExtractState.ToolDir;
  word.Append("\\pkunzip");
  command = "";
  AppendCommandWord(command, word);
  command.Append(" -v ");
  word = "";
  if (archive.At(1) == '-' || archive.At(1) == '@') word.Append(".\\");
  word.Append(archive);
  AppendCommandWord(command, word);
  command.Append(" >unzip.lst");
  RunShellCommand(command);
}

// Fills ListingHeader, ListingLines, MemberNames, MemberCount and
// ListingTotals from the named listing. I/O checking is off while reading:
// a missing or unreadable file makes every read an empty line, and its error
// is left pending (not taken) so that the next checked operation reports it.
void ReadListing(const Str255& fileName) {
  ExtractStateRecord& s = ExtractState;
  s.MemberCount = 0;
  s.MembersNotStored = 0;
  SetIoChecking(false);
  OpenAtMembers(fileName, &s.ListingHeader);

  // Member lines up to the first line without "%" in its first 80
  // characters; the end of the file reads as an empty line, so this ends.
  for (;;) {
    ReadLine(ListingFile, LongLine);
    Text<80> shown(LongLine);
    if (!IsMemberLine(LongLine)) {
      int closing = s.MemberCount + 1;
      s.ListingLines[closing] = shown;
      break;
    }
    StoreMemberLine(shown);
  }

  ReadLine(ListingFile, s.ListingTotals);
  CloseTextFile(ListingFile);
  SetIoChecking(true);
}

// Reads the listing again and writes the whole names of the members beyond
// the tables into out, one a line, in listing order; how many it wrote.
int WriteNamesBeyondTables(const Str255& fileName, TextFile& out) {
  SetIoChecking(false);
  Str255 header;
  OpenAtMembers(fileName, &header);
  int member = 0, written = 0;
  for (;;) {
    ReadLine(ListingFile, LongLine);
    if (!IsMemberLine(LongLine)) break;
    if (++member <= MemberCapacity) continue;
    WriteText(out, LongLine.Copy(MemberNameColumn, LongLine.Length()));
    WriteLine(out);
    ++written;
  }
  CloseTextFile(ListingFile);
  SetIoChecking(true);
  return written;
}
