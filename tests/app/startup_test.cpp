/*
 * Builds the whole DeRaWizard window over a fresh TestWorkDir and checks how it starts. The tests
 * cover the chosen language, recorded cameras, the clock guard, repair of damaged databases, and
 * screens opened from the window. Started bundles the work directory with a Platform whose command
 * runner, LED device and clock are replaced by recording and fixed-time ones. It also holds a
 * ScriptedPrompt that answers questions from a queue. Tests then read what was run, shown and
 * recorded. A BoxPresser answers real modal boxes by timer for the one test started without a
 * prompt.
 */
#include "boxes.h"
#include "colorbutton.h"
#include "databases.h"
#include "derawizard.h"
#include "globals.h"
#include "inspect/vision_globals.h"
#include "ioboard.h"
#include "operatorprompt.h"
#include "platform.h"
#include "testworkdir.h"
#include "wizardparawidget.h"

#include "cammerwidget.h"
#include "cavitynames.h"
#include "edit.h"
#include "editcavitywidget.h"
#include "helpwidget.h"
#include "screenopener.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <deque>

namespace {

// Answers start-up questions from a script and remembers what was shown.
class ScriptedPrompt final : public OperatorPrompt {
public:
    // Consumed front to back, one per question; once empty, every further question gets no.
    std::deque<bool> answers;
    QStringList warnings, questions;
    std::optional<QDateTime> time;  // the time dialog's answer (none: cancel)
    QList<QDateTime> timeShown;
    void warn(const QString& text) override { warnings << text; }
    // Every offer is kept, so a test can check the dialog was shown once and with the clock's
    // time.
    std::optional<QDateTime> chooseTime(const QDateTime& shown) override {
        timeShown << shown;
        return time;
    }
    bool ask(const QString& q) override {
        questions << q;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

struct Started {
    TestWorkDir wd;
    Platform platform;
    ScriptedPrompt prompt;
    // Raw pointers into objects that Platform owns after the moves below; they stay valid while
    // platform lives.
    RecordingCommandRunner* commands = nullptr;
    RecordingLedDevice* led = nullptr;

    Started() {
        auto c = std::make_unique<RecordingCommandRunner>();
        auto l = std::make_unique<RecordingLedDevice>();
        commands = c.get();
        led = l.get();
        platform.commands = std::move(c);
        platform.led = std::move(l);
        // The clock starts an hour after the real time. Tests read it back through platform.clock
        // rather than the system clock.
        platform.clock = std::make_unique<FakeClock>(QDateTime::currentDateTime().addSecs(3600));
    }
    std::unique_ptr<DeRaWizard> start() {
        // Start-up runs inside the constructor, so questions, warnings and commands are already
        // logged when this returns.
        return std::make_unique<DeRaWizard>(platform, wd.path(), &prompt);
    }
    QStringList records() const { return recordRemarks(wd.path()); }
    void setLanguage(int lang) {
        // Rewrites the system2 row with lang as its 13th space-separated value; the other values
        // are fixed.
        wd.exec(QStringLiteral("PARAM.db"),
                QStringLiteral(
                    "update sysparam set value='0 10 3 100 0 0 0 0 0 0 0 0 %1 0 8000 600 12 0' "
                    "where name='system2'")
                    .arg(lang));
    }
};

class FreshStart : public ::testing::TestWithParam<int> {};

TEST_P(FreshStart, AsksAboutCamerasAndRecordsReadyInTheConfiguredLanguage) {
    const int lang = GetParam();
    Started s;
    s.setLanguage(lang);
    auto w = s.start();
    // A fresh start asks exactly one question, warns nothing, runs no command and begins
    // detecting. The global language takes the stored value.
    ASSERT_TRUE(w->started());
    EXPECT_EQ(language, lang);
    EXPECT_EQ(s.prompt.questions, QStringList{gText[134][lang]});
    EXPECT_TRUE(s.prompt.warnings.isEmpty());
    EXPECT_TRUE(s.commands->commands().isEmpty());
    EXPECT_TRUE(w->detecting());
    EXPECT_EQ(gShowW, w->width());  // the camera view spans the panel
    EXPECT_EQ(gShowH, w->height());
    // off the panel the IO board link never opens a serial port of the machine
    ASSERT_NE(w->ioBoard(), nullptr);
    // An empty device name means the IO board thread opened no serial port.
    EXPECT_TRUE(w->ioBoard()->thread()->device().isEmpty());
    w.reset();
    // gText[150] is filled with 0 here and with 2 in the two-camera test, so its argument is the
    // camera count.
    EXPECT_TRUE(s.records().contains(gText[150][lang].arg(0)));
    EXPECT_TRUE(QDir(s.wd.file(QStringLiteral("RECORD"))).exists());
    EXPECT_TRUE(QDir(s.wd.file(QStringLiteral("ResStatistics"))).exists());
    EXPECT_TRUE(QFile::exists(s.wd.file(QStringLiteral("time.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Languages, FreshStart, ::testing::Values(0, 1, 2));

TEST(Startup, RecordedCamerasWithoutCamerasAreCountedAndMayBeCleared) {
    Started s;
    // SN.db holds two serial numbers while no camera is attached. The scripted yes to the one
    // question clears them, leaving serialNB1 as "0".
    s.wd.exec(QStringLiteral("SN.db"),
              QStringLiteral("update sysparam set value='SN00000001' where name='serialNB0'"));
    s.wd.exec(QStringLiteral("SN.db"),
              QStringLiteral("update sysparam set value='SN00000002' where name='serialNB1'"));
    s.prompt.answers = {true};
    auto w = s.start();
    ASSERT_TRUE(w->started());
    EXPECT_EQ(cameraCount, 2);
    EXPECT_EQ(w->shownCamera(), 2);  // all cameras tiled
    w.reset();
    EXPECT_TRUE(s.records().contains(gText[150][language].arg(2)));
    EXPECT_EQ(s.wd.value(QStringLiteral("SN.db"),
                         QStringLiteral("select value from sysparam where name='serialNB1'")),
              QStringLiteral("0"));
    // Folders exist for the cameras counted from SN.db, as the listed paths show, while cammer31
    // is not created.
    for (const char* dir : {"alarmimage/camera2/detect8/NG", "alarmimage/camera1/detect1/OK",
                            "cammer28", "originalimage/cammer11"})
        EXPECT_TRUE(QDir(s.wd.file(QLatin1String(dir))).exists()) << dir;
    EXPECT_FALSE(QDir(s.wd.file(QStringLiteral("cammer31"))).exists());
}

TEST(Startup, ClockNeverSetStopsDetection) {
    Started s;
    // Without realytime.txt the clock counts as never set. Detection stops, the warning is shown,
    // the lamp bit checked below is clear and no command runs.
    QFile::remove(s.wd.file(QStringLiteral("realytime.txt")));
    auto w = s.start();
    EXPECT_FALSE(w->detecting());
    EXPECT_TRUE(s.prompt.warnings.contains(
        QStringLiteral("系统时间出错，导致停止检测，\n请重新设置时间！")));
    EXPECT_EQ(w->lamps().shadow() & 0x10u, 0u);
    EXPECT_TRUE(s.commands->commands().isEmpty());
    w.reset();
    const QStringList rec = s.records();
    const qsizetype ready = rec.indexOf(gText[150][language].arg(0));
    ASSERT_GE(ready, 0);
    // The three records right after the ready record are two fixed remarks with gText[141] between
    // them, in that order.
    EXPECT_EQ(rec.mid(ready + 1),
              (QStringList{QStringLiteral("系统时间出错，导致停止检测"), gText[141][language],
                           QStringLiteral("系统时间错误，未修改时间")}));
}

TEST(Startup, ClockSetInTheFutureCountsAsWrong) {
    Started s;
    // A stored time two days after now is also treated as wrong, so detection stays off.
    s.wd.write(QStringLiteral("realytime.txt"),
               QByteArray::number(QDateTime::currentDateTime().addDays(2).toMSecsSinceEpoch()));
    EXPECT_FALSE(s.start()->detecting());
}

// A garbled "realytime.txt" counts as never set; the time chosen in the
// guard's dialog sets both clocks, replaces the file and restarts the panel.
TEST(Startup, ClockSetThroughTheGuardSetsTheClockAndRestarts) {
    Started s;
    // "12x4" does not parse as a number, so the guard opens the time dialog, and the scripted time
    // is its answer.
    s.wd.write(QStringLiteral("realytime.txt"), "12x4");
    const QDateTime chosen(QDate(2027, 1, 2), QTime(3, 4, 5));
    s.prompt.time = chosen;
    // Read before start so the comparison uses the same instant the dialog was shown.
    const QDateTime now = s.platform.clock->now();
    auto w = s.start();
    EXPECT_FALSE(w->detecting());
    ASSERT_EQ(s.prompt.timeShown.size(), 1);
    EXPECT_EQ(s.prompt.timeShown[0], now);
    // Choosing a time runs three commands in order: set the system time, copy it to the hardware
    // clock, then reboot. realytime.txt afterwards holds the chosen time in milliseconds since the
    // epoch.
    EXPECT_EQ(s.commands->commands(),
              (QStringList{QStringLiteral("date -s 2027-01-02 03:04:05"),
                           QStringLiteral("hwclock --systohc"), QStringLiteral("reboot")}));
    QFile f(s.wd.file(QStringLiteral("realytime.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::number(chosen.toMSecsSinceEpoch()));
    w.reset();
    const QStringList rec = s.records();
    // The choice is recorded through gText[401], and the remark for an unchanged clock is absent.
    EXPECT_TRUE(rec.contains(gText[401][language]));
    EXPECT_FALSE(rec.contains(QStringLiteral("系统时间错误，未修改时间")));
}

enum class Damage { Missing, Truncated, ZeroedFirstPage, Garbage, WrongTable };

struct RepairCase {
    const char* file;
    Damage damage;
    int message;
    const char* table;
};

// Missing deletes the file; Truncated cuts it to half its size, at most 200 bytes, so 10000 bytes
// become 200 and 300 become 150. ZeroedFirstPage overwrites the first 4096 bytes, Garbage replaces
// the file with 8192 random bytes, and WrongTable leaves it empty.
void damage(const QString& path, Damage how) {
    QFile f(path);
    switch (how) {
        case Damage::Missing:
            QFile::remove(path);
            break;
        case Damage::Truncated:
            f.resize(f.size() / 2 > 200 ? 200 : f.size() / 2);
            break;
        case Damage::ZeroedFirstPage:
            f.open(QIODevice::ReadWrite);
            f.write(QByteArray(4096, '\0'));
            break;
        case Damage::Garbage: {
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QByteArray junk(8192, '\0');
            for (char& c : junk)
                c = static_cast<char>(QRandomGenerator::global()->bounded(256));
            f.write(junk);
            break;
        }
        case Damage::WrongTable:
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.close();
            break;
    }
}

void PrintTo(const RepairCase& c, std::ostream* os) {
    // Indexed by the Damage value, so its order must match the enum's.
    static const char* const kinds[] = {"missing", "truncated", "zeroed first page", "garbage",
                                        "empty"};
    *os << c.file << " " << kinds[static_cast<int>(c.damage)];
}

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, DamagedDatabaseIsReplacedAndThePanelReboots) {
    const RepairCase& c = GetParam();
    Started s;
    const QString path = s.wd.file(QLatin1String(c.file));
    damage(path, c.damage);
    auto w = s.start();
    EXPECT_FALSE(w->started());
    // Exactly one warning, the case's message in language 1, and exactly one command, reboot. The
    // window reports it did not start.
    EXPECT_EQ(s.prompt.warnings, QStringList{gText[c.message][1]});
    EXPECT_EQ(s.commands->commands(), QStringList{QStringLiteral("reboot")});
    w.reset();
    // Every connection is closed first so openChecked can open the replaced file under its own
    // name. That name is removed afterwards.
    db::closeAll();
    const db::StoreSpec store{c.file, "check", c.table, "", "", 0, 0};
    EXPECT_TRUE(db::openChecked(store, s.wd.path()));
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Repair,
    ::testing::Values(RepairCase{"PARAM.db", Damage::Missing, 160, "sysparam"},
                      RepairCase{"PARAM.db", Damage::Truncated, 160, "sysparam"},
                      RepairCase{"PARAM.db", Damage::ZeroedFirstPage, 160, "sysparam"},
                      RepairCase{"PARAM.db", Damage::Garbage, 160, "sysparam"},
                      RepairCase{"PARAM.db", Damage::WrongTable, 160, "sysparam"},
                      RepairCase{"RECORD.db", Damage::Missing, 135, "RECORD"},
                      RepairCase{"RECORD.db", Damage::ZeroedFirstPage, 135, "RECORD"},
                      RepairCase{"SN.db", Damage::Missing, 160, "sysparam"},
                      RepairCase{"SN.db", Damage::Garbage, 160, "sysparam"}));

}  // namespace

namespace {

// Presses whatever box is on top, as an operator would: the confirming button
// of a warning, "No" of a question; remembers what each box said.
class BoxPresser {
public:
    // Every 200 ms the timer presses the top modal box, but only once firstAfterMs has passed
    // since construction. An open box's own event loop keeps the timer firing.
    explicit BoxPresser(int firstAfterMs) {
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, [this, firstAfterMs] {
            if (m_since.elapsed() < firstAfterMs)
                return;
            QWidget* top = QApplication::activeModalWidget();
            // Warnings are confirmed and questions declined; each box's text is kept before the
            // click closes it.
            if (auto* warn = qobject_cast<WarnBox*>(top)) {
                pressed << warn->text();
                warn->confirmButton()->click();
            } else if (auto* choose = qobject_cast<ChooseBox*>(top)) {
                pressed << choose->text();
                choose->noButton()->click();
            }
            if (pressed.size() > 12)  // stuck: close every box so the test ends and fails
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible())
                        box->done(QDialog::Accepted);
        });
        m_since.start();
        m_timer.start();
    }
    QStringList pressed;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// The clock is wrong and there is no IO board: the lost link's box wants to
// show while the clock warning waits for its answer. Each box is answered in
// turn and the monitor comes up.
TEST(StackedBoxes, ClockErrorWithoutTheBoardReachesTheReadyState) {
    Started s;
    QFile::remove(s.wd.file(QStringLiteral("realytime.txt")));
    // the link counts as lost after 5 s without an answer: the first press
    // comes when both boxes want the screen
    BoxPresser presser(6500);
    // No prompt is passed, so real boxes open and the constructor waits in them until BoxPresser
    // answers.
    auto w = std::make_unique<DeRaWizard>(s.platform, s.wd.path(), nullptr);
    // the clock warning, then the time dialog (no text of its own), cancelled
    ASSERT_GE(presser.pressed.size(), 2);
    // The time dialog has no text, so its entry is empty. It follows the clock warning, and at
    // most one other box may come before both.
    EXPECT_EQ(presser.pressed.back(), QString()) << presser.pressed.join(u'|').toStdString();
    EXPECT_EQ(presser.pressed[presser.pressed.size() - 2],
              QStringLiteral("系统时间出错，导致停止检测，\n请重新设置时间！"))
        << presser.pressed.join(u'|').toStdString();
    EXPECT_LE(presser.pressed.size(), 3) << presser.pressed.join(u'|').toStdString();
    EXPECT_TRUE(s.commands->commands().isEmpty());  // cancelled: the clock stays
    // then the lost link's box, reading that the link is lost
    const QString lost = gText[589][language];
    QElapsedTimer t;
    t.start();
    // Runs the event loop for up to 5 s so the presser can answer the lost link's box, which may
    // appear after the constructor returns.
    while (!presser.pressed.contains(lost) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(presser.pressed.contains(lost)) << presser.pressed.join(u'|').toStdString();
    w.reset();
    EXPECT_GE(s.records().indexOf(gText[150][language].arg(0)), 0);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // An unopenable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ParamScreenInWindow, OpenAndConfirmUnchangedWritesNothing) {
    Started s;
    auto w = s.start();
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->paramScreen(), nullptr);
    const QByteArray before = fileBytes(s.wd.file(QStringLiteral("PARAM.db")));
    const QStringList questions = s.prompt.questions;
    w->show();
    // Opens the parameter screen, switches pages and confirms with nothing edited. No question may
    // be asked, and PARAM.db must keep every byte.
    w->SlotSystemPara();
    ASSERT_TRUE(w->paramScreen()->isVisible());
    w->paramScreen()->SlotToCamera();
    w->paramScreen()->SlotToCommon();
    w->paramScreen()->accept();
    EXPECT_FALSE(w->paramScreen()->isVisible());
    EXPECT_EQ(s.prompt.questions, questions);  // nothing asked
    // Read before the window is reset, while it is still open.
    const QStringList records = s.records();
    w.reset();
    EXPECT_EQ(fileBytes(s.wd.file(QStringLiteral("PARAM.db"))), before);
    EXPECT_FALSE(records.join(u'|').contains(gText[1441][language]));
}

TEST(ParamScreenInWindow, ConfirmedChangeIsStoredAndRecorded) {
    Started s;
    auto w = s.start();
    ASSERT_TRUE(w->started());
    w->show();
    w->SlotSystemPara();
    ASSERT_TRUE(w->paramScreen()->isVisible());
    // Edits the window's working copy directly, then answers yes to the single save question.
    w->editParams().min_spot = w->params().min_spot + 1;
    s.prompt.answers = {true};
    w->paramScreen()->accept();
    EXPECT_EQ(w->params().min_spot, w->editParams().min_spot);
    const int expected = w->params().min_spot;
    w.reset();
    // Per this check, min_spot is the third value of the system2 row.
    EXPECT_EQ(s.wd.value(QStringLiteral("PARAM.db"),
                         QStringLiteral("select value from sysparam where name='system2'"))
                  .split(u' ')
                  .value(2),
              QString::number(expected));
    const QStringList records = s.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const QString& r) { return r.startsWith(gText[1441][language]); }));
}

// The editor opens from the advanced page over the names stored in
// CavityDatabase.db, and Confirm hands them to the views of the cameras in use.
TEST(CavityNamesInWindow, EditorOpensFromTheAdvancedPageAndConfirmRenewsTheViews) {
    Started s;
    {
        // The store closes at the end of this block, before the window opens the same file.
        CavityNameStore store(QStringLiteral("window_cavity_setup"));
        ASSERT_TRUE(store.open(s.wd.file(QStringLiteral("CavityDatabase.db"))));
        QStringList names = CavityNameStore::defaultNames();
        // A quote in the name checks that it survives storing and loading unchanged.
        names[0] = QStringLiteral("Q'1");
        ASSERT_TRUE(store.commit(0, names));
    }
    auto w = s.start();
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->view(0), nullptr);
    w->show();
    w->SlotSystemPara();
    auto* button = w->paramScreen()->findChild<QPushButton*>(QStringLiteral("editCavity"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    w->paramScreen()->SlotShowEditcavityWidget();
    ASSERT_TRUE(w->cavityEditor()->isVisible());
    EXPECT_EQ(w->cavityEditor()->field(0)->text(), QStringLiteral("Q'1"));
    w->cavityEditor()->field(1)->setText(QStringLiteral("Gate B"));
    const int savedCount = cameraCount;
    cameraCount = 1;  // no camera is found here: the names go to the view of one camera in use
    w->cavityEditor()->Accept();
    cameraCount = savedCount;
    EXPECT_FALSE(w->cavityEditor()->isVisible());
    EXPECT_EQ(w->view(0)->state().cavityNames.value(0), QStringLiteral("Q'1"));
    // "Gate B" comes back as "Gate_B": the space is replaced on the way to the view.
    EXPECT_EQ(w->view(0)->state().cavityNames.value(1), QStringLiteral("Gate_B"));
    // the window may close with the parameter screen and the editor open
    w->paramScreen()->SlotShowEditcavityWidget();
    EXPECT_TRUE(w->cavityEditor()->isVisible());
}

TEST(HelpInWindow, BarButtonOpensTheShippedPages) {
    Started s;
    auto w = s.start();
    ASSERT_TRUE(w->started());
    w->show();
    w->screens()->SlotHelp();
    ASSERT_TRUE(w->helpScreen()->isVisible());
    // The help screen holds 7 pages; SlotAlarm switches to kAlarmPage and loads a picture.
    EXPECT_EQ(w->helpScreen()->pages().count(), 7);
    w->helpScreen()->SlotAlarm();
    EXPECT_EQ(w->helpScreen()->pages().current(), HelpPages::kAlarmPage);
    EXPECT_FALSE(w->helpScreen()->pages().picture().isNull());
}

}  // namespace
