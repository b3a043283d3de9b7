#include "factoryreset.h"

#include "filetree.h"
#include "paramgroups.h"

namespace factoryreset {

bool apply(const QString& workDir, QString* why) {
    // restoring the factory group replaces PARAM.db and the template folders
    // and makes it current; nothing else of the working directory is touched
    const ParamGroups::Result r =
        ParamGroups(workDir).restore(QLatin1String(ParamGroups::kFactoryGroup), why);
    if (r == ParamGroups::Result::Missing || r == ParamGroups::Result::Damaged) {
        if (why)
            *why = QStringLiteral("the factory group has no PARAM.db");
        return false;
    }
    for (int c = 1; c <= 8; ++c)
        for (int d = 1; d <= 8; ++d)
            filetree::clearFolder(workDir +
                                  QStringLiteral("/originalimage/cammer%1%2").arg(c).arg(d));
    return r == ParamGroups::Result::Done;
}

}  // namespace factoryreset
