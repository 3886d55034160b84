// The Begin confirmation: shows the tool and switches of the job, runs it on
// Enter, and brings the user back to a repainted file screen with the menu of
// the current action open.
#include "console/console.h"
#include "jobs/jobs.h"
#include "state/shared_state.h"

namespace {

// The Enter row's suffix: which member selection the job will offer.
struct BeginSuffixRule {
  const char* switchText;
  bool unzipOnly;
  const char* suffix;
};

const BeginSuffixRule BeginSuffixes[] = {
    {" ", true, " with selective extraction to disk"},
    {" -o ", false, " with selective extraction (Overwrite Existing Files)"},
    {" -p ", false, " with selective extraction to printer"},
    {" -cm ", false, " with selective extraction to screen"},
};

// True for the switches after which the list is kept: view and test change
// nothing in the directory.
bool KeepsFileList() {
  return SharedState.SwitchText == " -v " || SharedState.SwitchText == " -t ";
}

}  // namespace

// Picks the first suffix whose condition holds; "" when none does.
const char* BeginSuffix() {
  for (const BeginSuffixRule& rule : BeginSuffixes) {
    if (SharedState.SwitchText != rule.switchText) continue;
    if (rule.unzipOnly && SharedState.CurrentTool != UnzipTool) continue;
    return rule.suffix;
  }
  return "";
}

// Shows the confirmation, runs the job on Enter and reopens the menu.
void ConfirmBegin() {
  ClearWindow();
  WriteLine();
  WriteLine();
  WriteText("Current Action - ");
  WriteText(SharedState.CurrentTool);
  WriteText(SharedState.SwitchText);
  WriteLine();
  WriteText("File Selection complete ");
  WriteLine();
  WriteText("Hit [Enter] to continue");
  WriteText(BeginSuffix());
  WriteLine();
  WriteText("or  [ESC] to select more files or change options");
  WriteLine();

  bool escaped = false;
  for (;;) {
    unsigned char key = GetKey();
    if (key == KeyEsc) {
      ClearWindow();
      SetWindow(1, 1, ScreenColumns, ScreenRows);
      escaped = true;
      break;
    }
    if (key == KeyEnter) {
      StartJob();
      escaped = JobBackedOut == 1;
      break;
    }
  }

  if (!escaped && !KeepsFileList()) FileScreen.loadFileList();
  FileScreen.redraw();
  if (SharedState.ReturnToStart) return;
  if (SharedState.CurrentTool == ZipTool)
    RunZipMenu();
  else
    RunUnzipMenu();
}
