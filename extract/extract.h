// Archive extraction: PKUNZIP's member listing read back from unzip.lst, and
// the "Extract Files" screen on which members are tagged.
//
// ExtractState is written only here: by ReadListing (the listing fields) and
// by the Extract Files screen (everything else). The job runner calls
// ExtractArchive once per tagged archive and reads nothing back but the list
// file files.$$$ that it leaves in the current directory.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "dos/dos.h"

// Members the listing table and the screen's tables hold; a listing with
// more members is read to its end, the members beyond are only counted.
constexpr int MemberCapacity = 1000;
// Rows of the member list window (screen rows 5 to 18).
constexpr int MemberWindowRows = 14;
// Column of a member line at which the member's name begins.
constexpr int MemberNameColumn = 60;

// A command line that carries a whole tool directory and archive name.
using ListingCommandText = Text<8191>;
// A listing line read whole: the columns and a member name of any host length.
using ListingLineText = Text<8191>;

struct ExtractStateRecord {
  // The listing as ReadListing leaves it.
  Str255 ListingHeader;                       // column header line, kept when none is found
  Text<80> ListingLines[MemberCapacity + 2];  // members from 1, then the closing line
  HostPath MemberNames[MemberCapacity + 1];   // each member's whole name, from column 60
  std::int16_t MemberCount = 0;               // member lines stored (closing line not counted)
  std::int32_t MembersNotStored = 0;          // member lines beyond MemberCapacity
  Str255 ListingTotals;                       // totals line

  // The screen and its job.
  ListingCommandText ListingCommand;  // listing command or a deletion
  Text<2> ExtractDone;                // "q" once Begin has written the list file
  Text<50> ListingFileName;           // "unzip.lst"
  Text<70> ExtractOptionText;         // name of the extraction option shown
  HostPath ArchiveName;               // the archive's file name, as the file list holds it
  HostPath ExitDir;                   // made current when the program is left from here
  HostPath ToolDir;                   // directory of the tools
  Text<20> ExtractSwitch;             // the switch text of the job
  HostPath ArchiveDirText;            // current directory, shown before the archive name
  std::int16_t SelectionCounter = 1;  // next position of a name written by Begin
  unsigned char ExitAnswer = 0;       // last key of the exit confirmation
  unsigned char LastKey = 0;          // first code of the last key (0: extended)
  std::uint8_t AtLastMember = 0;      // 1 once Down has highlighted the last member
  std::uint8_t AllBeyondTagged = 0;   // 1 while S has tagged the members not stored
  int SavedColumn = 1;
  int SavedRow = 1;
  std::int16_t CurrentMember = 1;           // highlighted member, from 1
  Text<80> MemberRows[MemberCapacity + 1];  // each member's row text as shown
  Text<15> MemberTags[MemberCapacity + 1];  // TagMark or empty
};

extern ExtractStateRecord ExtractState;

// Decides the list file for one archive of an UNZIP job: "*.*" for test and
// view, otherwise the members the user tags on the Extract Files screen.
void ExtractArchive(const HostPath& toolDir, const Str255& switchText, const HostPath& archiveName);
// Has the interpreter write PKUNZIP's member listing of ArchiveName into
// unzip.lst.
void ListArchive();
// Reads a member listing into the listing fields of ExtractState. Never
// stops the program itself: when the file cannot be read the error stays
// pending for the next checked operation.
void ReadListing(const Str255& fileName);
// Reads the listing again and writes the whole names of the members beyond
// the tables into out, one a line; how many it wrote.
int WriteNamesBeyondTables(const Str255& fileName, TextFile& out);

// The steps of the Extract Files screen.
void ListAllMembers();
void SelectMembers();
void NameExtractOption();
void DrawExtractScreen();
void RunExtractScreen();
void HandleExtractKey(unsigned char key);
void HandleExtractMoveKey(unsigned char scanCode);
void ToggleMemberTag();
void SelectAllMembers();
void UnselectAllMembers();
void WriteMemberList();
