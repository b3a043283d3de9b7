// bench_params [runs]: the waits of the system parameter screen on the offscreen
// platform, 1280 x 800, median of the runs:
//   open       showing the screen with every control loaded (limit 150 ms)
//   page       switching between the six pages (limit 50 ms)
//   confirm    Confirm with nothing changed (limit 20 ms), against copying the
//              record once (the least a comparison costs)
//   records    the record page over 50 000 rows of today's record (limit 1 s)
#include "access.h"
#include "display.h"
#include "globals.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "platform.h"
#include "recordviewer.h"
#include "systemparams.h"
#include "wizardparawidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the samples by value so sorting leaves the caller's vector alone; an even count gives the
// upper middle element (20 runs give index 10, the eleventh smallest), and an empty vector gives
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fills RECORD.db in dir with rows records through its own named connection, all inside one
// transaction so the 50 000 inserts commit once instead of one by one.
void writeRecord(const QString& dir, int rows) {
    const QString name = QStringLiteral("bench");
    {
        // The database and query live in this inner scope so both are destroyed before
        // removeDatabase, which Qt expects to be called with no handle to the connection still
        // alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dir + QStringLiteral("/RECORD.db"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral(
            "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            // Minutes and seconds are not zero-padded and repeat every 3600 rows: row 3725 gives
            // 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "2026-03-14 09:2:5".
            q.addBindValue(QStringLiteral("2026-03-14 09:%1:%2").arg(i / 60 % 60).arg(i % 60));
            q.addBindValue(QStringLiteral("Operator"));
            // i % 64 keeps the new gain between 0 and 63.
            q.addBindValue(QStringLiteral("Modify the system parameters, the gain of camera 1 is "
                                          "changed from 32 to %1")
                               .arg(i % 64));
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No argument gives 20 runs; zero, negative or non-numeric arguments give 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    loadTextTable();
    language = 1;
    displaySize() = DisplaySize{1280, 800};

    QTemporaryDir dir;
    writeRecord(dir.path(), 50000);
    QWidget window;
    window.resize(1280, 800);
    KeyboardHost keys(&window);
    SystemParams live;
    live.enable_defect_detect = 1;
    live.enable_correct = -1;
    live.factory_param = 1;
    live.max_mold_num = 10;
    live.location_adge = 8000;
    SystemParams edit = live;
    AccessLevel access;
    access.set(2);
    FixedAnswerPrompt prompt(false);
    // The fake clock is on the same day as the rows written above, so those rows are today's
    // record for the record page.
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    RecordingCommandRunner commands;
    WizardParaWidget::Hooks h;
    h.live = &live;
    h.edit = &edit;
    h.access = &access;
    h.prompt = &prompt;
    h.clock = &clock;
    h.commands = &commands;
    h.cameraCount = [] { return 8; };
    h.store = [](const SystemParams&) { return true; };
    h.recordDir = dir.path();
    QElapsedTimer t;
    t.start();
    // Construction is timed once and printed as build, apart from the per-run opening.
    auto* panel = new WizardParaWidget(std::move(h), keys, &window);
    const double buildMs = t.nsecsElapsed() / 1e6;
    window.show();
    QApplication::processEvents();

    std::vector<double> open, page, confirm, copy, records;
    for (int r = 0; r < runs; ++r) {
        // Resetting edit to live before every run keeps Confirm a confirm with nothing changed,
        // even if an earlier run altered edit.
        edit = live;
        t.restart();
        panel->show();
        QApplication::processEvents();
        open.push_back(t.nsecsElapsed() / 1e6);
        // Four switches per run, ending back on page 0 (SlotToCommon), so page holds 4 x runs
        // samples (80 at the default) and the next opening starts from the same page.
        for (int p : {1, 3, 4, 0}) {
            t.restart();
            switch (p) {
                case 1:
                    panel->SlotToCamera();
                    break;
                case 3:
                    panel->SlotToIO();
                    break;
                case 4:
                    panel->SlotToAdvance();
                    break;
                default:
                    panel->SlotToCommon();
                    break;
            }
            QApplication::processEvents();
            page.push_back(t.nsecsElapsed() / 1e6);
        }
        t.restart();
        panel->accept();
        QApplication::processEvents();
        confirm.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Reading c.language afterwards uses the copy's result, so the copy cannot be dropped; the
        // added 1 ms applies only when language is -1.
        SystemParams c = live;
        copy.push_back(t.nsecsElapsed() / 1e6 + (c.language == -1 ? 1 : 0));
    }
    // At most five record loads, since each reads the 50 000 rows; the panel is shown before each
    // load and hidden after it.
    for (int r = 0; r < std::min(runs, 5); ++r) {
        panel->show();
        t.restart();
        panel->SlotToRecord();
        QApplication::processEvents();
        records.push_back(t.nsecsElapsed() / 1e6);
        panel->hide();
    }
    // The printed row count is what the viewer holds after the last load.
    const int rows = panel->recordViewer()->rowCount();
    std::printf("build      %8.2f ms (once)\n", buildMs);
    std::printf("open       %8.2f ms  %5.1f%% of the 150 ms limit\n", median(open),
                100 * median(open) / 150);
    std::printf("page       %8.2f ms  %5.1f%% of the 50 ms limit\n", median(page),
                100 * median(page) / 50);
    std::printf("confirm    %8.3f ms  %5.1f%% of the 20 ms limit, %.0fx a record copy\n",
                median(confirm), 100 * median(confirm) / 20,
                median(confirm) / std::max(median(copy), 1e-6));
    std::printf("records    %8.2f ms  %5.1f%% of the 1 s limit (%d rows)\n", median(records),
                100 * median(records) / 1000, rows);
    return 0;
}
