// Program control: program start, the endless main cycle, the start screen
// and the Y/N exit confirmation.
#pragma once

// Fills SharedState for the first pass and clears the screen.
void ProgramStart();
// Runs pass after pass; never returns.
[[noreturn]] void RunMainCycle();
// Start screen: action toggle and drive choice; resets the per-pass fields.
void StartScreen();
// "Exit Brackenday ??  Y or N" at column 50, row 4 of the current window.
// Returns on N; ends the program in HomeDir with exit code 0 on Y.
void ConfirmExit();
