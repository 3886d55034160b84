// Placeholders until extraction lands; the owner deletes this file.
#include "extract/extract.h"
void ExtractArchive(const HostPath&, const Str255&, const HostPath&) {}
void ListArchive() {}
void ReadListing(const Str255&) {}
