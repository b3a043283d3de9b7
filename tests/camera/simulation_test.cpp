// The simulated cameras of the machine simulation: selection by
// "simulation.ini", and a picture that follows the machine state the IO board
// simulator publishes.
#include "camerabackends.h"
#include "camrig.h"
#include "globals.h"
#include "machinestate.h"
#include "mouldscene.h"
#include "simulatedmould.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <opencv2/core.hpp>

namespace {

// Frame size for the direct mould tests; the camera system test further down works at the probe's
// size instead.
const cv::Size kSize(560, 420);

// Mean of the first channel over r; img(r) is a view into the image, so r must lie inside it.
double meanOf(const cv::Mat& img, const cv::Rect& r) {
    return cv::mean(img(r))[0];
}

// Builds the scene the simulated mould draws for this camera and size and returns only its layout,
// so the tests know where cavities and parts sit without drawing a picture.
mouldscene::Layout layoutOf(int camera, cv::Size size = kSize) {
    return mouldscene::MouldScene(SimulatedMould::sceneOptions(camera, size)).layout();
}

// Cavities whose part area is bright (a moulded part sits there).
int filledCavities(const cv::Mat& img, const mouldscene::Layout& l) {
    int n = 0;
    // Each part rectangle adds one when its mean brightness is above 120, since the bool adds as 0
    // or 1: with three parts of which two are bright, n ends at 2.
    for (const cv::Rect& part : l.parts)
        n += meanOf(img, part) > 120;
    return n;
}

// Shorthand for a MachineState, with no fault unless one is given.
MachineState at(std::uint64_t cycle, MachinePhase phase, MouldFault fault = MouldFault::None) {
    return {cycle, phase, fault};
}

// Writes the whole text to path.tmp first and only then gives it the name path, so a follower
// never reads a half-written state; returns false when the temporary file cannot be opened or the
// rename fails.
bool writeState(const QString& path, const MachineState& s) {
    QFile f(path + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray::fromStdString(formatMachineState(s)));
    f.close();
    // QFile::rename does not replace an existing file, so the old state is removed first.
    QFile::remove(path);
    return QFile::rename(f.fileName(), path);
}

TEST(MachineState, ReadsWhatItWrites) {
    for (const MachineState& s :
         {at(0, MachinePhase::Closed), at(12, MachinePhase::Open, MouldFault::ShortShot),
          at(99999, MachinePhase::Ejected, MouldFault::PartLeftInCavity)}) {
        // Each state must come back equal after formatting and parsing.
        const auto back = parseMachineState(formatMachineState(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
    EXPECT_EQ(formatMachineState(at(12, MachinePhase::Open, MouldFault::ShortShot)),
              "cycle 12 phase open fault short-shot\n");
    // Each malformed line must parse to an empty result: no text, a non-numeric cycle, an unknown
    // phase, an unknown fault, and a missing cycle.
    for (const char* bad : {"", "cycle x phase open fault none", "cycle 3 phase half fault none",
                            "cycle 3 phase open fault burnt", "phase open"})
        EXPECT_FALSE(parseMachineState(bad)) << bad;
}

TEST(SimulatedMould, PartsWhileOpenEmptyAfterEjection) {
    SimulatedMould mould(2);
    for (int c = 0; c < 2; ++c) {
        const mouldscene::Layout l = layoutOf(c);
        const int n = static_cast<int>(l.cavities.size());
        EXPECT_EQ(filledCavities(mould.picture(c, at(1, MachinePhase::Open), kSize), l), n);
        EXPECT_EQ(filledCavities(mould.picture(c, at(1, MachinePhase::Ejected), kSize), l), 0);
        // closed: no recess shows, the steel covers the cavities
        const cv::Mat closed = mould.picture(c, at(1, MachinePhase::Closed), kSize);
        // Closed, every cavity reads above 70, the steel's shade, with no dark recess showing.
        for (const cv::Rect& r : l.cavities)
            EXPECT_GT(meanOf(closed, r), 70);
    }
    EXPECT_NE(layoutOf(0).cavities.size(), layoutOf(1).cavities.size());  // each camera its mould
}

TEST(SimulatedMould, FaultsShowOnTheCameraWhoseTurnItIs) {
    SimulatedMould mould(3);
    const std::uint64_t cycle = 5;
    // One camera carries the fault of each cycle; for cycle 5 of three cameras it is camera 2.
    const int faulty = SimulatedMould::faultCamera(cycle, 3);
    EXPECT_EQ(faulty, 2);
    for (int c = 0; c < 3; ++c) {
        const mouldscene::Layout l = layoutOf(c);
        const cv::Mat left =
            mould.picture(c, at(cycle, MachinePhase::Ejected, MouldFault::PartLeftInCavity), kSize);
        // Only the faulty camera shows the part left behind, exactly one filled cavity; the others
        // show all cavities empty.
        EXPECT_EQ(filledCavities(left, l), c == faulty ? 1 : 0) << c;
        const cv::Mat good = mould.picture(c, at(cycle, MachinePhase::Open), kSize);
        const cv::Mat shortShot =
            mould.picture(c, at(cycle, MachinePhase::Open, MouldFault::ShortShot), kSize);
        // A non-zero NORM_INF distance means at least one pixel differs, so the short shot changes
        // only the faulty camera's picture.
        EXPECT_EQ(cv::norm(good, shortShot, cv::NORM_INF) > 0, c == faulty) << c;
    }
}

TEST(SimulatedMould, FollowsTheStateFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("machine.state"));
    SimulatedMould mould(1);
    mould.followFile(path, 1);
    // Before any file exists the followed state stays the default one.
    EXPECT_EQ(mould.state(), MachineState{});  // no file yet
    const MachineState open = at(7, MachinePhase::Open, MouldFault::ShortShot);
    ASSERT_TRUE(writeState(path, open));
    EXPECT_TRUE(waitFor([&] { return mould.state() == open; }));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("garbage\n");
    f.close();
    // A condition that never holds makes waitFor sit out its whole timeout, giving the follower
    // time to read the garbage.
    waitFor([] { return false; }, 5);
    EXPECT_EQ(mould.state(), open);  // an unreadable file keeps the last state
}

TEST(SimulatedCameras, SelectedOnlyBySimulationIni) {
    QTemporaryDir dir;
    RecordingCommandRunner commands;
    FakeClock clock(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    EXPECT_FALSE(simulatedCamerasSelected(dir.path()));
    {
        QSettings ini(dir.filePath("simulation.ini"), QSettings::IniFormat);
        ini.setValue("camera/simulated", false);
    }
    EXPECT_FALSE(simulatedCamerasSelected(dir.path()));
    auto plain = makeCameraSetup(clock, commands, dir.path());
    // With simulation switched off no camera family is set up and no mould is made.
    EXPECT_TRUE(plain.backends.families.empty());  // no panel here: demonstration
    EXPECT_FALSE(plain.backends.repairGige);
    EXPECT_FALSE(plain.mould);
    {
        QSettings ini(dir.filePath("simulation.ini"), QSettings::IniFormat);
        ini.setValue("camera/simulated", true);
    }
    EXPECT_TRUE(simulatedCamerasSelected(dir.path()));
    // Once selected, the count defaults to 2 and no state file is followed.
    EXPECT_EQ(simulatedCameraSettings(dir.path()).count, 2);
    EXPECT_TRUE(simulatedCameraSettings(dir.path()).stateFile.isEmpty());
    {
        QSettings ini(dir.filePath("simulation.ini"), QSettings::IniFormat);
        ini.setValue("camera/count", 12);
        ini.setValue("camera/state", "machine.state");
    }
    const SimulatedCameraSettings s = simulatedCameraSettings(dir.path());
    // A count of 12 comes back as 8.
    EXPECT_EQ(s.count, 8);
    // A relative state file name is resolved against the working directory.
    EXPECT_EQ(s.stateFile, QDir(dir.path()).absoluteFilePath("machine.state"));
    // Choosing the cameras runs no command.
    EXPECT_TRUE(commands.commands().isEmpty());
}

TEST(SimulatedCameras, FramesFollowTheMachineStateFile) {
    QTemporaryDir dir;
    {
        QSettings ini(dir.filePath("simulation.ini"), QSettings::IniFormat);
        ini.setValue("camera/simulated", true);
        ini.setValue("camera/count", 3);
        ini.setValue("camera/state", "machine.state");
    }
    const QString state = dir.filePath("machine.state");
    ASSERT_TRUE(writeState(state, at(1, MachinePhase::Closed)));
    RecordingCommandRunner commands;
    FakeClock clock(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    auto setup = makeCameraSetup(clock, commands, dir.path());
    ASSERT_TRUE(setup.mould);
    RecordingHost host;
    SystemParams live;
    live.contrast = {50, 50, 100};  // factor 0: the scene as drawn; camera 2 stretched
    CameraSystem system(std::move(setup.backends), host, clock);
    system.setParams(&live, nullptr);
    // Capture starts at once, so frames arrive within the waits below.
    system.setCaptureStartDelayMs(0);
    system.probeCameras();
    EXPECT_EQ(cameraFamily, kFamilyGalaxy);
    EXPECT_EQ(cameraCount, 3);
    const cv::Size size(system.probe().imageW, system.probe().imageH);
    EXPECT_EQ(size, cv::Size(1120, 840));
    std::vector<std::unique_ptr<CameraDevice>> cams;
    for (int c = 0; c < 3; ++c) {
        cams.push_back(std::make_unique<CameraDevice>(system, c));
        ASSERT_TRUE(system.openCamera(*cams.back()));
        system.startGrabbing(*cams.back());
    }
    // The layout is built at the probe's size, since the frames come at 1120x840 and not at kSize.
    const mouldscene::Layout l2 = layoutOf(2, size);
    cv::Mat img;
    ASSERT_TRUE(writeState(state, at(2, MachinePhase::Open)));
    EXPECT_TRUE(waitFor([&] {
        // Frames can still show the previous state until the new file is read, so the wait retries
        // until a frame shows every cavity filled.
        return cams[2]->takeFrame(img) && filledCavities(img, l2) == int(l2.cavities.size());
    }));
    // cycle 2 plants its part on camera 2 (2 % 3)
    ASSERT_TRUE(writeState(state, at(2, MachinePhase::Ejected, MouldFault::PartLeftInCavity)));
    EXPECT_TRUE(waitFor([&] { return cams[2]->takeFrame(img) && filledCavities(img, l2) == 1; }));
    // what the capture thread hands on is what the simulation's templates are taught from
    SimulatedMould twin(3);
    const MachineState left = at(2, MachinePhase::Ejected, MouldFault::PartLeftInCavity);
    bool same = false;
    // The last argument of simulatedFrame is tried at 0, 1 and 2; an exact match for any of them
    // passes.
    for (int n = 0; n < 3; ++n)
        same |= cv::norm(img, simulatedFrame(twin, 2, left, size, 100, n), cv::NORM_INF) == 0;
    EXPECT_TRUE(same);
    const mouldscene::Layout l0 = layoutOf(0, size);
    // Camera 0 does not carry cycle 2's fault, so its ejected mould shows no part.
    EXPECT_TRUE(waitFor([&] { return cams[0]->takeFrame(img) && filledCavities(img, l0) == 0; }));
    cams.clear();
}

}  // namespace
