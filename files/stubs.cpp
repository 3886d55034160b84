// Placeholders until the file screen lands; the owner deletes this file.
#include "files/files.h"
#include "control/shared_state.h"
void SelectListWindow() {}
void DrawFileScreen() {}
void LoadFileList() {}
void DrawFirstPage() {}
void RunFileScreen() {}
void RedrawFileScreen() {}
void DrawHelpLine() {}
void WriteEstimateField() {}
void UpdateSelectionTotals(std::int16_t) {}
std::int16_t FindExtensionPosition(const HostName&) { return 0; }
