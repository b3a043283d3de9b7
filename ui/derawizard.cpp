/*
 * Builds the whole panel program at start and then holds its parts together: it installs a waiting
 * update, opens the three databases (a failing one is repaired and the panel rebooted), loads the
 * parameters, and brings up the IO board, cameras, statistics, image saver, views, inspection
 * cycle, region editor and the screens. The create* steps depend on their order: views and the
 * screen opener come before the screens that connect to them, and the cycle comes before the
 * editor that dereferences it. m_params is the live parameter set and m_editParams the copy that
 * the parameter screen edits. Button-bar slots forward to the cycle or the deck, and many parts
 * get callbacks into InsertRecord, FLushAll and haltMachine.
 */
#include "derawizard.h"

#include "atomicfile.h"
#include "background.h"
#include "cavitynames.h"
#include "editcavitywidget.h"
#include "helpwidget.h"
#include "ioconfig.h"
#include "iostatuswidget.h"
#include "iowidget.h"

#include "boxes.h"
#include "camerabackends.h"
#include "cameradeck.h"
#include "camerainspection.h"
#include "cammerwidget.h"
#include "cnt_net.h"
#include "databases.h"
#include "detectorcamera.h"
#include "display.h"
#include "drawroiwidget.h"
#include "drawuserwidget.h"
#include "exporttarget.h"
#include "globals.h"
#include "hardwareconfigurationwidget.h"
#include "indexbutton.h"
#include "inspect/detect/detectorset.h"
#include "inspect/vision_globals.h"
#include "inspectioncycle.h"
#include "ioboard.h"
#include "keyboardhost.h"
#include "logs.h"
#include "maintenanceactions.h"
#include "monitorcycle.h"
#include "networkpage.h"
#include "othernetwidget.h"
#include "packagedialog.h"
#include "passwordbox.h"
#include "plantreports.h"
#include "platform.h"
#include "regioneditor.h"
#include "regionpanel.h"
#include "replaybox.h"
#include "resstatistics.h"
#include "screenopener.h"
#include "sharedboxes.h"
#include "simulatedmould.h"
#include "statisticsexporter.h"
#include "statisticswidget.h"
#include "systemtime.h"
#include "timedialogs.h"
#include "timeguard.h"
#include "updatepackage.h"
#include "usbstick.h"
#include "userdatabase.h"
#include "viewtools.h"
#include "widgetchangecamera.h"
#include "wizardparawidget.h"

#include <glog/logging.h>

extern "C" {
#include <libavdevice/avdevice.h>
}
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSqlDatabase>
#include <cstdlib>

namespace {
// Ids of texts fetched through tx() in the current language; openDatabases reads gText directly in
// column kEnglish.
constexpr int kMsgNoCamera = 134;
constexpr int kMsgCameraCountChanged = 360;
constexpr int kMsgStopManually = 141;
constexpr int kMsgStatisticsFileError = 1557;
constexpr int kMsgReady = 150;
constexpr int kMsgAdvanced = 154, kMsgPrimary = 155, kMsgUnlogged = 156;
constexpr int kMsgReleaseForCalibration = 370;
constexpr int kMsgPicturesLost = 1901;
constexpr int kMsgParamReplaced = 1915, kMsgRegionsUnreadable = 1916, kMsgMoreLines = 1917;
// left by the repair of PARAM.db for the start after it
const QString kParamRepairMarker = QStringLiteral("/PARAM.db.repaired");
constexpr int kEnglish = 1;  // the language is not known before the parameters load

// Fixed texts of the clock guard, used as they stand whatever the language.
const QString kClockErrorWarning = QStringLiteral("系统时间出错，导致停止检测，\n请重新设置时间！");
const QString kClockErrorRecord = QStringLiteral("系统时间出错，导致停止检测");
const QString kClockNotSetRecord = QStringLiteral("系统时间错误，未修改时间");
}  // namespace

// The steps below depend on their order. The two early returns leave the window half built because
// a reboot was just commanded, so m_started is set only when the whole sequence ran.
DeRaWizard::DeRaWizard(Platform& platform, const QString& workDir, OperatorPrompt* prompt,
                       QWidget* parent)
    : QWidget(parent),
      m_platform(platform),
      m_dir(workDir),
      m_record(workDir, *platform.clock),
      m_lamps(*platform.led) {
    // the capture devices of the multimedia library (Video4Linux2 cameras)
    avdevice_register_all();

    // frameless, the size of the panel
    setWindowFlags(Qt::FramelessWindowHint);
    // Without a primary screen the geometry stays Qt's default.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // the camera view spans the panel until the camera layer sets the image size
    SetViewGeometry(gImageW, gImageH, width(), height());

    // a package left by "Update PG" is unpacked before anything else runs; a
    // refused one leaves the program as it is (no reboot, no half update)
    {
        QString why;
        // Installed and Refused are logged; any other result passes silently.
        const auto result = updatepackage::installWaiting(m_dir, *m_platform.commands, &why);
        if (result == updatepackage::StartResult::Installed)
            LOG(INFO) << "update package installed";
        else if (result == updatepackage::StartResult::Refused)
            LOG(ERROR) << "update package refused, the program stays as it was: "
                       << why.toStdString();
    }
    // The script runs, and after a 300 ms pause it is deleted, so the next start does not run it
    // again.
    if (QFile::exists(m_dir + QStringLiteral("/update.sh"))) {
        m_platform.commands->run(QStringLiteral("./update.sh"));
        m_platform.clock->sleepMs(300);
        QFile::remove(m_dir + QStringLiteral("/update.sh"));
    }

    // All three timers are single-shot: restartIdleTimers and the constructor rearm them, and
    // their slots stop them again.
    m_touchCalibrationTimer.setSingleShot(true);
    connect(&m_touchCalibrationTimer, &QTimer::timeout, this, &DeRaWizard::TSClibrate);
    m_logoutTimer.setSingleShot(true);
    connect(&m_logoutTimer, &QTimer::timeout, this, &DeRaWizard::TimerLogout);
    m_screenOffTimer.setSingleShot(true);
    connect(&m_screenOffTimer, &QTimer::timeout, this, &DeRaWizard::TimerLCD);
    // every widget picks its layout from the panel's size
    displaySize() = {width(), height()};
    m_keys = new KeyboardHost(this);
    new KeyboardHider(*m_keys, this);
    m_boxes = std::make_unique<SharedBoxes>(this, *m_keys, m_params, *m_platform.clock, m_access);
    m_screenWake = std::make_unique<ScreenWake>(m_lamps, m_screenOffTimer, m_params);
    m_boxes->setScreenWake(m_screenWake.get());
    // The lambda tests m_io because the IO board is created only later, in createIoBoard.
    m_boxes->lostCom->setLinkLost([this] { return m_io && m_io->linkLost(); });
    // a lost camera may end in a shutdown when it stays lost
    m_cameraShutdown = std::make_unique<LostCameraShutdown>(
        *m_platform.commands, *m_platform.clock,
        [this] { return m_cameras && m_cameras->cameraLost(); },
        [this](const QString& t) { InsertRecord(t); }, [this] { FLushAll(); });
    m_boxes->lostCamera->setShutdown(m_cameraShutdown.get());
    m_systemTime =
        std::make_unique<systemtime::Procedures>(*m_platform.commands, *m_platform.clock, m_dir);
    m_timeDialog = new ModifyTimeWidget(this);
    m_timeDialog->hide();
    // An injected prompt is used as given; otherwise a box prompt is built and owned by
    // m_ownPrompt. Either way, m_prompt is set before openDatabases needs it.
    if (prompt) {
        m_prompt = prompt;
    } else {
        auto own = std::make_unique<BoxPrompt>(*m_boxes->warn, *m_boxes->choose);
        own->setTimeDialog(m_timeDialog);
        m_ownPrompt = std::move(own);
        m_prompt = m_ownPrompt.get();
    }

    if (!openDatabases())
        return;  // repaired; the panel reboots
    // Runs before createPlantLink and createIoBoard, which read m_params (the IO board takes
    // serial_port from it).
    loadParameters();
    createPlantLink();

    // A LogManager is made only when no instance exists yet, and then m_logManager owns it.
    if (!LogManager::instance())
        m_logManager = std::make_unique<LogManager>(m_dir, m_platform.clock->now());
    if (LogManager* log = LogManager::instance())
        log->setEnabled(m_params.use_log != 0);
    qDebug("application start");

    // the IO board before anything that may take seconds (a camera probe waits
    // for GigE repairs and slow SDKs): a monitor restarted after a hang or a
    // crash withholds the clamping permission as early as it can
    createIoBoard();

    probeCameras();

    // The identity gray table: index i maps to qRgb(i, i, i), so 128 gives (128,128,128). It must
    // be ready before createViews hands it to each view.
    m_grayTable.resize(256);
    for (int i = 0; i < 256; ++i)
        m_grayTable[i] = qRgb(i, i, i);

    // Needs m_cameras from probeCameras.
    openCameras();

    if (!checkCameraPresence())
        return;  // serial numbers cleared; the panel reboots

    // Runs after checkCameraPresence, which may have replaced cameraCount with the recorded count,
    // so the folders match the count actually used.
    createFolders();
    openStatistics();
    startImageSaver();
    // The record date and counters are read before createCycle hands &m_counters to the cycle.
    m_record.readStoredDate();
    SlotCheckDate();
    CountRead();
    // createViews also builds m_deck and m_screens, which every later create* step uses.
    createViews();
    createIoBar();
    createCycle();
    createEditor();
    createStatisticsScreen();
    createParamScreen();
    createIoScreens();
    createCavityEditor();
    createHelpScreen();

    // The date is checked once a minute (60000 ms).
    connect(&m_checkDateTimer, &QTimer::timeout, this, &DeRaWizard::SlotCheckDate);
    m_checkDateTimer.start(60000);
    InsertRecord(tx(kMsgReady).arg(cameraCount));
    // location_level is in seconds: 30 gives a 30000 ms screen-off delay, and 0 or less leaves the
    // timer off.
    if (m_params.location_level > 0)
        m_screenOffTimer.start(m_params.location_level * 1000);
    m_started = true;
    // These three run only once the window stands; runTimeGuard may reboot, and the region report
    // comes last so that it is the final warning.
    startPlantLink();
    runTimeGuard();
    reportRegionProblems();
}

DeRaWizard::~DeRaWizard() {
    // The watch timer stops first, so TimerCameraWatch cannot run on members that are being torn
    // down.
    m_cameraWatchTimer.stop();
    // the screens over the window go first: their hiding calls back into members
    delete m_cavityEditor;
    m_cavityEditor = nullptr;
    delete m_help;
    m_help = nullptr;
    delete m_ioNames;
    m_ioNames = nullptr;
    delete m_ioScreen;
    m_ioScreen = nullptr;
    delete m_ioBar;
    m_ioBar = nullptr;
    if (m_paramScreen)
        m_paramScreen->hide();
    // The cycle drops its editor pointer before the members are destroyed.
    if (m_cycle)
        m_cycle->setEditor(nullptr);
    for (auto& d : m_devices)
        d.reset();  // stops and closes the camera
    // The camera system goes after every device built over it.
    m_cameras.reset();
    m_boxes->detach();
    // These callbacks capture the statistics widget, so they are cleared before the widget can go
    // away.
    if (m_stats) {
        m_stats->dayChanged = nullptr;
        m_stats->displayChanged = nullptr;
    }
    m_record.close();
    db::closeAll();
}

bool DeRaWizard::openDatabases() {
    // Stores are checked in this order, and the first unusable one ends the loop, so the later
    // ones are not checked on that start.
    for (const db::StoreSpec* store : {&db::paramStore(), &db::recordStore(), &db::serialStore()}) {
        QString why;
        if (db::openChecked(*store, m_dir, &why))
            continue;
        LOG(ERROR) << store->file << " unusable: " << why.toStdString();
        // English text, because the language is still unknown before the parameters load.
        m_prompt->warn(gText[store->messageId][kEnglish]);
        const bool repaired = db::repair(*store, m_dir);
        // Only a repaired parameter store leaves the marker, which reportRegionProblems reads and
        // deletes on the next start.
        if (repaired && store == &db::paramStore())
            // the factory copy holds no taught regions: the next start says so
            writeFileAtomically(m_dir + kParamRepairMarker, [](QIODevice& f) {
                return f.write(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8()) > 0;
            });
        // Each store has its own pause before the reboot.
        m_platform.clock->sleepMs(store->pauseMs);
        m_platform.commands->run(QStringLiteral("reboot"));
        return false;
    }
    return true;
}

void DeRaWizard::loadParameters() {
    QSqlDatabase paramDb = QSqlDatabase::database(QLatin1String(db::paramStore().connection));
    params::load(m_params, paramDb, m_dir);
    // The edit copy starts from defaults and is refilled from m_params each time the parameter
    // screen opens.
    m_editParams = SystemParams{};
    // save_ok_record is forced to 1 whatever PARAM.db holds.
    m_params.save_ok_record = 1;
    language = m_params.language;
}

// Probes the camera families (first that answers) and fixes the working image
// size: sets cameraFamily and cameraCount.
void DeRaWizard::probeCameras() {
    CameraSetup setup = makeCameraSetup(*m_platform.clock, *m_platform.commands, m_dir);
    m_simulatedMould = std::move(setup.mould);
    m_cameras = std::make_unique<CameraSystem>(std::move(setup.backends), *this, *m_platform.clock);
    m_cameras->setParams(&m_params, &m_editParams);
    QSqlDatabase snDb = QSqlDatabase::database(QLatin1String(db::serialStore().connection));
    m_cameras->setSerialNumbers(params::readSerialNumbers(snDb));
    const ProbeResult& probe = m_cameras->probeCameras();
    // Replaces the panel-sized placeholder set in the constructor with the probed image size.
    SetViewGeometry(probe.imageW, probe.imageH, width(), height());
    qDebug("cameras: family %d, %d found, %d x %d", probe.family, probe.count, probe.imageW,
           probe.imageH);
}

// One camera object per position; the positions below the probed count open
// their camera and start grabbing.
void DeRaWizard::openCameras() {
    // All 8 positions get a device object, even past the probed count; openCamera decides which
    // ones open.
    for (int c = 0; c < 8; ++c) {
        m_devices[c] = std::make_unique<CameraDevice>(*m_cameras, c);
        if (m_cameras->openCamera(*m_devices[c]))
            m_cameras->startGrabbing(*m_devices[c]);
    }
    connect(&m_cameraWatchTimer, &QTimer::timeout, this, &DeRaWizard::TimerCameraWatch);
    // The one-second watch runs only when a camera family answered the probe.
    if (m_cameras->activeFamily())
        m_cameraWatchTimer.start(1000);
}

void DeRaWizard::TimerCameraWatch() {
    if (m_cameras->cameraLost()) {
        // the cycle's tick restarts the cameras while it runs
        if (!m_cycle)
            m_cameras->tryCameraRestart();
        return;
    }
    // With no lost camera and no disconnection there is nothing to do.
    if (!m_cameras->disconnected())
        return;
    int lost = 0;
    // Example: with cameraCount 3 and device 1 absent, camera 1 is reported. If every device
    // reports present, lost stays 0.
    for (int c = 0; c < cameraCount && c < 8; ++c) {
        if (m_devices[c] && !m_devices[c]->present()) {
            lost = c;
            break;
        }
    }
    m_cameras->handleCameraLost(lost);
}

void DeRaWizard::log(const QString& line) {
    LOG(INFO) << line.toStdString();
}

void DeRaWizard::showLostCameraBox() {
    m_boxes->lostCamera->show();
}

void DeRaWizard::showWarning(const QString& text) {
    m_boxes->warn->setText(text);
    m_boxes->warn->show();
}

void DeRaWizard::hideLostBoxes() {
    m_boxes->warn->hide();
    m_boxes->lostCamera->hide();
}

void DeRaWizard::showReconnectBox() {
    m_boxes->reconnectCamera->show();
}

bool DeRaWizard::checkCameraPresence() {
    QSqlDatabase snDb = QSqlDatabase::database(QLatin1String(db::serialStore().connection));
    const int recorded = params::recordedCameraCount(params::readSerialNumbers(snDb));
    // No camera found: cameraCount takes the recorded count so that views and folders match the
    // recorded setup, and start goes on whether or not the serial numbers are cleared.
    if (cameraFamily == 0 || cameraCount == 0) {
        cameraFamily = 0;
        cameraCount = recorded;
        if (m_prompt->ask(tx(kMsgNoCamera)))
            params::clearSerialNumbers(snDb);
    } else if (recorded > 0 && recorded != cameraCount) {
        if (m_prompt->ask(tx(kMsgCameraCountChanged))) {
            params::clearSerialNumbers(snDb);
            FLushAll();
            m_platform.commands->run(QStringLiteral("reboot"));
            return false;
        }
    }
    return true;
}

void DeRaWizard::createFolders() {
    // Relative paths are created under m_dir, and mkpath also makes the missing parents and
    // succeeds when the folder exists. Camera 2, detection 3 gives alarmimage/camera2/detect3/NG
    // and OK, cammer23 and originalimage/cammer23.
    QDir dir(m_dir);
    for (int c = 1; c <= cameraCount; ++c) {
        for (int d = 1; d <= 8; ++d) {
            const QString detect =
                QStringLiteral("./alarmimage//camera%1//detect%2//").arg(c).arg(d);
            dir.mkpath(detect + QStringLiteral("NG"));
            dir.mkpath(detect + QStringLiteral("OK"));
            dir.mkpath(QStringLiteral("./cammer%1%2").arg(c).arg(d));
            dir.mkpath(QStringLiteral("./originalimage//cammer%1%2").arg(c).arg(d));
        }
    }
    dir.mkpath(QStringLiteral("./RECORD"));
    dir.mkpath(QStringLiteral("./ResStatistics"));
}

// Regions that could not be read as taught, and a factory copy that replaced
// the taught parameters, are told before anyone relies on the protection.
void DeRaWizard::reportRegionProblems() {
    QStringList lines;
    const QString marker = m_dir + kParamRepairMarker;
    // The marker is recorded and shown once, then removed.
    if (QFile::exists(marker)) {
        InsertRecord(tx(kMsgParamReplaced));
        lines << tx(kMsgParamReplaced);
        QFile::remove(marker);
    }
    const QStringList problems = m_cycle ? m_cycle->regionProblems() : QStringList{};
    if (!problems.isEmpty()) {
        constexpr int kShown = 4;  // the rest are in the operation record
        lines << tx(kMsgRegionsUnreadable);
        // Example: 6 problems show the first 4 and then the "more" line with 2.
        for (int i = 0; i < std::min<int>(int(problems.size()), kShown); ++i)
            lines << problems[i];
        if (problems.size() > kShown)
            lines << tx(kMsgMoreLines).arg(problems.size() - kShown);
    }
    // Everything goes into one warning, one line per entry.
    if (!lines.isEmpty())
        m_prompt->warn(lines.join(u'\n'));
}

// The statistics store, only while "Enable result statistics" was on at start.
void DeRaWizard::openStatistics() {
    if (!m_params.enable_statistics)
        return;
    ResStatistics::Settings s;
    s.dir = m_dir;
    s.clock = m_platform.clock.get();
    // cameraCount 0 still counts 1 camera, and anything above 8 counts 8.
    s.cameras = std::clamp(cameraCount, 1, 8);
    // the two-mould modes count left and right detections apart
    const bool twoMould = m_params.system_mode == 1 || m_params.system_mode == 2;
    // Example: with system_mode 1, 4 detections are counted whatever detect_count is.
    s.detections = twoMould ? 4 : std::clamp(m_params.detect_count, 1, 8);
    s.record = [this](const QString& t) { InsertRecord(t); };
    s.background = true;  // a slow disk never holds up the cycle
    m_stats = std::make_unique<ResStatistics>(std::move(s));
    if (!m_stats->init())
        m_prompt->warn(tx(kMsgStatisticsFileError));  // counts are kept in memory meanwhile
}

void DeRaWizard::createStatisticsScreen() {
    // Without the statistics store there is neither a statistics screen nor an exporter.
    if (!m_stats)
        return;
    m_exportTarget = std::make_unique<UsbExportTarget>(stick());
    m_exporter = std::make_unique<StatisticsExporter>(*m_stats, *m_exportTarget, *m_prompt,
                                                      *m_platform.clock);
    m_statisticsWidget =
        new StatisticsWidget(*m_stats, m_params.system_mode, m_exporter.get(), this);
    m_statisticsWidget->hide();
    StatisticsWidget* screen = m_statisticsWidget;
    // Both callbacks hold raw pointers to the screen and the store, and they act only while the
    // screen is visible; the destructor clears them.
    m_stats->dayChanged = [screen] {
        if (screen->isVisible())
            screen->refillDays();
    };
    ResStatistics* stats = m_stats.get();
    m_stats->displayChanged = [screen, stats] {
        if (screen->isVisible() && stats->showingToday())
            screen->refreshPage();
    };
    // m_screens already exists, since createViews ran earlier in the constructor.
    connect(m_screens.get(), &ScreenOpener::statisticsRequested, screen, [this, screen] {
        screen->setGeometry(rect());
        screen->show();
        screen->raise();
    });
}

void DeRaWizard::runTimeGuard() {
    const qint64 lastSet = timeguard::readLastSetTime(m_dir);
    // A trusted clock ends the check; otherwise detection stops before the operator is asked for
    // the time.
    if (timeguard::clockTrusted(lastSet, m_platform.clock->now().toMSecsSinceEpoch()))
        return;
    InsertRecord(kClockErrorRecord);
    stopDetection();
    m_prompt->warn(kClockErrorWarning);
    // the operator sets the clock, and the panel restarts on it
    const std::optional<QDateTime> chosen = m_prompt->chooseTime(m_platform.clock->now());
    // On a reboot nothing more is recorded; a dismissed dialog or a setting without reboot records
    // that the time was not changed.
    if (chosen &&
        m_systemTime->setAtStart(*chosen, maintenanceHooks()) == systemtime::Outcome::Rebooted)
        return;
    InsertRecord(kClockNotSetRecord);
}

systemtime::Hooks DeRaWizard::maintenanceHooks() {
    systemtime::Hooks h;
    h.record = [this](const QString& t) { InsertRecord(t); };
    // The prompt pointer is copied into the lambda rather than reached through this.
    OperatorPrompt* prompt = m_prompt;
    h.warn = [prompt](const QString& t) { prompt->warn(t); };
    // haltMachine stops detection only while it runs; otherwise it just withholds the clamping
    // permission.
    h.stopDetection = [this] { haltMachine(); };
    h.flushAll = [this] { FLushAll(); };
    return h;
}

void DeRaWizard::createIoBoard() {
    QString device = ioDevicePath(m_dir, m_params.serial_port);
    if (!m_platform.serialPorts && device.startsWith(QLatin1String("/dev/ttyS")))
        device.clear();  // no board here: the link reports itself lost
    m_io = std::make_unique<IoBoard>(m_params, device);
    // Queued, so the IO thread's record line is inserted on the GUI thread.
    connect(m_io->thread(), &IOThread::linkRecord, this, &DeRaWizard::InsertRecord,
            Qt::QueuedConnection);
    // the machine may not close the mould until the first cycle allows it
    prohibitClamping();
}

void DeRaWizard::startImageSaver() {
    // The first sequence number comes from the existing result folders, before the saver starts.
    const qint64 firstSequence = scanResultFolders(m_dir, cameraCount);
    // SaverSettings holds pointers to cameraCount and the live parameters, so later changes reach
    // the saver without a new setup.
    m_saver = std::make_unique<ResultImageSaver>(
        m_dir, m_resultSlots,
        SaverSettings{&cameraCount, &m_params.detect_count, &m_params.ng_max_num,
                      &m_params.ok_record_max_num},
        m_saverClock, firstSequence);
    // lost pictures (a full disk) are recorded and shown once, on the GUI thread
    m_saver->setLostHandler([this](const QString& path) {
        // The handlers run on the saver's thread; invokeMethod with a queued connection moves the
        // record, log and box onto the GUI thread.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                LOG(ERROR) << "result pictures are being lost, first " << path.toStdString();
                InsertRecord(tx(kMsgPicturesLost));
                showWarning(tx(kMsgPicturesLost));
            },
            Qt::QueuedConnection);
    });
    // stored NG pictures go to the plant link with a production summary (GUI thread)
    m_saver->setStoredHandler([this](const QString& path) {
        // Only paths under an NG folder are sent, and the link is checked when the queued call
        // runs, not when the picture was stored.
        if (!path.contains(QLatin1String("/NG/")))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (m_net && m_params.enable_network() && m_net->isConnected()) {
                    m_net->sendNgImage(path);
                    m_net->sendSummary(path);
                }
            },
            Qt::QueuedConnection);
    });
    // The thread starts only after both handlers are set.
    m_saveThread = std::make_unique<SaveFialImageThread>(*m_saver);
    m_saveThread->start();
}

void DeRaWizard::CountRead() {
    m_counters.CountRead(m_dir);
}

void DeRaWizard::CountWrite() {
    // a failed write keeps the previous counters on disk
    if (!m_counters.CountWrite(m_dir))
        LOG(ERROR) << "count.txt not written";
}

void DeRaWizard::prohibitClamping() {
    // Output 0 is the clamping permission, and the commit follows at once so the change reaches
    // the board.
    m_io->setOutput(0, true);
    m_io->commitOutputs();
}

void DeRaWizard::haltMachine() {
    // stopDetection also withholds clamping and records the stop; when idle, only clamping is
    // withheld and nothing is recorded.
    if (m_detecting)
        stopDetection();
    else
        prohibitClamping();
}

void DeRaWizard::stopDetection() {
    // m_detecting drops even when no cycle exists yet.
    m_detecting = false;
    if (m_cycle)
        m_cycle->cycle().StopDetect();
    prohibitClamping();
    InsertRecord(tx(kMsgStopManually));
    m_lamps.setLamp(4, 0);
}

void DeRaWizard::InsertRecord(const QString& text) {
    // Access level 2 prefixes the advanced-user text, 1 the primary-user text and any other level
    // the unlogged text.
    const int level = m_access.level() == 2   ? kMsgAdvanced
                      : m_access.level() == 1 ? kMsgPrimary
                                              : kMsgUnlogged;
    m_record.insert(tx(level), text);
    // m_net is tested because lambdas may call this before createPlantLink.
    if (m_net && m_params.enable_network())
        m_net->sendOperationRecord(text, m_platform.clock->now().toMSecsSinceEpoch());
}

void DeRaWizard::ClearRecord() {
    m_record.clear();
}

void DeRaWizard::SlotCheckDate() {
    m_record.checkDate();
}

void DeRaWizard::FLushAll() {
    // Statistics are saved and flushed, and the record and all databases are closed, so nothing
    // works on them afterwards. checkCameraPresence calls this just before a reboot.
    if (m_stats) {
        m_stats->save();
        m_stats->flush();  // the counted results are on disk before a reboot
    }
    m_record.close();
    db::closeAll();
    // A 500 ms pause follows the closing.
    m_platform.clock->sleepMs(500);
}

bool DeRaWizard::hasCameraFamily() const {
    return cameraFamily != 0;
}

void DeRaWizard::TSClibrate() {
    m_touchCalibrationTimer.stop();
    // Touch calibration is armed only when no camera family was found.
    if (cameraFamily != 0)
        return;
    m_calibrationArmed = true;
    m_prompt->warn(tx(kMsgReleaseForCalibration));
}

void DeRaWizard::runTouchCalibration() {
    // Disarmed first, so the armed state lasts for one calibration only.
    m_calibrationArmed = false;
    m_systemTime->calibrateFromTouch(maintenanceHooks());
}

void DeRaWizard::restartIdleTimers() {
    // Both delays are in seconds, and 0 or less leaves the timer stopped.
    if (m_params.auto_cancel_timelen > 0)
        m_logoutTimer.start(m_params.auto_cancel_timelen * 1000);
    if (m_params.location_level > 0)
        m_screenOffTimer.start(m_params.location_level * 1000);
}

void DeRaWizard::TimerLCD() {
    m_screenOffTimer.stop();
    m_lamps.screenOff();
}

void DeRaWizard::TimerLogout() {
    m_logoutTimer.stop();
    // Access locks first; then the user database logs out, and an open account panel shows the
    // change.
    m_access.lock();
    if (m_users)
        m_users->logout();
    if (m_userPanel && m_userPanel->isOpen())
        m_userPanel->refresh();
}

void DeRaWizard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1d, 0x26, 0x2e));
}

bool DeRaWizard::detecting() const {
    // With a cycle, anything but the stopped state counts as detecting; before the cycle exists,
    // the flag decides.
    return m_cycle ? m_cycle->cycle().runState() != InspectionCycle::kStopped : m_detecting;
}

int DeRaWizard::shownCamera() const {
    if (m_deck)
        return m_deck->shownCamera();
    // Without a deck: 0 for one camera, otherwise cameraCount itself, one past the last camera
    // index.
    return cameraCount == 1 ? 0 : cameraCount;
}

// The camera views (tiled or one at a time), the view tools and the button bar.
void DeRaWizard::createViews() {
    // All 8 views are made and hidden, even past the count; the deck shows the ones it uses.
    for (int c = 0; c < 8; ++c) {
        m_views[std::size_t(c)] = new CammerWidget(c, this);
        m_views[std::size_t(c)]->setGrayTable(m_grayTable);
        m_views[std::size_t(c)]->hide();
    }
    m_viewTools = new ViewToolBar(this);
    m_viewTools->setAnchor(QPoint(0, height()));
    m_bar = new IndexButton(m_params, m_params.enable_statistics != 0, this);
    // The button bar is a 230 px column at the right edge, and createIoBar leaves the same width
    // free.
    m_bar->setGeometry(width() - 230, 0, 230, height());
    m_deck = std::make_unique<CameraDeck>(m_views, m_viewTools, m_bar);
    m_deck->setPanelSize(size());
    // The deck always gets at least one camera.
    m_deck->setCameraCount(std::max(cameraCount, 1));
    m_deck->setImageAdjust(m_params.image_adjust != 0);
    // These callbacks test m_cycle because the cycle is built only later, in createCycle.
    m_deck->setScreenBusy(
        [this] { return m_cycle && (m_cycle->editorShown() || m_cycle->paramScreenShown()); });
    m_deck->showAll();  // every camera tiled (one camera fills the panel)
    connect(m_bar, &IndexButton::multiScreenClicked, this, &DeRaWizard::SlotReturn);
    connect(m_bar, &IndexButton::startStopClicked, this, &DeRaWizard::SlotStartStop);
    connect(m_bar, &IndexButton::resampleClicked, this, &DeRaWizard::SlotReTrain);
    connect(m_bar, &IndexButton::skipClicked, this, &DeRaWizard::SlotStartSkipDetect);
    connect(m_bar, &IndexButton::productSnapshotClicked, this, &DeRaWizard::SlotManualTrig0);
    connect(m_bar, &IndexButton::cavitySnapshotClicked, this, &DeRaWizard::SlotManualTrig1);
    connect(m_bar, &IndexButton::snapshotClicked, this, &DeRaWizard::SlotMuliManualTrig);
    connect(m_bar, &IndexButton::acquisitionModeClicked, this, &DeRaWizard::CameraChangeTrig);
    m_bar->raise();
    m_bar->show();

    // The screens the bar opens are connected to its requests as they are
    // built; until then a request changes nothing (the bar stays shown).
    ScreenOpener::Hooks hooks;
    // Until the cycle exists, no screen counts as blocking and the alarm state reads 0.
    hooks.blockingScreenShown = [this] {
        return m_cycle && (m_cycle->paramScreenShown() || m_cycle->editorShown() ||
                           m_cycle->otherScreenShown());
    };
    hooks.alarmState = [this] { return m_cycle ? m_cycle->cycle().alarmState() : 0; };
    hooks.passwordCheck = [this] { return m_cycle && m_cycle->passwordCheck() > 0; };
    hooks.unlockLevel = [this] { return m_access.level(); };
    hooks.setUnlockLevel = [this](int level) { m_access.set(level); };
    hooks.passwordUsed = [this] { return m_params.is_psw_used != 0; };
    hooks.shownCamera = [this] { return shownCamera(); };
    hooks.statisticsAtStart = m_params.enable_statistics != 0;
    m_screens = std::make_unique<ScreenOpener>(std::move(hooks));
    connect(m_bar, &IndexButton::systemParamClicked, this, &DeRaWizard::SlotSystemPara);
    connect(m_bar, &IndexButton::areaSettingsClicked, this, &DeRaWizard::SlotAdjustArea);
    connect(m_bar, &IndexButton::helpClicked, this, &DeRaWizard::SlotHelp);
    connect(m_bar, &IndexButton::accountsClicked, this, &DeRaWizard::SlotAccount);
    connect(m_bar, &IndexButton::statisticsClicked, this, &DeRaWizard::SlotShowStatisticsWidget);

    // The account panel stands in for the bar while it is open.
    UserDataBase::Settings users;
    users.dir = m_dir;
    users.clock = m_platform.clock.get();
    users.serviceCode = serviceCode;
    users.record = [this](const QString& t) { InsertRecord(t); };
    m_users = std::make_unique<UserDataBase>(std::move(users));
    m_userPanel = new DrawUserWidget(*m_users, *m_keys, this);
    m_users->setPrompt(m_userPanel);
    // The bar hides while the account panel is open; on return it shows again and the visible
    // views repaint over the area the panel covered.
    connect(m_screens.get(), &ScreenOpener::accountsRequested, this, [this] {
        m_bar->hide();
        m_userPanel->open();
    });
    connect(m_userPanel, &DrawUserWidget::returned, this, [this] {
        m_bar->showBar();
        for (CammerWidget* v : m_views)
            if (v && v->isVisible())
                v->update();
    });
}

void DeRaWizard::SlotSystemPara() {
    m_screens->SlotSystemPara();
}

void DeRaWizard::SlotAdjustArea() {
    m_screens->SlotAdjustArea();
}

void DeRaWizard::SlotHelp() {
    m_screens->SlotHelp();
}

void DeRaWizard::SlotAccount() {
    m_screens->SlotAccount();
}

void DeRaWizard::SlotShowStatisticsWidget() {
    m_screens->SlotShowStatisticsWidget();
}

// The plant link: reads its switch from PARAM.db and, when on, listens for the
// network client.
const ProductionCounters& DeRaWizard::liveCounters() const {
    // The cycle's counters once it exists, and the window's own copy before that.
    return m_cycle ? m_cycle->cycle().counters() : m_counters;
}

void DeRaWizard::createPlantLink() {
    CNT_Net::Options o;
    o.dir = m_dir;
    o.clock = m_platform.clock.get();
    m_net = std::make_unique<CNT_Net>(o);
    m_net->setParams(&m_params);
    m_net->setFactsSource([this] {
        CNT_Net::CycleFacts f;
        f.cameraCount = std::min(cameraCount, 8);
        f.ngCount = liveCounters().ng;
        f.totalCount = liveCounters().total;
        if (m_cycle) {
            const InspectionCycle& cy = m_cycle->cycle();
            // Stopped gives 0, detecting 1, and any other state 2.
            f.runState = cy.runState() == InspectionCycle::kStopped     ? 0
                         : cy.runState() == InspectionCycle::kDetecting ? 1
                                                                        : 2;
            f.cycleTime = cy.cyclePeriod();
            // what triggered the detection: input 0 mould open, 1 safety door,
            // 2 ejector (report due = input + 1), or a manual snapshot
            const int due = cy.resultReportDue();
            // A manual judgement gives 3 when the rule of the current detection is 1 and 4
            // otherwise; a report due of 1..3 gives 0..2 (due 2 gives trigger 1). Any other value
            // leaves trigger as set by default.
            if (cy.manualJudgement())
                f.trigger = cy.rule(cy.currentDetection()) == 1 ? 3 : 4;
            else if (due >= 1 && due <= 3)
                f.trigger = due - 1;
            // how the alarm of the current detection was released (state 4..8)
            const int d = cy.currentDetection();
            // Cameras are visited in order, and the loop stops once a code is set. Each takes the
            // cycle's handling, or, when that is outside 4..8, the release code kept in the view's
            // state.
            for (int c = 0; c < f.cameraCount && d >= 0 && d < 8 && !f.releaseCode; ++c) {
                int code = cy.handling(c, d);
                if ((code < 4 || code > 8) && m_views[std::size_t(c)])
                    code = m_views[std::size_t(c)]->state().releaseCode[std::size_t(d)];
                if (code >= 4 && code <= 8)
                    f.releaseCode = code;
            }
        }
        return f;
    });
    m_reports = std::make_unique<PlantReports>(*m_net, [this] {
        net::DeviceFacts f;
        f.language = language;
        f.ngCount = liveCounters().ng;
        f.totalCount = liveCounters().total;
        if (m_cameras)
            f.serials = m_cameras->serialNumbers();
        return f;
    });
}

// Video slots of the cameras (or the screen), the refresh and the client, once
// the window stands.
void DeRaWizard::startPlantLink() {
    if (!m_net || !m_net->enabled())
        return;
    // cnt_net[1] 2 gives one video slot per camera at the working image size.
    const int n = std::min(cameraCount, 8);
    if (m_params.cnt_net[1] == 2)
        for (int c = 0; c < n; ++c)
            m_net->createSlot(c, gImageW, gImageH);
    m_net->startSendTimer(size(), [this, n](int slot) -> cv::Mat {
        // Mode 1 sends the whole window. The Mat only wraps the image's bytes, so clone gives it
        // its own copy before the QImage goes away.
        if (m_params.cnt_net[1] == 1) {
            // the window as shown, in B, G, R, A byte order
            const QImage img = grab().toImage().convertToFormat(QImage::Format_ARGB32);
            return cv::Mat(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                           size_t(img.bytesPerLine()))
                .clone();
        }
        // Slots outside the camera range get an empty Mat.
        if (slot < 0 || slot >= n || !m_views[std::size_t(slot)])
            return {};
        // a copy: the copying thread must not see the view's buffer change
        return m_views[std::size_t(slot)]->state().frame.clone();
    });
    qDebug() << "(start init) 'ZizUvoduv' will restart...";
    // The client starts after the send timer is set up.
    m_net->startClient();
}

// The inspection cycle over the cameras and the IO board; detection starts.
void DeRaWizard::createCycle() {
    MonitorCycle::Window w;
    w.dir = m_dir;
    w.params = &m_params;
    w.clock = m_platform.clock.get();
    w.io = m_io.get();
    for (int c = 0; c < 8; ++c)
        w.devices[std::size_t(c)] = m_devices[std::size_t(c)].get();
    w.cameraCount = std::min(cameraCount, 8);
    w.imageSlots = &m_resultSlots;
    w.counters = &m_counters;
    w.countWrite = [this] { CountWrite(); };
    w.record = [this](const QString& t) { InsertRecord(t); };
    w.boxes = m_boxes.get();
    w.prompt = m_prompt;
    w.paramScreenShown = [this] { return m_paramScreen && m_paramScreen->isVisible(); };
    // The cycle receives callbacks rather than the screens themselves; the screens are still null
    // here, so each callback tests them.
    w.hideHelpScreen = [this] {
        if (m_help)
            m_help->hide();
    };
    w.hideParamScreen = [this] {
        // The names editor is rejected before the IO and parameter screens hide.
        if (m_cavityEditor && m_cavityEditor->isVisible())
            m_cavityEditor->Reject();  // the names editor sits over the parameter screen
        for (QWidget* io : {static_cast<QWidget*>(m_ioScreen), static_cast<QWidget*>(m_ioNames)})
            if (io)
                io->hide();
        if (m_paramScreen)
            m_paramScreen->hide();
    };
    w.access = &m_access;
    w.lamps = &m_lamps;
    w.repaintIoBar = [this] {
        if (m_ioBar && m_ioBar->isVisible())
            m_ioBar->refresh();
    };
    w.wakeScreen = [this] {
        m_lamps.screenOn();
        restartIdleTimers();
    };
    w.views = m_views;
    w.deck = m_deck.get();
    w.bar = m_bar;
    // The restart is requested only while the camera system reports a lost camera.
    w.cameraRestartRequested = [this] { return m_cameras && m_cameras->cameraLost(); };
    w.restartCameras = [this] { m_cameras->tryCameraRestart(); };
    w.saveSerialNumbers = [this] {
        QSqlDatabase snDb = QSqlDatabase::database(QLatin1String(db::serialStore().connection));
        m_cameras->saveSerialNumbers(false, snDb);
    };
    // This is null when statistics were off at start.
    w.statistics = m_stats.get();
    w.net = m_net.get();
    // An alarm closes a visible statistics screen through its confirm slot.
    w.alarmTakesOver = [this] {
        if (m_statisticsWidget && m_statisticsWidget->isVisible())
            m_statisticsWidget->SlotConfirm();
    };
    m_cycle = std::make_unique<MonitorCycle>(std::move(w));
    // Cameras without a detector camera or a device get no white-balance or trigger callbacks.
    for (int c = 0; c < std::min(cameraCount, 8); ++c) {
        DetectorCamera* cam = m_cycle->camera(c);
        CameraDevice* dev = m_devices[std::size_t(c)].get();
        if (!cam || !dev)
            continue;
        cam->onWhiteBalance = [this, dev] { m_cameras->applyWhiteBalance(*dev); };
        cam->onReapplyAcquisition = [this, dev] {
            m_cameras->applyTriggerMode(*dev, m_params.external_trigger != 0);
        };
    }
    // template pictures and changes go to the plant link
    for (int c = 0; c < std::min(cameraCount, 8) && m_reports; ++c)
        if (CameraInspection* ci = m_cycle->inspection(c))
            for (auto& lib : ci->libs)
                if (lib)
                    lib->setNotifier(m_reports.get());
    // Detection starts here, and m_detecting follows.
    m_cycle->start();
    m_detecting = true;
}

// The region editor over the cameras' loaded inspection, and its column over
// the right edge of the views.
void DeRaWizard::createEditor() {
    RegionEditor::Parts parts;
    parts.dir = m_dir;
    parts.params = &m_params;
    // Dereferences m_cycle, so createCycle must run first.
    parts.cycle = &m_cycle->cycle();
    parts.trainer = &m_cycle->trainer();
    // The loop stops at the first camera without an inspection, so the editor gets a contiguous
    // run from camera 0: missing camera 2 leaves out camera 3 too.
    for (int c = 0; c < std::min(cameraCount, 8); ++c) {
        CameraInspection* ci = m_cycle->inspection(c);
        if (!ci)
            break;
        EditorCamera cam;
        cam.rois = ci->rois.get();
        cam.masks = &ci->ignore;
        for (int d = 0; d < 8; ++d)
            cam.libs[std::size_t(d)] = ci->libs[std::size_t(d)].get();
        cam.detectors = ci->detectors.get();
        cam.cycle = ci->camera.get();
        parts.cameras.push_back(cam);
    }
    parts.prompt = m_prompt;
    parts.record = [this](const QString& t) { InsertRecord(t); };
    // The handle is taken without opening it; openDatabases opened this connection earlier.
    parts.db = QSqlDatabase::database(QLatin1String(db::paramStore().connection), false);
    // Without plant reports, the saved and written hooks stay unset.
    if (PlantReports* reports = m_reports.get()) {
        parts.regionsSaved = [reports](int c, const CameraRoiSet& saved, int count) {
            reports->regionsSaved(c, saved, count);
        };
        parts.imageWritten = [reports](const QString& path) { reports->imageWritten(path); };
    }
    RegionEditor::Hooks& h = parts.hooks;
    h.showEditor = [this](bool on) {
        if (on)
            m_editorColumn->SlotChangePage();
        else
            m_editorColumn->hide();
        if (m_regionPanel)
            m_regionPanel->SlotRefresh();
    };
    h.layoutChanged = [this] {
        m_editorColumn->SlotChangePage();
        if (m_regionPanel)
            m_regionPanel->SlotRefresh();
    };
    h.refreshViews = [this] { refreshEditorViews(); };
    h.refreshPanel = [this] {
        if (m_regionPanel)
            m_regionPanel->SlotRefresh();
    };
    h.showCamera = [this](int c) { m_cycle->ChangeCammer(c); };
    h.showButtonBar = [this](bool on) { m_cycle->showButtonBar(on); };
    h.showIoBar = [this](bool on) {
        if (m_ioBar)
            m_ioBar->setVisible(on);
    };
    h.hideKeyboards = [this] { m_keys->hideKeyboards(); };
    h.openHelp = [this] {
        if (m_help)
            m_help->open(true);  // the editor's help is the alarm page
    };
    h.restartAlarmBlink = [this](int c) {
        if (CammerWidget* v = view(c))
            v->startAlarmBlink();
    };
    h.blockingScreenShown = [this] {
        return m_cycle->paramScreenShown() || m_cycle->otherScreenShown();
    };
    h.passwordCheck = [this] { return m_cycle->passwordCheck(); };
    h.passwordDialog = [this](ProtectedAction a) {
        // Two dialogs are kept: index 0 for DontDetect and index 1 for every other action. Each is
        // built on first use, and access needs acceptance and a grant above 0.
        PasswordDialog*& dialog = m_actionPasswords[a == ProtectedAction::DontDetect ? 0 : 1];
        if (!dialog)
            dialog = new PasswordDialog(*m_keys, m_params, *m_platform.clock, this);
        return dialog->exec() == QDialog::Accepted && dialog->granted() > 0;
    };
    h.replay = [this](RegionReplay& replay) {
        RegionEditor* editor = m_editor.get();
        // The box runs modally on the stack, so the replay held by reference outlives every entry
        // callback.
        ReplayBox box(
            replay, m_params.system_mode,
            [editor, &replay](int entry) { editor->showReplayEntry(replay, entry); }, this);
        box.setOnLeft(editor->panelOnLeft());
        return box.run();
    };
    m_editor = std::make_unique<RegionEditor>(std::move(parts));
    m_editorColumn = new DrawROIWidget(*m_editor, QSize(gShowW, gShowH), this);
    m_regionPanel = new RegionPanel(*m_editor, *m_keys, QSize(gShowW, gShowH), this);
    m_regionPanel->setViewToParent([this](const QRect& r) {
        CammerWidget* v = view(m_editor->selectedCamera());
        if (!v)
            return r;
        // Display pixels go through the selected view's zoom, pan and scale, then are shifted by
        // the view's place in this window. With an identity transform, a view at (0,40) moves
        // (10,10) to (10,50). Without a view, the rect is returned unchanged.
        const QRect inView = v->displayToWidget().mapRect(QRectF(r)).toRect();
        return inView.translated(v->mapTo(this, QPoint(0, 0)));
    });
    // The cycle gets the editor only once it is fully built.
    m_cycle->setEditor(m_editor.get());
    connect(m_screens.get(), &ScreenOpener::hideButtonBar, this, [this] { m_bar->hide(); });
    connect(m_screens.get(), &ScreenOpener::regionEditorRequested, this,
            [this](int camera) { m_editor->openForSetUp(camera); });
    connect(m_deck.get(), &CameraDeck::editorCameraFollows, this,
            [this](int camera) { m_editor->SlotChangeCamera(camera); });
    for (int c = 0; c < std::min(cameraCount, 8); ++c) {
        CammerWidget* v = m_views[std::size_t(c)];
        if (!v)
            continue;
        // Touches are forwarded only for cameras below the count, as plain x and y.
        connect(v, &CammerWidget::editorPressed, this, [this](int camera, QPointF p) {
            m_editor->touchPressed(camera, {p.x(), p.y()});
        });
        connect(v, &CammerWidget::editorMoved, this, [this](int camera, QPointF p) {
            m_editor->touchMoved(camera, {p.x(), p.y()});
        });
        connect(v, &CammerWidget::editorReleased, this,
                [this](int camera) { m_editor->touchReleased(camera); });
    }
}

void DeRaWizard::refreshEditorViews() {
    for (int c = 0; c < std::min(cameraCount, 8); ++c) {
        CammerWidget* v = m_views[std::size_t(c)];
        // Each camera's view state is refilled from the editor, but only visible views repaint.
        m_editor->fillView(c, v->state());
        if (v->isVisible())
            v->update();
    }
    if (m_deck && m_cycle)
        m_deck->setAlarmState(m_cycle->cycle().alarmState(), m_editor->source());
}

void DeRaWizard::ChangeCammer() {
    if (m_deck)
        m_deck->ChangeCammer();
}

void DeRaWizard::SlotReturn() {
    if (m_deck)
        m_deck->SlotReturn();
}

// The bar slots forward to the cycle or the deck and do nothing before they exist.
void DeRaWizard::SlotStartStop() {
    if (m_cycle)
        m_cycle->cycle().SlotStartStop();
}

void DeRaWizard::SlotStartSkipDetect() {
    if (m_cycle)
        m_cycle->cycle().SlotStartSkipDetect();
}

// The product and cavity snapshots pass detections 0 and 1, and the multi snapshot passes the one
// the bar sends.
void DeRaWizard::SlotManualTrig0() {
    if (m_cycle)
        m_cycle->cycle().SlotManualTrig(0);
}

void DeRaWizard::SlotManualTrig1() {
    if (m_cycle)
        m_cycle->cycle().SlotManualTrig(1);
}

void DeRaWizard::SlotMuliManualTrig(int detection) {
    if (m_cycle)
        m_cycle->cycle().SlotManualTrig(detection);
}

void DeRaWizard::SlotReTrain() {
    if (m_cycle)
        m_cycle->cycle().SlotReTrain();
}

void DeRaWizard::CameraChangeTrig() {
    if (m_cycle)
        m_cycle->cycle().CameraChangeTrig();
}

void DeRaWizard::applyCameraSettings(int camera) {
    if (!m_cameras)
        return;
    for (int c = 0; c < 8; ++c) {
        CameraDevice* d = m_devices[std::size_t(c)].get();
        // camera below 0 means every device; camera 2 touches only device 2.
        if (!d || (camera >= 0 && c != camera))
            continue;
        m_cameras->applyExposure(*d);
        m_cameras->applyGain(*d);
        m_cameras->applySharpness(*d);
        m_cameras->applyContrast(*d);
        m_cameras->applyGamma(*d);
        m_cameras->applyMirror(*d);
    }
    // The frame rate is applied once, for all cameras, whatever camera was given.
    m_cameras->applyFrameRate();
}

void DeRaWizard::paramFollowUp(int what) {
    using paramsave::FollowUp;
    // The int comes from h.followUp, and values with no case do nothing.
    switch (FollowUp(what)) {
        case FollowUp::StopDetection:
            if (m_detecting)
                stopDetection();
            break;
        case FollowUp::RecommitOutputs:
            if (m_io)
                m_io->reapplyPolarity(m_polarityBeforeSave);
            break;
        case FollowUp::TriggerMode:
            for (auto& d : m_devices)
                if (d && m_cameras)
                    m_cameras->applyTriggerMode(*d, m_params.external_trigger != 0);
            break;
        case FollowUp::CaptureSpeed:
            if (m_cameras)
                m_cameras->applyFrameRate();
            break;
        case FollowUp::PrepareRegions:
        case FollowUp::DifferenceSettings:
            for (int c = 0; m_cycle && c < std::min(cameraCount, 8); ++c) {
                CameraInspection* ci = m_cycle->inspection(c);
                if (!ci || !ci->detectors)
                    continue;
                for (int d = 0; d < 8; ++d) {
                    // Only enabled detections are trained; the flag is true for PrepareRegions and
                    // false for DifferenceSettings.
                    if (!m_params.detect_enable[std::size_t(d)])
                        continue;
                    // on the worker: the cycle swaps the models in when they are built
                    ci->detectors->requestTraining(d, FollowUp(what) == FollowUp::PrepareRegions,
                                                   m_cycle->trainer());
                }
            }
            break;
        case FollowUp::RebuildButtonBar:
            if (m_bar)
                m_bar->updateButtons();
            break;
        default:
            break;
    }
}

void DeRaWizard::readNetworkTables() {
    netsettings::AddressTable table;
    CommandRunner& commands = *m_platform.commands;
    // "ip route show" may take its time: off the GUI thread
    runOffThread([&] { table = netsettings::readAddressTable(RootPath(), commands); });
    m_netState.addresses = std::move(table);
    m_netState.hostName = netsettings::localHostName();
}

RootPath DeRaWizard::writeRoot() const {
    // off the panel the files meant for /etc land in the working directory
    return Platform::isPanel() ? RootPath() : RootPath(m_dir + QStringLiteral("/machine"));
}

Stick& DeRaWizard::stick() {
    if (!m_stick) {
        // off the panel a folder of the working directory stands in for the stick
        if (Platform::isPanel())
            m_stick = std::make_unique<UsbStick>(*m_platform.commands, RootPath());
        else
            m_stick = std::make_unique<FolderStick>(m_dir + QStringLiteral("/export"));
    }
    return *m_stick;
}

void DeRaWizard::createParamScreen() {
    MaintenanceActions::Hooks mh;
    mh.workDir = m_dir;
    mh.prompt = m_prompt;
    mh.commands = m_platform.commands.get();
    mh.clock = m_platform.clock.get();
    mh.stick = &stick();
    mh.cameraCount = [] { return std::clamp(cameraCount, 1, 8); };
    mh.record = [this](const QString& t) { InsertRecord(t); };
    mh.flushAll = [this] { FLushAll(); };
    mh.saveParameters = [this] {
        // Any outcome other than NoAlgorithm or SaveFailed counts as saved.
        const paramsave::Outcome o = m_paramScreen->runSave();
        return o != paramsave::Outcome::NoAlgorithm && o != paramsave::Outcome::SaveFailed;
    };
    mh.choosePackage = [this](const QString& folder) { return choosePackage(this, folder); };
    mh.groupChanged = [this](int index) {
        // The group index goes into both the live and the edit parameters.
        m_params.param_group = index;
        m_editParams.param_group = index;
    };
    m_maintenance = std::make_unique<MaintenanceActions>(std::move(mh));

    WizardParaWidget::Hooks h;
    h.maintenance = m_maintenance.get();
    // the network page over the interface tables of this machine (read when
    // the parameter screen first opens)
    h.buildNetworkPage = [this](QWidget* page) {
        NetworkPage::Hooks nh;
        nh.edit = &m_editParams;
        nh.state = &m_netState;
        nh.commands = m_platform.commands.get();
        nh.otherSettings = [this] {
            // The other-settings dialog is built on first use. It loads from the edit copy each
            // time and writes back only when accepted.
            if (!m_otherNet) {
                OtherNetWidget::Hooks oh;
                oh.workDir = m_dir;
                oh.root = writeRoot();
                oh.commands = m_platform.commands.get();
                oh.prompt = m_prompt;
                oh.serversUpdated = &m_netState.serversUpdated;
                m_otherNet = new OtherNetWidget(std::move(oh), *m_keys, this);
            }
            m_otherNet->loadFrom(m_editParams);
            if (m_otherNet->exec() == QDialog::Accepted)
                m_otherNet->storeInto(m_editParams);
        };
        m_networkPage = new NetworkPage(std::move(nh), *m_keys, page);
        m_networkPage->setGeometry(page->rect());
    };
    h.networkPageShown = [this] {
        readNetworkTables();
        if (m_networkPage)
            m_networkPage->InitCntNetWidget();
    };
    h.networkChanged = [this] {
        // Changed means the pending addresses or host name differ from the current ones, or the
        // servers were updated.
        return m_netState.pendingAddresses != m_netState.addresses ||
               m_netState.pendingHostName != m_netState.hostName || m_netState.serversUpdated;
    };
    h.saveNetwork = [this](const SystemParams& saved, const SystemParams& before) {
        const int bits = netsettings::saveNetParam(m_netState, saved, before, m_dir, writeRoot());
        netsettings::applyNetParam(m_netState, bits, m_dir, writeRoot());
        // Any saved bit restarts the client so that it takes the new settings.
        if (bits) {
            qDebug("(change serverinfo) 'ZizUvoduv' will restart...");
            // the client takes the new interface, host name or servers
            if (m_net)
                m_net->startClient();
        }
        return bits != 0;
    };
    h.parametersSaved = [this] {
        if (m_reports)
            m_reports->parametersSaved();
    };
    h.revertNetwork = [this] {
        m_netState.pendingAddresses = m_netState.addresses;
        m_netState.pendingHostName = m_netState.hostName;
    };
    h.live = &m_params;
    h.edit = &m_editParams;
    h.access = &m_access;
    h.prompt = m_prompt;
    h.clock = m_platform.clock.get();
    h.commands = m_platform.commands.get();
    h.recordDir = m_dir;
    h.systemTime = m_systemTime.get();
    h.cameraCount = [] { return std::min(cameraCount, 8); };
    h.serviceAccess = [this] {
        // Below level 2 the password box runs first, and the level is then read again.
        if (m_access.level() < 2)
            m_boxes->password->exec();
        return m_access.level() >= 2;
    };
    h.record = [this](const QString& t) { InsertRecord(t); };
    h.store = [this](const SystemParams& p) {
        // The live polarity is remembered before the save for the RecommitOutputs follow-up.
        m_polarityBeforeSave = m_params.output_polarity;
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(db::paramStore().connection), false);
        return params::save(p, db);
    };
    h.followUp = [this](paramsave::FollowUp f) { paramFollowUp(int(f)); };
    h.screenOpen = [this](bool open) {
        if (m_cameras)
            m_cameras->setParamScreenOpen(open);
    };
    h.applyCamera = [this](int c) { applyCameraSettings(c); };
    h.applyMirror = [this](int c) {
        if (m_cameras && m_devices[std::size_t(c)])
            m_cameras->applyMirror(*m_devices[std::size_t(c)]);
    };
    h.autoExposureStart = [this](int c) {
        CameraDevice* dev = cameraDevice(c);
        return m_cameras && dev && m_cameras->startOneTouchExposure(*dev);
    };
    h.autoExposureFinish = [this](int c) {
        CameraDevice* dev = cameraDevice(c);
        return m_cameras && dev && m_cameras->finishOneTouchExposure(*dev);
    };
    h.restoreDefaults = [this](int c) {
        if (m_cameras && m_devices[std::size_t(c)])
            m_cameras->restoreCameraDefaults(*m_devices[std::size_t(c)]);
    };
    h.showCamera = [this](int c) {
        if (m_cycle)
            m_cycle->ChangeCammer(c);
    };
    h.resetCounters = [this] {
        // both the window's and the cycle's counters, then count.txt
        m_counters = ProductionCounters{};
        if (m_cycle)
            m_cycle->cycle().setCounters(m_counters);
        CountWrite();
    };
    h.stopDetection = [this] { haltMachine(); };
    h.flushAll = [this] { FLushAll(); };
    h.exitProcess = [](int status) { std::exit(status); };
    h.closed = [this] {
        for (QWidget* io : {static_cast<QWidget*>(m_ioScreen), static_cast<QWidget*>(m_ioNames)})
            if (io)
                io->hide();
        if (m_bar) {
            m_bar->show();
            m_bar->updateButtons();
        }
        if (m_cycle)
            m_cycle->refreshViews();
    };
    h.tuneCameras = [this] {
        if (!m_cameras)
            return;
        // The order dialog is built on first use. Its callback applies the order, saves the serial
        // numbers and shuts down through the parameter screen.
        if (!m_cameraOrder) {
            m_cameraOrder = new WidgetChangeCamera(
                *m_prompt,
                [this](const std::array<int, 8>& order) {
                    m_cameras->setCameraOrder(order);
                    QSqlDatabase snDb =
                        QSqlDatabase::database(QLatin1String(db::serialStore().connection), false);
                    if (!m_cameras->saveSerialNumbers(false, snDb))
                        LOG(ERROR) << "camera serial numbers not saved";
                    // the new order takes effect after a restart
                    m_paramScreen->SlotShutDown();
                },
                this);
        }
        // It opens centred on the window for at most 8 cameras.
        m_cameraOrder->openFor(m_cameras->cameraOrder(), std::min(cameraCount, 8));
        m_cameraOrder->move((width() - m_cameraOrder->width()) / 2,
                            (height() - m_cameraOrder->height()) / 2);
    };
    h.showHardware = [this] {
        if (!m_hardware)
            m_hardware = new HardwareConfigurationWidget(
                m_dir, [] { return cameraFamily != 0 ? cameraCount : 0; }, this);
        m_hardware->show();
        m_hardware->raise();
    };
    h.editCavity = [this] {
        if (m_cavityEditor)
            m_cavityEditor->openEditor();
    };
    h.openIoScreen = [this](int which) {
        if (!m_ioScreen || !m_ioNames)
            return;
        // 0 opens the IO screen. Any other value prepares the names, and the IO screen is prepared
        // from the edit copy only when it is not already shown.
        if (which == 0) {
            m_ioScreen->open();
            return;
        }
        if (!m_ioScreen->isVisible())
            m_ioScreen->prepare(m_editParams);  // the names start from the edit copy
        m_ioNames->prepare();
    };
    m_paramScreen = new WizardParaWidget(std::move(h), *m_keys, this);
    connect(m_screens.get(), &ScreenOpener::parametersRequested, this, [this] {
        // Each opening starts the edit copy from the live parameters.
        m_editParams = m_params;
        // The MAC and address tables are read on the first opening only; the pending values are
        // reset on every opening.
        if (!m_netTablesRead) {
            m_netState.macs = netsettings::readMacTable(RootPath());
            readNetworkTables();
            m_netTablesRead = true;
        }
        m_netState.pendingAddresses = m_netState.addresses;
        m_netState.pendingHostName = m_netState.hostName;
        m_paramScreen->setGeometry(rect());
        m_paramScreen->show();
        m_paramScreen->raise();
    });
}

// The status/IO bar along the bottom, left of the button bar.
void DeRaWizard::createIoBar() {
    // The group name is read once here and captured, so the bar keeps showing this name.
    const QString group =
        ioconfig::parameterGroupName(m_dir + QStringLiteral("/paraGroup"), m_params.param_group);
    m_ioBar = new IOStatusWidget(
        m_params, ioconfig::channelNames(m_params, language),
        [this, group] {
            ioconfig::IoBarState s;
            s.groupName = group;
            s.unlockLevel = m_access.level();
            s.now = m_platform.clock->now();
            s.cyclePeriod = m_cycle ? m_cycle->cycle().cyclePeriod() : 0;
            if (m_io) {
                // Input i sets bit i: inputs 0 and 2 on give 5.
                for (int i = 0; i < IoBoard::kInputs; ++i)
                    s.inputs |= m_io->inputState(i) ? 1 << i : 0;
                for (int k = 0; k < IoBoard::kOutputs; ++k)
                    s.outputs |= m_io->outputState(k) ? 1 << k : 0;
            }
            return s;
        },
        this);
    const int h = IOStatusWidget::barHeight();
    // The bar spans the bottom, up to the button column 230 px wide.
    m_ioBar->setGeometry(0, height() - h, width() - 230, h);
    if (m_viewTools)
        m_viewTools->setAnchor(QPoint(0, height() - h));  // the view tools stand on the bar
    m_ioBar->refresh();
    m_ioBar->show();
}

// The IO configuration and IO name screens over the parameter screen.
void DeRaWizard::createIoScreens() {
    IOWidget::Hooks h;
    h.edit = &m_editParams;
    h.prompt = m_prompt;
    // Accepting the IO screen reloads the parameter screen's controls.
    h.accepted = [this] {
        if (m_paramScreen)
            m_paramScreen->loadControls();
    };
    m_ioScreen = new IOWidget(std::move(h), this);
    m_ioNames = new CustomIONameWidget(*m_ioScreen, m_editParams, this);
}

void DeRaWizard::createCavityEditor() {
    m_cavityNames = std::make_unique<CavityNameStore>();
    QString why;
    // A store that fails to open is only logged, and the editor is built anyway.
    if (!m_cavityNames->open(m_dir + QStringLiteral("/CavityDatabase.db"), &why))
        LOG(ERROR) << "cavity names: " << qPrintable(why);
    EditCavitywidget::Hooks h;
    h.cameraCount = [] { return std::min(cameraCount, 8); };
    h.namesChanged = [this](int c, const QStringList& names) {
        // A names change updates that view's state and repaints it.
        if (CammerWidget* view = m_views[std::size_t(c)]) {
            view->state().cavityNames = names;
            view->update();
        }
    };
    m_cavityEditor = new EditCavitywidget(*m_cavityNames, *m_keys, *m_prompt, std::move(h), this);
    // The working copy starts from the committed names before the editor publishes them.
    m_cavityNames->resetWorking();
    m_cavityEditor->publishNames();
}

void DeRaWizard::createHelpScreen() {
    m_help = new HelpWidget(m_dir, language, this);
    m_help->setGeometry(rect());
    HelpWidget* help = m_help;
    // The bar opens help with false, while the editor's hook opens it with true.
    connect(m_screens.get(), &ScreenOpener::helpRequested, help, [help] { help->open(false); });
}
