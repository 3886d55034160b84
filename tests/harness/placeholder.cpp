// Placeholder until the scenario harness lands; its owner deletes this file.
