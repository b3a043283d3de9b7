#pragma once

#include <QString>

// In-process file operations of the maintenance functions: names found on a
// stick or typed by the operator never reach a shell.
namespace filetree {

// Copies file or folder from into to (a folder is copied with its content;
// an existing file is replaced). Stops at the first failure (full or removed
// medium) and tells why. A folder whose absolute path is skip is left out (the
// target inside the source).
bool copy(const QString& from, const QString& to, QString* why, const QString& skip = {});

// Copies one file through a temporary file beside the target and a rename:
// the target is either the old file or the whole new one.
bool copyFileAtomically(const QString& from, const QString& to, QString* why);

// Removes the content of a folder and keeps the folder.
bool clearFolder(const QString& dir);

}  // namespace filetree
