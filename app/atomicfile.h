#pragma once

#include <QString>
#include <functional>

class QIODevice;

// Writes a file through a temporary file beside it and a rename: the old file
// stays whole until the new one is complete on disk. write fills the device;
// a failed write, flush or rename (a full disk) leaves the old file and no
// temporary one, and returns false. QSaveFile alone would commit a file whose
// buffered bytes never reached the disk.
bool writeFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write);
