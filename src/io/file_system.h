#pragma once
// Lifetime of the file system's module-wide state: the folder list and the
// static memory pool hold the records of every archive of every file
// manager, so they live while at least one file manager does. Each file
// manager takes a reference when it is built and gives it back when it goes.

// The first reference makes the folder list (g_pDirList).
void FileSystemAddManager();
// The last reference deletes the folder list and frees the static pool;
// an unmatched release is logged and ignored.
void FileSystemReleaseManager();
// Live references.
int FileSystemManagerCount();
