/*
 * Prefixes absolute machine paths with a root stripped of trailing slashes.
 */
#include "rootpath.h"

RootPath::RootPath(QString root) : m_root(std::move(root)) {
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

QString RootPath::operator()(const QString& absolute) const {
    return m_root + absolute;
}
