// The Extract Files screen: for each archive of an UNZIP job it decides what
// files.$$$ holds. Test and view take the whole archive ("*.*"); the other
// switches show the archive's member listing as a scrolling list on which
// members are tagged, and B writes the tagged members' names.
//
// Cases the listing leaves open, decided here:
// - A listing without any member (an empty archive, an unreadable or foreign
//   listing): the screen says there is nothing to extract, waits for Enter,
//   writes "NO FILES SELECTED" into the list file so that nothing is
//   extracted, and the job goes on. No table is indexed.
// - More members than the tables hold (MemberCapacity): the first
//   MemberCapacity are listed and can be tagged one by one; row 25 says how
//   many are listed. S tags the members beyond the tables as well, and B then
//   writes "*.*" when every member is tagged, so that all of them are
//   extracted; with some listed member untagged since, it writes the tagged
//   names and then those of the members beyond, read again from the
//   listing. U untags them again.
// - Member names are written whole into the list file, however long (the
//   listing line beyond column 80 is kept for that); only their rows on the
//   screen are cut, to 77 characters, so that a row never wraps or scrolls
//   the window, with a » in the last column when something was cut.
// - The archive path on row 22 and the header and totals rows are shortened
//   for display only, so that nothing runs past the row.
#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "dos/dos.h"
#include "extract/extract.h"
#include "screens/screen_images.h"
#include "shell/shell.h"
#include "state/shared_state.h"

namespace {

constexpr int PgUpSteps = 13;
constexpr int PgDnSteps = 14;

// Characters of a member row shown after its two tag columns: the row ends
// in column 79, so that writing it never wraps onto the next row.
constexpr std::size_t RowTextWidth = 77;
// Widths of the header and totals rows, and of the archive path on row 22
// (columns 17 to 79, inside the box).
constexpr std::size_t HeaderWidth = 77;
constexpr std::size_t TotalsWidth = 69;
constexpr std::size_t ArchivePathWidth = 63;
// Marks a row whose text goes on beyond what is shown.
constexpr unsigned char CutMark = 0xAF;

constexpr const char* ListFileName = "files.$$$";
constexpr const char* ListingFileName = "unzip.lst";
constexpr const char* AllMembers = "*.*";
constexpr const char* NoFilesSelected = "NO FILES SELECTED";
constexpr const char* KeyLine =
    " Spacebar = (un)Select \xC4 S = Select all \xC4 U = Unselect all \xC4 B = Begin";
constexpr const char* ActionWord = " EXTRACT  ";
constexpr const char* ExitPrompt = "Exit Brackenday ??  Y or N";
constexpr int ExitPromptColumn = 27;
constexpr int ExitPromptErase = 27;

// The names of the extraction options, by switch text.
struct OptionName {
  const char* switchText;
  const char* name;
};
constexpr OptionName OptionNames[] = {
    {" ", "Extract to Disk"},       {"", "Extract to Disk"},        {" -o ", "Overwrite Files"},
    {" -p ", "Extract to Printer"}, {" -cm ", "Extract to Screen"},
};

// The list file; kept here so that its buffer is not on the stack.
TextFile ListFile;

ExtractStateRecord& S = ExtractState;

// Writes one text file of a single line into the current directory.
void WriteSingleLineFile(const char* name, const char* line) {
  CreateTextFile(ListFile, name);
  WriteText(ListFile, line);
  WriteLine(ListFile);
  CloseTextFile(ListFile);
}

// Yellow on brown, the highlighted member row.
void HighlightColours() {
  SetForeground(Yellow);
  SetBackground(Brown);
}

// Light grey on black, the other member rows.
void ListColours() {
  SetForeground(LightGrey);
  SetBackground(Black);
}

// The whole screen as the window (the cursor goes to its top left).
void SelectWholeScreen() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
}
// The member list window, screen rows 5 to 18.
void SelectListWindow() {
  SetWindow(1, 5, ScreenColumns, 4 + MemberWindowRows);
}

// A text cut to width for display, with CutMark as its last character when
// something was cut.
template <std::size_t C>
Text<C> ShownCut(const Text<C>& t, std::size_t width) {
  Text<C> shown(t);
  if (shown.Length() > width) {
    shown.Truncate(width - 1);
    shown.AppendChar(CutMark);
  }
  return shown;
}

// Writes member i's row at column 1 of the cursor's row: its tag right-aligned
// in two columns, then its text; a highlighted row leaves the list colours in
// force afterwards.
void DrawMemberRow(int i, bool highlight) {
  MoveTo(1, CursorRow());
  if (highlight)
    HighlightColours();
  else
    ListColours();
  WriteText(S.MemberTags[i], 2);
  WriteText(S.MemberRows[i]);
  if (highlight) ListColours();
}

// Draws member i on list row row.
void DrawMemberAt(int i, int row, bool highlight) {
  MoveTo(1, row);
  DrawMemberRow(i, highlight);
}

// True when every member, those beyond the tables included, is tagged.
bool EveryMemberTagged() {
  if (S.MembersNotStored > 0 && S.AllBeyondTagged == 0) return false;
  for (int i = 1; i <= S.MemberCount; ++i)
    if (S.MemberTags[i] != TagMark) return false;
  return true;
}

// Row 25 below a listing longer than the tables: how many members are
// listed, and that S then B extracts them all.
void DrawNotListedNote() {
  if (S.MembersNotStored <= 0) return;
  int column = CursorColumn();
  int row = CursorRow();
  SelectWholeScreen();
  MoveTo(1, 25);
  NormalColours();
  std::int64_t all = static_cast<std::int64_t>(S.MemberCount) + S.MembersNotStored;
  WriteText("Listed ");
  WriteNumber(S.MemberCount);
  WriteText(" of ");
  WriteNumber(all);
  WriteText(" members; S then B extracts all");
  SelectListWindow();
  MoveTo(column, row);
  ListColours();
}

// An archive whose listing gave no member: says so, waits for Enter and
// leaves a list file that extracts nothing.
void ShowNothingToExtract() {
  MoveTo(1, 1);
  NormalColours();
  WriteText("No members found in this archive - nothing to extract - HIT RETURN ");
  Str255 ignored;
  ReadLine(ignored);
  WriteSingleLineFile(ListFileName, NoFilesSelected);
  S.ExtractDone = "q";
  ClearWindow();
}

// One step of the highlight upwards, scrolling the list down at the top.
void UpStep() {
  if (S.MemberCount == 1) return;
  int r = CursorRow();
  if (S.CurrentMember > 1) --S.CurrentMember;
  if (S.CurrentMember > 1) {
    DrawMemberAt(S.CurrentMember, r - 1, true);
    WriteLine();
    DrawMemberAt(S.CurrentMember + 1, r, false);
    MoveTo(1, r - 1);
    if (r - 1 == 1) {
      InsertRow();
      DrawMemberAt(S.CurrentMember - 1, 1, false);
      WriteLine();
    }
  } else {
    DrawMemberAt(1, 1, true);
    WriteLine();
    DrawMemberAt(2, 2, false);
    WriteLine();
    MoveTo(1, 1);
  }
}

// One step of the highlight downwards, scrolling the list up at the bottom so
// that the next member stays visible.
void DownStep() {
  if (S.MemberCount == 1) return;
  int r = CursorRow();
  if (S.CurrentMember < S.MemberCount) {
    ++S.CurrentMember;
    S.AtLastMember = 0;
  }
  if (S.CurrentMember == S.MemberCount) {
    if (S.AtLastMember == 1) return;
    DrawMemberAt(S.CurrentMember, r + 1, true);
    DrawMemberAt(S.CurrentMember - 1, r, false);
    MoveTo(1, r + 1);
    S.AtLastMember = 1;
    return;
  }
  DrawMemberAt(S.CurrentMember, r + 1, true);
  WriteLine();  // on the last row this scrolls the window up by one
  MoveTo(1, CursorRow() - 2);
  DrawMemberRow(S.CurrentMember - 1, false);
  WriteLine();
  MoveTo(1, CursorRow() + 1);
  DrawMemberRow(S.CurrentMember + 1, false);
  MoveTo(1, CursorRow() - 1);
}

// Writes the same two tag columns on every visible list row, and once more
// in the highlight colours at the highlighted row.
void RewriteTagColumns(const char* tag, bool keepForeground) {
  int column = CursorColumn();
  int row = CursorRow();
  int rows = S.MemberCount < MemberWindowRows ? S.MemberCount : MemberWindowRows;
  for (int r = 1; r <= rows; ++r) {
    MoveTo(1, r);
    WriteText(tag);
  }
  MoveTo(column, row);
  if (keepForeground) {
    SetBackground(Brown);
    WriteText(tag);
    SetBackground(Black);
  } else {
    HighlightColours();
    WriteText(tag);
    ListColours();
  }
  MoveTo(column, row);
}

// Makes ExitDir current; a bare drive ("C:", as a shortened root) means its
// root, not the drive's current directory.
void ChangeToExitDir() {
  HostPath dir(S.ExitDir);
  if (dir.Length() == 2 && dir.At(2) == ':') dir.Append("\\");
  ChangeDir(dir);
}

// The screen's own exit confirmation on row 25; returns on N.
void ConfirmExtractExit() {
  int column = CursorColumn();
  int row = CursorRow();
  SelectWholeScreen();
  MoveTo(ExitPromptColumn, 25);
  SetForeground(Yellow);
  SetBackground(Blue);
  WriteText(ExitPrompt);
  NormalColours();
  SelectListWindow();
  MoveTo(column, row);
  for (;;) {
    S.ExitAnswer = GetKey();
    if (S.ExitAnswer == 'y' || S.ExitAnswer == 'Y') {
      SelectWholeScreen();
      ClearWindow();
      RunShellCommand(Str255("del unzip.lst"));
      RunShellCommand(Str255("del files.$$$"));
      ChangeToExitDir();
      Terminate(0);
    }
    if (S.ExitAnswer == 'n' || S.ExitAnswer == 'N') {
      column = CursorColumn();
      row = CursorRow();
      SelectWholeScreen();
      MoveTo(ExitPromptColumn, 25);
      NormalColours();
      WriteText("", ExitPromptErase);
      SelectListWindow();
      MoveTo(column, row);
      DrawNotListedNote();
      ListColours();
      return;
    }
  }
}

// The archive's path for row 22: a shortened drive root loses its backslash,
// and a path too long for the box keeps its end.
HostPath ArchivePathShown() {
  HostPath dir(S.ArchiveDirText);
  if (dir.Length() == 3 && dir.At(2) == ':' && dir.At(3) == '\\') dir.Truncate(2);
  HostPath path(dir);
  path.Append("\\");
  path.Append(S.ArchiveName);
  if (path.Length() <= ArchivePathWidth) return path;
  HostPath shown("...");
  shown.Append(path.Copy(path.Length() - (ArchivePathWidth - 3) + 1, ArchivePathWidth - 3));
  return shown;
}

}  // namespace

// Decides what files.$$$ holds for one archive of an UNZIP job.
void ExtractArchive(const HostPath& toolDir, const Str255& switchText,
                    const HostPath& archiveName) {
  S.ToolDir = toolDir;
  S.ArchiveName = archiveName;
  S.ExitDir = toolDir;
  bool wholeArchive = switchText == " -t " || switchText == " -v ";
  if (wholeArchive) ListAllMembers();
  S.ExtractSwitch = switchText;
  if (!wholeArchive) SelectMembers();
}

// Test and view: the whole archive, "*.*" in both scratch files.
void ListAllMembers() {
  WriteSingleLineFile(ListingFileName, AllMembers);
  WriteSingleLineFile(ListFileName, AllMembers);
}

// Lists the archive, shows its members and runs the key loop.
void SelectMembers() {
  for (int i = 0; i <= MemberCapacity; ++i) S.MemberTags[i] = "";
  S.AllBeyondTagged = 0;
  S.CurrentMember = 1;
  S.AtLastMember = 0;
  ListArchive();
  NameExtractOption();
  S.ListingFileName = ListingFileName;
  ReadListing(S.ListingFileName);
  DrawExtractScreen();
  MoveTo(1, 1);
  S.CurrentMember = 1;
  if (S.MemberCount == 0) {
    ShowNothingToExtract();
    return;
  }
  RunExtractScreen();
}

// Names the extraction option after the switch text; an unknown switch keeps
// the name shown before.
void NameExtractOption() {
  for (const OptionName& option : OptionNames)
    if (S.ExtractSwitch == option.switchText) {
      S.ExtractOptionText = option.name;
      return;
    }
}

// Paints the frame, the option, free space, header, totals, archive path,
// help line and the first page of members with member 1 highlighted.
void DrawExtractScreen() {
  ClearWindow();
  SelectWholeScreen();
  S.ArchiveDirText = CurrentDir(0);
  DrawScreenImage(ExtractScreenImage, 0, ExtractScreenImageLength);

  SetForeground(Yellow);
  SetBackground(Blue);
  MoveTo(63, 20);
  WriteNumber(DiskFreeBytes(0), 9);
  WriteLine();
  MoveTo(21, 20);
  WriteText(S.ExtractOptionText);
  MoveTo(1, 3);
  WriteText("  ");
  WriteText(ShownCut(S.ListingHeader, HeaderWidth));
  MoveTo(17, 22);
  WriteText(ArchivePathShown());

  NormalColours();
  MoveTo(1, 24);
  SetForeground(Yellow);
  WriteText(KeyLine);
  SetForeground(BlinkingYellow);
  WriteText(ActionWord);
  SetForeground(LightGrey);

  SetWindow(1, 4, ScreenColumns, 19);
  SetBackground(Black);
  SetForeground(Yellow);
  MoveTo(1, 1);
  WriteText("  ");
  WriteText(ShownCut(S.ListingTotals, TotalsWidth));
  WriteText(" File(s)");
  WriteLine();
  NormalColours();

  SelectListWindow();
  MoveTo(1, 1);
  for (int i = 1; i <= S.MemberCount; ++i) {
    S.MemberRows[i] = ShownCut(S.ListingLines[i], RowTextWidth);
    if (i > MemberWindowRows) continue;
    WriteText("  ");
    WriteText(S.MemberRows[i]);
    if (i < MemberWindowRows) MoveTo(1, i + 1);
  }
  if (S.MemberCount == 0) return;
  MoveTo(1, 1);
  HighlightColours();
  WriteText("  ");
  WriteText(S.MemberRows[1]);
  ListColours();
  DrawNotListedNote();
}

// The key loop: until Begin has written the list file or upper-case Q.
void RunExtractScreen() {
  S.CurrentMember = 1;
  S.ExtractDone = "";
  for (;;) {
    S.LastKey = GetKey();
    if (S.LastKey != 0)
      HandleExtractKey(S.LastKey);
    else
      HandleExtractMoveKey(GetKey());
    S.SavedColumn = CursorColumn();
    S.SavedRow = CursorRow();
    if (S.ExtractDone == "q" || S.LastKey == 'Q') return;
  }
}

// A plain key of the key loop. Only upper-case Q leaves the loop, which
// RunExtractScreen tests itself.
void HandleExtractKey(unsigned char key) {
  S.SelectionCounter = 1;
  switch (key) {
    case 'b':
    case 'B':
      WriteMemberList();
      break;
    case 's':
    case 'S':
      SelectAllMembers();
      break;
    case 'u':
    case 'U':
      UnselectAllMembers();
      break;
    case ' ':
      ToggleMemberTag();
      break;
    case KeyEsc:
      ConfirmExtractExit();
      break;
    default:
      break;
  }
}

// An extended key of the key loop, by its scan code.
void HandleExtractMoveKey(unsigned char scanCode) {
  switch (scanCode) {
    case ScanUp:
      UpStep();
      break;
    case ScanPgUp:
      for (int n = 0; n < PgUpSteps; ++n) UpStep();
      break;
    case ScanDown:
      DownStep();
      break;
    case ScanPgDn:
      if (S.CurrentMember > S.MemberCount) S.CurrentMember = S.MemberCount;
      for (int n = 0; n < PgDnSteps; ++n) {
        DownStep();
        if (S.CurrentMember == S.MemberCount && S.AtLastMember == 1) break;
      }
      break;
    default:
      break;
  }
}

// Space: tags or untags the highlighted member and redraws its row.
void ToggleMemberTag() {
  Text<15>& tag = S.MemberTags[S.CurrentMember];
  if (tag == TagMark)
    tag = "";
  else
    tag = TagMark;
  int row = CursorRow();
  DrawMemberAt(S.CurrentMember, row, true);
  MoveTo(1, row);
}

// S: tags every member, those beyond the tables included, and rewrites the
// visible tag columns.
void SelectAllMembers() {
  for (int i = 1; i <= S.MemberCount; ++i) S.MemberTags[i] = TagMark;
  S.AllBeyondTagged = 1;
  Text<2> tag(" ");
  tag.Append(TagMark);
  RewriteTagColumns(tag.CStr(), false);
}

// U: untags every member and blanks the visible tag columns.
void UnselectAllMembers() {
  for (int i = 1; i <= S.MemberCount; ++i) S.MemberTags[i] = "";
  S.AllBeyondTagged = 0;
  RewriteTagColumns("  ", true);
}

// B: writes the tagged members' whole names into files.$$$, one a line in
// listing order, or "NO FILES SELECTED"; ends the key loop.
void WriteMemberList() {
  ClearWindow();
  CreateTextFile(ListFile, ListFileName);
  if (S.MembersNotStored > 0 && EveryMemberTagged()) {
    WriteText(ListFile, AllMembers);
    WriteLine(ListFile);
    ++S.SelectionCounter;
  } else {
    for (int i = 1; i <= S.MemberCount; ++i) {
      if (S.MemberTags[i] != TagMark) continue;
      WriteText(ListFile, S.MemberNames[i]);
      WriteLine(ListFile);
      ++S.SelectionCounter;
    }
    // S tagged the members beyond the tables too, and a member listed was
    // untagged since: their names come from the listing itself.
    // (The counter stops at its largest value; past 1 it only says that
    // something was written.)
    if (S.MembersNotStored > 0 && S.AllBeyondTagged != 0) {
      std::int32_t next = S.SelectionCounter + WriteNamesBeyondTables(S.ListingFileName, ListFile);
      S.SelectionCounter = static_cast<std::int16_t>(std::min<std::int32_t>(next, INT16_MAX));
    }
  }
  if (S.SelectionCounter == 1) {
    WriteText(ListFile, NoFilesSelected);
    WriteLine(ListFile);
  }
  CloseTextFile(ListFile);
  S.ExtractDone = "q";
  ClearWindow();
}
