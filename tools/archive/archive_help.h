// The --help texts of PKZIP.EXE and PKUNZIP.EXE, shown from a Linux shell.
#pragma once

// Holds two fixed texts, one per tool, each a single array that the compiler joins from adjacent
// literals, so every screen line needs its own \n and a missing one runs two lines together. Being
// constexpr at namespace scope, each source file that includes them gets its own copy without a
// link clash. The exit codes are typed out by hand from the Exit constants in archive_common.h, so
// a changed value must be changed in both texts too.
constexpr char PkzipHelp[] =
    "Usage: PKZIP.EXE [-ex|-es] [-u|-f] [-z] [-m] zipfile [@list | names...]\n"
    "       PKZIP.EXE -d zipfile [@list | names...]\n"
    "       PKZIP.EXE -v zipfile\n"
    "Creates and updates ZIP archives (Brackenday's PKZIP).\n"
    "\n"
    "  (none)  add with normal compression; a file replaces its member\n"
    "  -ex     maximum compression          -es  fastest compression\n"
    "  -z      ask for the archive comment  -d   delete the named members\n"
    "  -m      move the files into the archive (removed once it is written)\n"
    "  -u      update: add new files, replace members only with newer files\n"
    "  -f      freshen: replace members only with newer files, add nothing\n"
    "  -v      list the archive\n"
    "  @list   read names and wildcards from a file, one a line\n"
    "  --help  show this help           --version  show the version\n"
    "\n"
    "Exit codes: 0 done, 1 a file was skipped, 2 damaged archive, 3 bad switch or\n"
    "missing file, 4 write failed (the old archive is kept), 255 interrupted.\n"
    "See PKZIP.EXE(1).\n";

// The doubled backslash after "target" prints as one, so that line is a column shorter on screen
// than here. Code 1 also covers a refused split archive, since ExitNotSupported equals
// ExitWarning.
constexpr char PkunzipHelp[] =
    "Usage: PKUNZIP.EXE [-o|-p|-c|-cm|-t|-v] zipfile [target\\] [@list | names...]\n"
    "Extracts, tests and lists ZIP archives (Brackenday's PKUNZIP).\n"
    "\n"
    "  (none)  extract, asking before an existing file is replaced\n"
    "  -o      extract, replacing existing files without asking\n"
    "  -p      print the members (lp)   -c   show the members on the screen\n"
    "  -cm     show them a page at a time\n"
    "  -t      test every member        -v   list the members\n"
    "  @list   read member names and wildcards from a file, one a line\n"
    "  --help  show this help           --version  show the version\n"
    "\n"
    "Exit codes: 0 done, 1 a member was skipped, 2 damaged archive, 3 bad switch\n"
    "or missing archive, 4 write failed, 255 interrupted.\n"
    "See PKUNZIP.EXE(1).\n";
