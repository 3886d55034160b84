// Placeholders until the jobs land; the owner deletes this file.
#include "jobs/jobs.h"
void RunZipMenu() {}
void RunUnzipMenu() {}
void DrawZipMenu() {}
void DrawUnzipMenu() {}
void ConfirmBegin() {}
void StartJob() {}
void RunJob() {}
