// Jobs: the option menus, the Begin confirmation and the job runner.
#pragma once

void RunZipMenu();
void RunUnzipMenu();
void DrawZipMenu();
void DrawUnzipMenu();
void ConfirmBegin();
void StartJob();
void RunJob();
