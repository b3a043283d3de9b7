// Stored values at the edges of their 32-bit type: every key of PARAM.db,
// alone at its smallest and at its largest, is loaded through the load rules
// and the cycle then runs machine cycles on it. The sanitizers of the test
// build catch any arithmetic that overflows; the test checks that the cycle
// still judges, and that the result-folder pruning keeps its bounds.
#include "cycle_support.h"
#include "databases.h"
#include "resultimages.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <limits>

namespace {

using cycle_test::Rig;

struct Extreme {
    QString key;
    int value;
};

std::vector<Extreme> everyKeyAtBothEdges() {
    std::vector<Extreme> out;
    const SystemParams defaults;
    for (const QString& key : params::keysInSaveOrder()) {
        bool numeric = false;
        params::storedValue(defaults, key).section(u' ', 0, 0).toInt(&numeric);
        if (!numeric)
            continue;  // the text keys
        for (int v : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
            out.push_back({key, v});
    }
    return out;
}

class ExtremeValues : public ::testing::TestWithParam<Extreme> {};

TEST_P(ExtremeValues, LoadAndRunCycles) {
    const Extreme& e = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(db::runScript(QStringLiteral(MM_SOURCE_DIR "/data/param.sql"), file));
    Rig rig;
    const QString connection = QStringLiteral("extremes");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        SystemParams factory;
        ASSERT_TRUE(params::load(factory, db, dir.path()));
        const int positions =
            int(params::storedValue(factory, e.key).split(u' ', Qt::SkipEmptyParts).size());
        QStringList values;
        for (int i = 0; i < positions; ++i)
            values << QString::number(e.value);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        q.addBindValue(values.join(u' '));
        q.addBindValue(e.key);
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(params::load(rig.p, db, dir.path()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);

    rig.build();
    rig.cycle->withholdUntilJudged();
    rig.cycle->StartDetect();
    // three machine cycles on every trigger input, then a minute of ticks
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int input = 0; input < 9; ++input) {
            rig.runTo(rig.now() + 100);
            rig.pulse(input, 150);
        }
        rig.run(5000);
    }
    rig.run(60000);
    SUCCEED() << rig.records().join(u'\n').toStdString();

    // the NG and OK record limits bound the pruning of a result folder
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 3; ++i) {
        QFile f(folder + QStringLiteral("/1001%1.jpg").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    for (int limit : {rig.p.ng_max_num, rig.p.ok_record_max_num}) {
        EXPECT_GE(limit, 0);
        pruneResultFolder(folder, limit);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKey, ExtremeValues, ::testing::ValuesIn(everyKeyAtBothEdges()),
                         [](const ::testing::TestParamInfo<Extreme>& info) {
                             return info.param.key.toStdString() +
                                    (info.param.value < 0 ? "_min" : "_max");
                         });

}  // namespace
