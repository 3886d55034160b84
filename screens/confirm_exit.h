// The Y/N exit question that the directory browser and the file screen share.
#pragma once

#include "base/text.h"

// "Exit Brackenday ??  Y or N" at column 50, row 4 of the current window.
// Returns on N (the question blanked again); on Y changes to homeDir (the
// directory the program started in), clears the screen and ends the program
// with exit code 0.
void ConfirmExit(const HostPath& homeDir);
