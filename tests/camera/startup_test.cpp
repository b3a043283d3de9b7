// The main window brings the camera layer up at start-up: in a working
// directory laid out for the machine simulation it finds the simulated
// cameras, works at their size, opens and starts every one, and hands their
// frames to whoever takes them; a lost camera goes through the window.
#include "camerabackends.h"
#include "cammerwidget.h"
#include "derawizard.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"
#include "ioboard.h"
#include "ioprotocol.h"
#include "machinestate.h"
#include "monitorcycle.h"
#include "operatorprompt.h"
#include "platform.h"
#include "sharedboxes.h"
#include "simulatedmould.h"
#include "systemparams.h"
#include "testworkdir.h"
#include "viewtexts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <opencv2/core.hpp>
#include <thread>

namespace {

class SilentPrompt final : public OperatorPrompt {
public:
    QStringList warnings, questions;
    void warn(const QString& text) override { warnings << text; }
    bool ask(const QString& q) override {
        questions << q;
        return false;
    }
};

bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct SimulationStart {
    QTemporaryDir dir;
    Platform platform;
    SilentPrompt prompt;
    RecordingCommandRunner* commands = nullptr;

    explicit SimulationStart(int cameras) {
        QProcess::execute(QStringLiteral(MM_MKWORKDIR),
                          {QStringLiteral("simulate"), QStringLiteral(MM_WORKDIR_TEMPLATE),
                           dir.path(), QStringLiteral("--cameras"), QString::number(cameras)});
        auto c = std::make_unique<RecordingCommandRunner>();
        commands = c.get();
        platform.commands = std::move(c);
        platform.led = std::make_unique<RecordingLedDevice>();
        platform.clock = std::make_unique<FakeClock>(QDateTime::currentDateTime().addSecs(3600));
    }
    std::unique_ptr<DeRaWizard> start() {
        return std::make_unique<DeRaWizard>(platform, dir.path(), &prompt);
    }
    QStringList records() const { return recordRemarks(dir.path()); }
};

TEST(CameraStartup, FindsOpensAndStartsTheSimulatedCameras) {
    SimulationStart s(3);
    auto w = s.start();
    ASSERT_TRUE(w->started());
    EXPECT_EQ(cameraFamily, kFamilyGalaxy);
    EXPECT_EQ(cameraCount, 3);
    EXPECT_TRUE(s.prompt.questions.isEmpty());  // cameras found: nothing to ask
    EXPECT_TRUE(s.commands->commands().isEmpty());
    EXPECT_EQ(w->shownCamera(), 3);
    EXPECT_EQ(gImageW, 1120);
    EXPECT_EQ(gImageH, 840);
    EXPECT_EQ(gShowW, w->width());
    EXPECT_EQ(gShowH, w->height());
    ASSERT_NE(w->cameras(), nullptr);
    EXPECT_EQ(w->cameras()->openedCount(), 3);
    ASSERT_NE(w->simulatedMould(), nullptr);
    for (int c = 0; c < 8; ++c) {
        ASSERT_NE(w->cameraDevice(c), nullptr) << c;
        EXPECT_EQ(w->cameraDevice(c)->present(), c < 3) << c;
        EXPECT_EQ(w->cameraDevice(c)->grabbing(), c < 3) << c;
        EXPECT_EQ(w->cameras()->device(c), w->cameraDevice(c));
    }
    EXPECT_EQ(w->cameraDevice(8), nullptr);

    // the frames follow the machine state file the IO board simulator writes
    QFile state(s.dir.filePath(QStringLiteral("machine.state")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write(
        QByteArray::fromStdString(formatMachineState({4, MachinePhase::Open, MouldFault::None})));
    state.close();
    EXPECT_TRUE(waitFor([&] {
        return w->simulatedMould()->state() ==
               MachineState{4, MachinePhase::Open, MouldFault::None};
    }));
    cv::Mat frame;
    EXPECT_TRUE(waitFor([&] { return w->cameraDevice(2)->takeFrame(frame); }));
    EXPECT_EQ(frame.size(), cv::Size(1120, 840));
    EXPECT_EQ(frame.type(), CV_8UC1);

    w.reset();
    EXPECT_TRUE(s.records().contains(gText[150][language].arg(3)));
}

TEST(CameraStartup, ALostCameraStopsTheMachineAndShowsItsBoxes) {
    SimulationStart s(2);
    auto w = s.start();
    ASSERT_TRUE(w->started());
    ASSERT_NE(w->ioBoard(), nullptr);
    w->ioBoard()->setOutput(0, false);
    w->ioBoard()->commitOutputs();
    const bool released = w->ioBoard()->outputState(0);  // physical level, polarity applied
    w->cameras()->handleCameraLost(1);
    EXPECT_TRUE(w->cameras()->cameraLost());
    EXPECT_NE(w->ioBoard()->outputState(0), released);  // clamping prohibited again
    EXPECT_TRUE(w->boxes().lostCamera->isVisible());
    EXPECT_FALSE(w->cameraDevice(0)->present());
    EXPECT_FALSE(w->cameraDevice(1)->present());
    // the devices are still there: the restart opens them again
    w->cameras()->tryCameraRestart();
    EXPECT_FALSE(w->cameras()->cameraLost());
    EXPECT_FALSE(w->boxes().lostCamera->isVisible());
    EXPECT_TRUE(w->boxes().reconnectCamera->isVisible());
    EXPECT_TRUE(w->cameraDevice(0)->present());
    EXPECT_TRUE(w->cameraDevice(1)->grabbing());
}

// The IO board's side of a serial line: a pseudo-terminal whose slave the
// monitor opens as its board.
class BoardLine {
public:
    BoardLine() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && (grantpt(m_master) != 0 || unlockpt(m_master) != 0)) {
            ::close(m_master);
            m_master = -1;
        }
    }
    ~BoardLine() {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_master >= 0; }
    QString device() const { return QString::fromLocal8Bit(ptsname(m_master)); }
    // The value of the first "set outputs" request within timeoutMs.
    std::optional<int> firstOutputs(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            for (std::size_t i = 0; i + ioproto::kRequestSize <= m_bytes.size(); ++i) {
                const auto* p = m_bytes.data() + i;
                if (p[1] == ioproto::kSetOutputs && ioproto::isFrame<ioproto::kRequestSize>(p))
                    return p[2] | (p[3] & 3) << 8;
            }
            pollfd f{m_master, POLLIN, 0};
            if (::poll(&f, 1, 20) > 0 && (f.revents & POLLIN)) {
                std::uint8_t buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0)
                    m_bytes.insert(m_bytes.end(), buf, buf + n);
            }
        }
        return std::nullopt;
    }

private:
    int m_master = -1;
    std::vector<std::uint8_t> m_bytes;
};

// A clock whose waits hand control to the test: the probe's wait for repaired
// GigE cameras is where a slow start spends its seconds.
class WatchingClock final : public Clock {
public:
    std::function<void(int)> onSleep;
    QDateTime now() const override { return m_now; }
    void sleepMs(int ms) override {
        if (onSleep)
            onSleep(ms);
        m_now = m_now.addMSecs(ms);
    }

private:
    QDateTime m_now = QDateTime::currentDateTime().addSecs(3600);
};

// A monitor restarted after a hang or a crash has the machine's clamping
// permission withdrawn on the wire before its camera probe ends, however long
// the probe waits: the gap after a restart ends with the board, not the cameras.
TEST(CameraStartup, ClampingIsProhibitedOnTheWireWhileTheCameraProbeStillWaits) {
    SimulationStart s(2);
    BoardLine board;
    ASSERT_TRUE(board.ok());
    {
        QSettings ini(s.dir.filePath(QStringLiteral("simulation.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("io/device"), board.device());
        ini.setValue(QStringLiteral("camera/gige_repairs"), 1);
    }
    auto clock = std::make_unique<WatchingClock>();
    WatchingClock* watch = clock.get();
    std::optional<int> outputsDuringProbe;
    int probeWaits = 0;
    watch->onSleep = [&](int ms) {
        if (ms < 6000 || probeWaits++ > 0)
            return;
        cameraCount = -1;  // set by the probe once its wait is over
        outputsDuringProbe = board.firstOutputs(3000);
    };
    s.platform.clock = std::move(clock);

    auto w = s.start();
    ASSERT_TRUE(w->started());
    EXPECT_EQ(probeWaits, 1);
    EXPECT_EQ(cameraCount, 2);
    ASSERT_TRUE(outputsDuringProbe.has_value()) << "no output frame while the probe waited";
    ASSERT_NE(w->ioBoard(), nullptr);
    EXPECT_TRUE(w->ioBoard()->outputActive(0));
    const bool prohibitedLevel = w->ioBoard()->outputState(0);
    EXPECT_EQ((*outputsDuringProbe & 1) != 0, prohibitedLevel);
}

TEST(CameraStartup, WithoutSimulationTheDemonstrationCamerasStayAsBefore) {
    QTemporaryDir dir;
    QProcess::execute(QStringLiteral(MM_MKWORKDIR),
                      {QStringLiteral("layout"), QStringLiteral(MM_WORKDIR_TEMPLATE), dir.path()});
    Platform platform;
    platform.commands = std::make_unique<RecordingCommandRunner>();
    platform.led = std::make_unique<RecordingLedDevice>();
    platform.clock = std::make_unique<FakeClock>(QDateTime::currentDateTime().addSecs(3600));
    SilentPrompt prompt;
    auto w = std::make_unique<DeRaWizard>(platform, dir.path(), &prompt);
    ASSERT_TRUE(w->started());
    EXPECT_EQ(cameraFamily, 0);
    EXPECT_EQ(cameraCount, 0);  // the recorded serial numbers: none
    EXPECT_EQ(gImageW, 1920);
    EXPECT_EQ(gImageH, 1080);
    EXPECT_EQ(w->simulatedMould(), nullptr);
    EXPECT_EQ(prompt.questions, QStringList{gText[134][language]});
}

}  // namespace

namespace {

void setRow(const QString& file, int camera, const QString& name, const QString& value) {
    const QString connection = QStringLiteral("damage");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update cammer%1 set value=? where name=?").arg(camera));
        q.addBindValue(value);
        q.addBindValue(name);
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Region rows that cannot be read as stored are told at start, naming camera,
// detection and region; a detection left without a judging region shows as
// unprotected on its view and in the status line, never passed in silence.
TEST(CameraStartup, UnreadableRegionsAreToldAndUnprotectedDetectionsShown) {
    SimulationStart s(2);
    const QString param = s.dir.filePath(QStringLiteral("PARAM.db"));
    setRow(param, 0, QStringLiteral("ROI1-0"), QStringLiteral(""));
    setRow(param, 1, QStringLiteral("detect1"), QStringLiteral("51"));
    auto w = s.start();
    ASSERT_TRUE(w->started());
    const QString empty = roiProblemText(0, {RoiProblem::RowIncomplete, 1, 0});
    const QString count = roiProblemText(1, {RoiProblem::CountOutOfRange, 1, -1});
    ASSERT_EQ(s.prompt.warnings.size(), 1) << s.prompt.warnings.join(u'|').toStdString();
    EXPECT_TRUE(s.prompt.warnings[0].contains(empty)) << s.prompt.warnings[0].toStdString();
    EXPECT_TRUE(s.prompt.warnings[0].contains(count));
    ASSERT_NE(w->cycle(), nullptr);
    EXPECT_EQ(w->cycle()->unprotectedDetections(0), 0);
    EXPECT_EQ(w->cycle()->unprotectedDetections(1), 1 << 1);
    w->cycle()->refreshViews();
    EXPECT_EQ(w->view(1)->state().unprotected, 1 << 1);
    const QString unprotected = gText[1913][language].arg(detectionLabel(kModeStandard, 1));
    EXPECT_TRUE(statusLine(w->view(1)->state()).text.contains(unprotected));
    EXPECT_FALSE(statusLine(w->view(0)->state()).text.contains(unprotected));
    w.reset();
    const QStringList records = s.records();
    EXPECT_TRUE(records.contains(empty));
    EXPECT_TRUE(records.contains(count));
    EXPECT_TRUE(
        records.contains(gText[1914][language].arg(2).arg(detectionLabel(kModeStandard, 1))))
        << records.join(u'\n').toStdString();
}

// A damaged PARAM.db is replaced by the factory copy, which holds no taught
// regions: the start after the repair says so, and shows every detection
// that runs without a region as unprotected.
TEST(CameraStartup, TheRepairOfPARAMdbSaysTheTaughtRegionsAreGone) {
    SimulationStart s(1);
    QFile damaged(s.dir.filePath(QStringLiteral("PARAM.db")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(4096, '\x5a'));
    damaged.close();
    {
        auto w = s.start();
        EXPECT_FALSE(w->started());
    }
    EXPECT_TRUE(s.commands->commands().contains(QStringLiteral("reboot")));
    s.prompt.warnings.clear();
    auto w = s.start();
    ASSERT_TRUE(w->started());
    ASSERT_FALSE(s.prompt.warnings.isEmpty());
    const QString replaced = gText[1915][language];
    EXPECT_TRUE(s.prompt.warnings.last().contains(replaced))
        << s.prompt.warnings.join(u'|').toStdString();
    EXPECT_NE(w->cycle()->unprotectedDetections(0), 0);
    w.reset();
    const QStringList records = s.records();
    EXPECT_TRUE(records.contains(replaced));
    // told once: the start after that is quiet about it
    s.prompt.warnings.clear();
    auto again = s.start();
    EXPECT_FALSE(s.prompt.warnings.join(u'|').contains(replaced));
}

}  // namespace
