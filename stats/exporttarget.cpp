/*
 * Returns the folder after creating it, or empty when it is unset or cannot be created.
 */
#include "exporttarget.h"

#include <QDir>

QString FolderExportTarget::folder() {
    if (m_dir.isEmpty() || !QDir().mkpath(m_dir))
        return {};
    return m_dir;
}
