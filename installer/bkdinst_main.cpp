// BKDINST, the installer (placeholder until it lands).
#include "dos/dos.h"
int main() { Terminate(0); }
