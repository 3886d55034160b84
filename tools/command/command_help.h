// The --help text of COMMAND.COM, shown from a Linux shell.
#pragma once

// Holds the usage text as one array, joined by the compiler from adjacent literals, so each line
// needs its own \n. Nothing ties it to the code: the command names repeat InternalTable, and the
// switches repeat what TakeSwitch, DoSort and ParseFind accept, so a change there must be made
// here by hand. The percent signs are literal (%%v is how a batch file writes a for variable), so
// the text must be written as data, never passed as a printf format.
constexpr char CommandHelp[] =
    "Usage: COMMAND.COM [/C command line]\n"
    "Brackenday's DOS command interpreter. /C runs one command line and ends;\n"
    "without arguments it prompts for lines until exit.\n"
    "\n"
    "Internal commands: call cd chdir cls copy date del dir echo erase exit for\n"
    "goto if md mkdir path pause prompt rd rem ren rename rmdir set shift time\n"
    "type ver vol, and DOS's own filters more, sort (/R /+n) and find (/V /C /N\n"
    "/I \"text\" [files]), found before any Linux program of those names.\n"
    "dir takes /P /W /S /B /A[:attributes] /O[:order]. Other commands are found\n"
    "as on DOS (.COM, .EXE, .BAT in the current directory and on PATH), then as\n"
    "a Linux program of that name.\n"
    "Batch files: %0-%9 and shift, %NAME%, call, for %%v in (set) do, if [not]\n"
    "errorlevel/exist/==, goto, echo., and Ctrl-C asks \"Terminate batch job\".\n"
    "Redirection > >> < and pipes a | b | c (through temporary files). The\n"
    "devices NUL, CON, PRN, AUX, COM1-COM4, LPT1-LPT3 exist in every directory:\n"
    "NUL discards, CON is the screen and keyboard (Ctrl-Z ends its text), PRN\n"
    "and LPT1-3 print through lp, AUX and COM1-4 are refused. No Linux shell\n"
    "is ever involved. The clock is shown by date and time, never set.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See COMMAND.COM(1).\n";
