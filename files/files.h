// File selection: the "File Function" screen and the selection totals.
#pragma once

#include <cstdint>

#include "base/text.h"

constexpr int MaxFiles = 200;

// ListWindow: screen columns 1-80, rows 4-18.
void SelectListWindow();

void DrawFileScreen();
void LoadFileList();
void DrawFirstPage();
void RunFileScreen();
void RedrawFileScreen();
// Row 24: the key help and the blinking action word for CurrentTool.
void DrawHelpLine();
// The estimate field at screen (36,22): the estimate for ZIP, the UNZIP
// marker for UNZIP (yellow on blue).
void WriteEstimateField();

void UpdateSelectionTotals(std::int16_t entry);
std::int16_t FindExtensionPosition(const HostName& name);
