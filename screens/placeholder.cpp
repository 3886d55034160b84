// Placeholder until this folder's code lands; its owner deletes this file.
