// ConfirmExit: the Y/N exit question of the directory browser and the file
// screen, shown at column 50, row 4 of their list window.
#include "screens/confirm_exit.h"

#include "console/console.h"
#include "dos/dos.h"

static const char ExitQuestion[] = "Exit Brackenday ??  Y or N";  // 26 characters
constexpr int ExitQuestionLength = sizeof ExitQuestion - 1;

// Reads one key, upper-cased; an extended key (0 and its scan code) comes
// back as 0 so that its scan code is never taken for a letter.
static unsigned char ReadAnswerKey() {
  unsigned char key = GetKey();
  if (key == 0) {
    GetKey();
    return 0;
  }
  if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 32);
  return key;
}

void ConfirmExit(const HostPath& homeDir) {
  int column = CursorColumn();
  int row = CursorRow();
  MoveTo(50, 4);
  SetForeground(14);
  SetBackground(1);
  WriteText(ExitQuestion);
  WriteLine();
  NormalColours();
  MoveTo(column, row);
  for (;;) {
    unsigned char key = ReadAnswerKey();
    if (key == 'Y') {
      // Home first, so that a fatal failure leaves the screen readable.
      ChangeDir(homeDir);
      SetWindow(1, 1, ScreenColumns, ScreenRows);
      ClearWindow();
      Terminate(0);
    }
    if (key == 'N') {
      column = CursorColumn();
      row = CursorRow();
      MoveTo(50, 4);
      WriteText("", ExitQuestionLength);
      WriteLine();
      MoveTo(column, row);
      return;
    }
  }
}
