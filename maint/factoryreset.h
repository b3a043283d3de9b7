#pragma once

#include <QString>

// "restore factory set": the factory parameters of "paraGroup/default" replace
// PARAM.db, the taught template folders and the raw images go, and the factory
// group becomes current. Kept: SN.db (the camera order), the accounts, the
// operation record, the statistics, the result images, the cavity names, the
// network settings and every parameter group. Run with the databases closed;
// a reboot follows.
namespace factoryreset {

// False (and nothing changed) when the factory group has no PARAM.db.
bool apply(const QString& workDir, QString* why);

}  // namespace factoryreset
