#pragma once

#include <QString>

class CommandRunner;

// "Update PG": a package chosen on the stick. Archives wait in the working
// directory as "newupdate.tar.gz", "newupdate.tar.xz" or "newupdate.rar" for
// the start-up step that unpacks them; a Debian package of the monitor is
// installed at once and runs from the next start.
namespace updatepackage {

enum class Kind { None, TarGz, TarXz, Rar, Deb };

// The kind by the file name (any other name: None).
Kind kindOf(const QString& fileName);
// The name the package waits under in the working directory.
QString stagedName(Kind kind);

// Whether the file holds what its name promises: the archive's signature and
// a complete listing, or a Debian package named "mouldmonitor". why tells what
// is wrong.
bool check(const QString& path, Kind kind, CommandRunner& commands, QString* why);

// Copies the package into the working directory under its staged name
// (through a temporary file: never a half-copied package).
bool stage(const QString& path, Kind kind, const QString& workDir, QString* why);

// Installs a staged Debian package with dpkg; the staged file is removed
// afterwards. why holds the end of dpkg's output on failure.
bool installDeb(const QString& stagedPath, CommandRunner& commands, QString* why);

// At start: a package left waiting as "newupdate.tar.gz", "newupdate.tar.xz"
// or "newupdate.rar" in workDir is unpacked over the working directory. The
// archive is listed first and refused whole when a member has an absolute name
// or a ".." part; it is unpacked into a folder of its own, refused when a link
// there leads outside it or an entry is no file, folder or link, and only then
// are its files moved over the working directory's. Installed and refused
// packages are removed (a refused one is kept as "<name>.failed" for the
// service technician); a package refused by these checks changes nothing in
// workDir. why tells what was refused.
enum class StartResult { NothingWaiting, Installed, Refused };
StartResult installWaiting(const QString& workDir, CommandRunner& commands, QString* why);

}  // namespace updatepackage
