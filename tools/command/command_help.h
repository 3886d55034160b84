// The --help text of COMMAND.COM, shown from a Linux shell.
#pragma once

constexpr char CommandHelp[] =
    "Usage: COMMAND.COM [/C command line]\n"
    "Brackenday's DOS command interpreter. /C runs one command line and ends;\n"
    "without arguments it prompts for lines until exit.\n"
    "\n"
    "Internal commands: cd chdir cls copy del erase dir echo exit md path rd rem\n"
    "ren set type ver. Other commands are found as on DOS (.COM, .EXE, .BAT in\n"
    "the current directory and on PATH), then as a Linux program of that name.\n"
    "Redirection: > >> <. No Linux shell is ever involved.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See COMMAND.COM(1).\n";
