// Placeholder until the installer lands; the owner deletes this file.
void RunInstaller() {}
