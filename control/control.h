// Program control: program start, the endless main cycle and the start
// screen.
#pragma once

// Fills SharedState for the first pass and clears the screen.
void ProgramStart();
// Runs pass after pass; never returns.
[[noreturn]] void RunMainCycle();
// Start screen: action toggle and drive choice; resets the per-pass fields.
void StartScreen();
