// Archive extraction: PKUNZIP's member listing read back from unzip.lst, and
// the "Extract Files" screen on which members are tagged.
#pragma once

#include "base/text.h"

// Decides the list file for one archive of an UNZIP job: "*.*" for test and
// view, otherwise the members the user tags on the Extract Files screen.
void ExtractArchive(const HostPath& toolDir, const Str255& switchText, const HostPath& archiveName);
void ListArchive();
void ReadListing(const Str255& fileName);
