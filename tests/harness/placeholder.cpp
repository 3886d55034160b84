// Placeholder until the harness lands; its owner deletes this file.
