// Placeholders until the tree scan and browser land; the owner deletes this file.
#include "tree/tree.h"
#include "control/shared_state.h"
#include "dos/dos.h"
void ResetScanCounters() {}
void ScanDirectoryTree() {}
void PrepareDirectoryList() {}
void ShowDirectoryList() {}
void BrowseDirectories() {
  ChangeDir("\\");
  SharedState.WorkDir = "\\";
}
