/*
 * Tests paramsave, the step that turns an edited SystemParams into the live one. changeText builds
 * the localized log line for the changed fields, and accept compares live with edit, then asks,
 * stores, records and issues follow-ups through a Hooks set. The Driver struct supplies hooks that
 * append every call to a text log, so tests can check the exact order of questions, stores,
 * records, warnings, camera re-applies and follow-ups. The ParamSaveDb fixture instead wires store
 * to params::save over a real PARAM.db in a TestWorkDir. It then checks the file's bytes and
 * stored values.
 */
#include "paramsave.h"
#include "systemparams.h"
#include "testworkdir.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>

namespace {

using paramsave::FollowUp;
using paramsave::Outcome;

// A record with the values a working directory starts with: defect detection on.
SystemParams baseParams() {
    // enable_correct starts at -1, so the motion-correction case that sets it to 0 produces an
    // entry. Defect detection is on, so the record passes the algorithm check unless a test turns
    // it off.
    SystemParams p;
    p.enable_defect_detect = 1;
    p.enable_correct = -1;
    p.max_mold_num = 10;
    p.location_adge = 8000;
    params::deriveModeValues(p);
    return p;
}

struct EntryCase {
    const char* name;
    // Applied to a copy of the base record; every field it touches shows up as one clause in the
    // expected text.
    std::function<void(SystemParams&)> change;
    // Language index: the cases pair 0 with the kZh heading, 1 with kEn and 2 with kTw.
    int lang;
    QString expected;
};

// Gives gtest a readable parameter name, such as "password/1", in failure output.
void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name << "/" << c.lang;
}

class ChangeEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ChangeEntry, IsWrittenAsTabled) {
    const EntryCase& c = GetParam();
    const SystemParams before = baseParams();
    SystemParams after = before;
    c.change(after);
    // The result is the language's heading followed by one clause per changed field, each led by
    // that language's comma.
    EXPECT_EQ(paramsave::changeText(before, after, c.lang), c.expected);
}

const QString kZh = QStringLiteral("修改了系统参数");
const QString kEn = QStringLiteral("Modify the system parameters");
const QString kTw = QStringLiteral("修改了系統參數");

// The expected strings match the table character for character. Any edit to a label, its spacing
// or its punctuation fails the case for that language.
INSTANTIATE_TEST_SUITE_P(
    Fields, ChangeEntry,
    ::testing::Values(
        EntryCase{"password", [](SystemParams& p) { p.password = "1234"; }, 0,
                  kZh + QStringLiteral("，密码已被修改")},
        EntryCase{"password", [](SystemParams& p) { p.password = "1234"; }, 1,
                  kEn + QStringLiteral(", the password has been modified")},
        EntryCase{"password", [](SystemParams& p) { p.password = "1234"; }, 2,
                  kTw + QStringLiteral("，密碼已被修改")},
        EntryCase{"delays",
                  [](SystemParams& p) {
                      // Two changed fields give two clauses, each carrying its before and after
                      // values, 0 to 5 and 0 to 12.
                      p.finished_product_detect = 5;
                      p.cavity_detect = 12;
                  },
                  1,
                  kEn + QStringLiteral(", The time delay for detection Prodis changed from 0 to 5"
                                       ", The time delay for detection Moldis changed from 0 to "
                                       "12")},
        EntryCase{"delays", [](SystemParams& p) { p.finished_product_detect = 5; }, 0,
                  kZh + QStringLiteral("，成品延时从0改为5")},
        EntryCase{"exposure of camera 3", [](SystemParams& p) { p.expose_time[2] = 40; }, 2,
                  kTw + QStringLiteral("，3號相機曝光時間從0改為40")},
        EntryCase{"exposure of camera 3", [](SystemParams& p) { p.expose_time[2] = 40; }, 1,
                  kEn + QStringLiteral(", The exposure time of camera 3is changed from 0 to 40")},
        // labels with quotes in them
        EntryCase{"ejector pulse", [](SystemParams& p) { p.enable_stop_not_alarm = 1; }, 1,
                  kEn + QStringLiteral(
                            ", Ejector pulse when NG in prod, don't' alarm is changed to active")},
        EntryCase{"ejector pulse", [](SystemParams& p) { p.enable_stop_not_alarm = 1; }, 0,
                  kZh + QStringLiteral("，成品检测NG时顶针输出脉冲，不报警停机 改为启用")},
        EntryCase{"ejector pulse", [](SystemParams& p) { p.enable_stop_not_alarm = 1; }, 2,
                  kTw + QStringLiteral("，成品檢測NG時頂針輸出脈衝，不報警停機 改為啟用")},
        EntryCase{
            "no-detect protection", [](SystemParams& p) { p.enable_pass_protect = 1; }, 1,
            kEn + QStringLiteral(", Don't detect this password protection is changed to active")},
        EntryCase{"motion correction", [](SystemParams& p) { p.enable_correct = 0; }, 1,
                  kEn + QStringLiteral(", Motion correcte is changed to active")},
        EntryCase{"clamp on stop", [](SystemParams& p) { p.enable_stop_mold = 1; }, 1,
                  kEn + QStringLiteral(", Stop clamping when stopping detection is changed to "
                                       "Prohibit to clamp")},
        EntryCase{"clamp on stop", [](SystemParams& p) { p.enable_stop_mold = 1; }, 0,
                  kZh + QStringLiteral("，停止检测时禁止合模 改为禁止合模")},
        EntryCase{"template maximum and IO port",
                  [](SystemParams& p) {
                      // IO Port comes before Temp number even though max_mold_num is set first.
                      // Clauses follow a fixed field order, not the order of the edits.
                      p.max_mold_num = 20;
                      p.serial_port = 2;
                  },
                  1,
                  kEn + QStringLiteral(", IO Port is changed from 0 to 2"
                                       ", Temp number is changed from 10 to 20")},
        EntryCase{
            "defect off, similarity on",
            [](SystemParams& p) {
                // Switch fields report the new state in words, active or deactive, rather than as
                // numbers.
                p.enable_defect_detect = 0;
                p.enable_similarity = 1;
            },
            1,
            kEn + QStringLiteral(", Enable the defect detection algorithm is changed to deactive"
                                 ", Enable similarity is changed to active")}));

// Drives the procedure and writes down everything it asks for, in order.
struct Driver {
    // Both start from baseParams, so an untouched Driver compares equal and each test changes only
    // the fields it names.
    SystemParams live = baseParams();
    SystemParams edit = live;
    QStringList log;
    // Returned by the ask hook; false sends accept down the declined path.
    bool answer = true;
    // Succeeds by default; a test swaps in a failing store to reach SaveFailed.
    std::function<bool(const SystemParams&)> store = [](const SystemParams&) { return true; };

    paramsave::Hooks hooks() {
        paramsave::Hooks h;
        h.ask = [this](const QString& q) {
            log << QStringLiteral("ask ") + q;
            return answer;
        };
        h.warn = [this](const QString& w) { log << QStringLiteral("warn ") + w; };
        h.record = [this](const QString& r) { log << QStringLiteral("record ") + r; };
        h.store = [this](const SystemParams& p) {
            log << QStringLiteral("store");
            return store(p);
        };
        // Camera indexes and FollowUp values are logged as plain numbers, and the tests build the
        // same strings to search for them.
        h.applyCamera = [this](int c) { log << QStringLiteral("camera %1").arg(c); };
        h.followUp = [this](FollowUp f) { log << QStringLiteral("follow %1").arg(int(f)); };
        return h;
    }
    Outcome run(int lang = 1) { return paramsave::accept(live, edit, hooks(), lang); }
};

TEST(ParamSave, UnchangedAsksAndRecordsNothing) {
    Driver d;
    // live differs from edit in detect_enable, yet the outcome is Unchanged and no hook runs. This
    // field is left out of the comparison.
    d.live.detect_enable[0] = 1;  // the cycle flips runtime fields; they are not compared
    EXPECT_EQ(d.run(), Outcome::Unchanged);
    EXPECT_TRUE(d.log.isEmpty()) << d.log.join(u'|').toStdString();
}

TEST(ParamSave, RefusesWithoutAnyAlgorithm) {
    Driver d;
    d.edit.enable_defect_detect = 0;
    EXPECT_EQ(d.run(), Outcome::NoAlgorithm);
    // Only the warning is logged: no question, no store. live keeps defect detection on.
    ASSERT_EQ(d.log.size(), 1);
    EXPECT_TRUE(d.log[0].startsWith(QStringLiteral("warn Warning: Detection algorithm")));
    EXPECT_EQ(d.live.enable_defect_detect, 1);
}

TEST(ParamSave, DirectionRecognitionAloneIsAnAlgorithm) {
    Driver d;
    d.edit.enable_defect_detect = 0;
    d.edit.direction_recognition = 1;
    // Direction recognition alone passes the algorithm check. The save also turns
    // enable_display_detail on, though the edit never set it.
    EXPECT_EQ(d.run(), Outcome::Saved);
    EXPECT_EQ(d.live.direction_recognition, 1);
    EXPECT_EQ(d.live.enable_display_detail, 1);  // shown by force
}

TEST(ParamSave, TimedCaptureClearsTheExternalTrigger) {
    Driver d;
    d.edit.timed_capture = 1;
    d.edit.external_trigger = 1;
    EXPECT_EQ(d.run(), Outcome::Saved);
    // With timed capture on, accept clears external_trigger in live even though the edit asked for
    // both.
    EXPECT_EQ(d.live.external_trigger, 0);
}

TEST(ParamSave, RecordsOnlyAfterTheStoreAndNoticesInOrder) {
    Driver d;
    d.edit.max_mold_num = 20;
    d.edit.serial_port = 1;
    d.edit.enable_statistics = 1;
    EXPECT_EQ(d.run(), Outcome::Saved);
    // Six entries in fixed order: ask, store, record, then one note for each of the three changed
    // fields. The record comes only after the store succeeds.
    ASSERT_EQ(d.log.size(), 6) << d.log.join(u'|').toStdString();
    EXPECT_TRUE(d.log[0].startsWith(QStringLiteral("ask Whether to save")));
    EXPECT_EQ(d.log[1], QStringLiteral("store"));
    EXPECT_TRUE(d.log[2].startsWith(QStringLiteral("record Modify the system parameters")));
    EXPECT_TRUE(d.log[3].startsWith(QStringLiteral("warn Note: The change of maximum number")));
    EXPECT_TRUE(d.log[4].startsWith(QStringLiteral("warn Note: The change of IO Port")));
    EXPECT_TRUE(d.log[5].startsWith(QStringLiteral("warn Note: The modification of parameter")));
    // After the save, live matches edit in every field storedEqual compares.
    EXPECT_TRUE(params::storedEqual(d.live, d.edit));
}

TEST(ParamSave, FailedStoreWarnsAndRecordsNothing) {
    Driver d;
    d.store = [](const SystemParams&) { return false; };
    d.edit.ng_max_num = 50;
    EXPECT_EQ(d.run(), Outcome::SaveFailed);
    // Three entries: ask, store, then the failure warning. live keeps 0 while edit keeps 50.
    EXPECT_EQ(d.log.size(), 3) << d.log.join(u'|').toStdString();
    EXPECT_EQ(d.log.filter(QStringLiteral("record")).size(), 0);
    EXPECT_TRUE(
        d.log.last().startsWith(QStringLiteral("warn Saving the system parameters failed")));
    EXPECT_EQ(d.live.ng_max_num, 0);
    EXPECT_EQ(d.edit.ng_max_num, 50);  // the edits stay for another try
}

TEST(ParamSave, NoRestoresTheCamerasThatRunOtherSettings) {
    Driver d;
    d.answer = false;
    d.edit.expose_time[1] = 55;
    d.edit.h_mirror[3] = 1;
    EXPECT_EQ(d.run(), Outcome::Declined);
    // Declining logs the ask, then one applyCamera call for each camera whose edited settings
    // differ from live: indexes 1 and 3 here. Afterwards edit is put back to match live.
    EXPECT_EQ(d.log.size(), 3) << d.log.join(u'|').toStdString();
    EXPECT_EQ(d.log[1], QStringLiteral("camera 1"));
    EXPECT_EQ(d.log[2], QStringLiteral("camera 3"));
    EXPECT_TRUE(params::storedEqual(d.live, d.edit));
}

TEST(ParamSave, FewerDetectionsStopDetectionBeforeTheCountChanges) {
    Driver d;
    // live runs with 8 detections and its derived values are refreshed; edit then drops to 2.
    // StopDetection must be issued before DetectionCount, and detect_count follows the new count.
    d.live.system_mode = d.edit.system_mode = kModeMultiDetect;
    d.live.multi_detect_count = 8;
    params::deriveModeValues(d.live);
    d.edit = d.live;
    d.edit.multi_detect_count = 2;
    EXPECT_EQ(d.run(), Outcome::Saved);
    const int stop = d.log.indexOf(QStringLiteral("follow %1").arg(int(FollowUp::StopDetection)));
    const int count = d.log.indexOf(QStringLiteral("follow %1").arg(int(FollowUp::DetectionCount)));
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, count);
    EXPECT_EQ(d.live.detect_count, 2);
}

TEST(ParamSave, PolarityChangeRecommitsTheOutputs) {
    Driver d;
    // Changing one output polarity entry issues RecommitOutputs among the follow-ups.
    d.edit.output_polarity[1] = 1;
    EXPECT_EQ(d.run(), Outcome::Saved);
    EXPECT_TRUE(d.log.contains(QStringLiteral("follow %1").arg(int(FollowUp::RecommitOutputs))));
}

// The save hook over a real PARAM.db.
class ParamSaveDb : public ::testing::Test {
protected:
    // A busy timeout of 0 makes a locked database fail at once instead of waiting, which the lock
    // test relies on. live is loaded from the file and copied to edit, so both start from what is
    // stored.
    void SetUp() override {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConn);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.setDatabaseName(wd.file(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(params::load(live, db, wd.path()));
        edit = live;
    }
    void TearDown() override {
        // The temporary handle from database(kConn, false) is destroyed at the end of this
        // statement. No copy is still in use when removeDatabase runs.
        QSqlDatabase::database(kConn, false).close();
        QSqlDatabase::removeDatabase(kConn);
    }
    // A SHA-256 of the whole file, compared before and after to show not one byte was written.
    QByteArray digest() const {
        QFile f(wd.file(QStringLiteral("PARAM.db")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    paramsave::Hooks hooks() {
        paramsave::Hooks h;
        h.ask = [](const QString&) { return true; };
        h.warn = [this](const QString& w) { warnings << w; };
        h.record = [this](const QString& r) { records << r; };
        // Reaches the connection SetUp opened by its name, kConn, and saves through params::save.
        h.store = [](const SystemParams& p) {
            QSqlDatabase db = QSqlDatabase::database(kConn, false);
            return params::save(p, db);
        };
        return h;
    }

    static constexpr const char* kConn = "paramsave";
    TestWorkDir wd;
    SystemParams live, edit;
    QStringList warnings, records;
};

TEST_F(ParamSaveDb, ConfirmUnchangedLeavesTheFileAsItWas) {
    const QByteArray before = digest();
    EXPECT_EQ(paramsave::accept(live, edit, hooks(), 0), Outcome::Unchanged);
    EXPECT_EQ(digest(), before);
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(ParamSaveDb, LockedDatabaseWarnsAndRecordsNothing) {
    // A second connection holds an exclusive transaction on the same file. With the zero busy
    // timeout, the fixture's save fails at once.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
    other.setDatabaseName(wd.file(QStringLiteral("PARAM.db")));
    ASSERT_TRUE(other.open());
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    edit.min_spot = live.min_spot + 1;
    const int old = live.min_spot;
    EXPECT_EQ(paramsave::accept(live, edit, hooks(), 1), Outcome::SaveFailed);
    EXPECT_TRUE(records.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Saving the system parameters failed")));
    EXPECT_EQ(live.min_spot, old);

    // The rollback, then dropping the query and the handle, must all happen before removeDatabase.
    // Qt does not cleanly remove a connection that another object still uses.
    lock.exec(QStringLiteral("ROLLBACK"));
    lock = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    // once the lock is gone the same edits save
    EXPECT_EQ(paramsave::accept(live, edit, hooks(), 1), Outcome::Saved);
    EXPECT_EQ(records.size(), 1);
    // Per this check, min_spot is the third space-separated value of the system2 row, read back as
    // item 2.
    EXPECT_EQ(wd.value(QStringLiteral("PARAM.db"),
                       QStringLiteral("select value from sysparam where name='system2'"))
                  .split(u' ')
                  .value(2),
              QString::number(old + 1));
}

}  // namespace
