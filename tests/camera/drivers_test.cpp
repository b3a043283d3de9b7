// Camera families over the simulated SDK: probing, working sizes, opening,
// parameter mappings, serial numbers, loss and restart.
#include "camerasizes.h"
#include "camrig.h"
#include "globals.h"

#include <gtest/gtest.h>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Wraps the simulated SDK's key builder, so Galaxy feature constants can be looked up in the
// string-keyed values and call log that the simulated SDK records.
std::string gk(std::uint32_t f) {
    return SimCameraSdk::gxKey(f);
}

// Maps a value on the 0..scale slider range onto the simulated SDK's [min, max] range for the key.
// Because max - min is floating point, the division is not integer division: 32 on a 0..64 scale
// gives exactly the midpoint of the range.
double mapped(const std::string& key, int v, int scale) {
    const auto [min, max] = SimCameraSdk::range(key);
    return min + (max - min) * v / scale;
}

// ------------------------------------------------------------ working sizes

struct SizeCase {
    // Camera family number as passed to workingSize.
    int family;
    QSize sensor;
    // When false, the sensor size is kept, except where a family forces a size regardless.
    bool optimise;
    // A preset resolution reported by the camera; an empty QSize means no preset.
    QSize preset;
    // The working size workingSize is expected to return.
    QSize expected;
};

// Shows the expected behaviour row by row. With optimise set, family 4 shrinks 1280x1024 to
// 1120x840 and 2048x1536 to 1600x1200. 2592x1944 becomes 1296x972 whatever the flag. Family 6
// takes the 2560x1920 preset only when optimising. Family 5 always gives 1280x1024. The unlisted
// family 9 and family 0 get fixed sizes that ignore the sensor.
const SizeCase kSizes[] = {SizeCase{4, {1280, 1024}, true, {}, {1120, 840}},
                           SizeCase{4, {1280, 1024}, false, {}, {1280, 1024}},
                           SizeCase{4, {2048, 1536}, true, {}, {1600, 1200}},
                           SizeCase{4, {2048, 1536}, false, {}, {2048, 1536}},
                           SizeCase{4, {2592, 1944}, true, {}, {1296, 972}},
                           SizeCase{4, {2592, 1944}, false, {}, {1296, 972}},
                           SizeCase{4, {1920, 1200}, true, {}, {1920, 1200}},
                           SizeCase{6, {1280, 1024}, true, {}, {1120, 840}},
                           SizeCase{6, {2048, 1536}, true, {}, {1600, 1200}},
                           SizeCase{6, {2592, 1944}, true, {2560, 1920}, {2560, 1920}},
                           SizeCase{6, {2592, 1944}, false, {2560, 1920}, {2592, 1944}},
                           SizeCase{6, {3088, 2064}, true, {}, {2592, 1944}},
                           SizeCase{6, {3088, 2064}, false, {}, {3088, 2064}},
                           SizeCase{6, {1600, 1200}, true, {}, {1300, 1000}},
                           SizeCase{6, {1440, 1080}, true, {}, {1440, 1080}},
                           SizeCase{5, {2560, 1920}, true, {}, {1280, 1024}},
                           SizeCase{5, {752, 480}, false, {}, {1280, 1024}},
                           SizeCase{9, {640, 480}, true, {}, {960, 540}},
                           SizeCase{0, {}, true, {}, {1920, 1080}}};

// Loops over one table instead of instantiating one test per row. SCOPED_TRACE then names the
// failing row by family, sensor width and flag.
TEST(WorkingSize, FollowsTheTableForEveryFamily) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(::testing::Message() << "family " << c.family << " sensor " << c.sensor.width()
                                          << " optimise " << c.optimise);
        EXPECT_EQ(workingSize(c.family, c.sensor, c.optimise, c.preset), c.expected);
    }
}

// ------------------------------------------------------------ probing

struct ProbeCase {
    // Family the rig exposes. For families after uEye, the rig also registers earlier families
    // that report no cameras.
    int family;
    QSize sensor;
    // Only Hikvision reads this size, as the probe case for family 7 shows. There the working size
    // equals the current size rather than anything derived from the sensor.
    QSize current;  // Hikvision Width x Height
    QSize preset;
    // Copied into the live prohibit_optimize setting; when set, the working size keeps the full
    // sensor.
    bool prohibitOptimize;
    // How many identical simulated cameras to register; the probe must report exactly this count.
    int cameras;
    QSize expected;
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

// Each case builds `cameras` simulated devices with the same sensor, current and preset sizes. It
// then runs a bare probe and checks three globals: the family, the count and the probed working
// size.
TEST_P(Probe, SetsFamilyCountAndWorkingSize) {
    const ProbeCase& c = GetParam();
    std::vector<SimCameraConfig> cams;
    for (int i = 0; i < c.cameras; ++i) {
        // Serials only need to differ between devices, so the loop index is appended to a fixed
        // prefix.
        auto s = simCam("SN-PROBE-000" + std::to_string(i), c.sensor.width(), c.sensor.height());
        s.currentW = c.current.width();
        s.currentH = c.current.height();
        s.presetW = c.preset.width();
        s.presetH = c.preset.height();
        cams.push_back(s);
    }
    // Families numbered above uEye are probed after empty Galaxy and uEye families. This proves
    // the probe walks past families that answer with nothing.
    CamRig rig(c.family, cams, /*withEmptyFamiliesFirst=*/c.family > kFamilyUEye);
    // Must be set before probeCameras, because the working size is computed during the probe.
    rig.live.prohibit_optimize = c.prohibitOptimize ? 1 : 0;
    rig.system.probeCameras();
    EXPECT_EQ(cameraFamily, c.family);
    EXPECT_EQ(cameraCount, c.cameras);
    // The probe result holds the working size as imageW and imageH, not the raw sensor size.
    EXPECT_EQ(QSize(rig.system.probe().imageW, rig.system.probe().imageH), c.expected);
}

// Compare the rows for family 4 with and without prohibitOptimize: 1120x840 versus the full
// 1280x1024. The same contrast holds for the family 6 1600x1200 row against its kSizes entry,
// which optimises to 1300x1000.
INSTANTIATE_TEST_SUITE_P(
    AllFamilies, Probe,
    ::testing::Values(ProbeCase{4, {1280, 1024}, {}, {}, false, 2, {1120, 840}},
                      ProbeCase{4, {1280, 1024}, {}, {}, true, 2, {1280, 1024}},
                      ProbeCase{4, {2592, 1944}, {}, {}, false, 1, {1296, 972}},
                      ProbeCase{5, {2560, 1920}, {}, {}, false, 3, {1280, 1024}},
                      ProbeCase{6, {2048, 1536}, {}, {}, false, 2, {1600, 1200}},
                      ProbeCase{6, {2592, 1944}, {}, {2560, 1920}, false, 1, {2560, 1920}},
                      ProbeCase{6, {1600, 1200}, {}, {}, true, 1, {1600, 1200}},
                      ProbeCase{7, {2448, 2048}, {1600, 1200}, {}, false, 4, {1600, 1200}}));

// With no family answering, the probe falls back to family 0 with two demonstration cameras at
// 1920x1080. Only two of the eight created positions become present. A demonstration camera has no
// SDK handle, and its frame buffer is one byte per pixel (1920 * 1080).
TEST(ProbeOrder, WithoutAnyCameraRunsTwoDemonstrationCameras) {
    CamRig rig(kFamilyGalaxy, {}, true);
    rig.probeAndCreate(8);
    EXPECT_EQ(cameraFamily, 0);
    EXPECT_EQ(cameraCount, 2);
    EXPECT_EQ(QSize(rig.system.probe().imageW, rig.system.probe().imageH), QSize(1920, 1080));
    rig.openAll();
    EXPECT_TRUE(rig.devices[0]->present());
    EXPECT_TRUE(rig.devices[1]->present());
    EXPECT_FALSE(rig.devices[2]->present());
    EXPECT_EQ(rig.devices[0]->handle(), nullptr);
    EXPECT_EQ(rig.devices[0]->frameBytes(), 1920u * 1080u);
}

// Probing stops at the first family with a camera, so later families are never enumerated.
TEST(ProbeOrder, FirstFamilyThatAnswersWins) {
    // Galaxy and uEye see nothing; MindVision answers before Hikvision is asked.
    CamRig rig(kFamilyMind, {simCam("SN-MIND-00001")}, true);
    rig.system.probeCameras();
    EXPECT_EQ(cameraFamily, kFamilyMind);
}

// Listing a device is not enough: if the first open during probing is refused, the family counts
// as absent and the probe ends in family 0.
TEST(ProbeOrder, RefusedFirstOpenMeansTheFamilyDidNotAnswer) {
    auto s = simCam("SN-GX-000001");
    s.refuseOpen = true;
    CamRig rig(kFamilyGalaxy, {s});
    rig.system.probeCameras();
    EXPECT_EQ(cameraFamily, 0);
}

// The refused first device is skipped for reading sensor data, but it still counts toward
// cameraCount (2). Sensor width and colour flag come from the second device, the first one that
// opened.
TEST(ProbeOrder, HikvisionProbesTheFirstDeviceThatOpens) {
    auto busy = simCam("SN-HIK-00001", 1280, 1024);
    busy.refuseOpen = true;
    auto free = simCam("SN-HIK-00002", 2448, 2048);
    free.currentW = 2448;
    free.currentH = 2048;
    free.model = "MV-CA050-20GC";
    CamRig rig(kFamilyHik, {busy, free});
    rig.system.probeCameras();
    EXPECT_EQ(cameraFamily, kFamilyHik);
    EXPECT_EQ(cameraCount, 2);
    EXPECT_EQ(rig.system.probe().sensorW, 2448);
    EXPECT_TRUE(rig.system.probe().colorSensor);
}

// Runs the probe with empty backends and a fake clock for three repair results. Only a positive
// number of repaired GigE addresses advances the clock by 6000 ms; 0 and the negative result add
// no wait.
TEST(ProbeOrder, WaitsSixSecondsAfterGigeRepair) {
    for (int repaired : {-1, 0, 2}) {
        CameraBackends b;
        b.repairGige = [repaired] { return repaired; };
        RecordingHost host;
        FakeClock clock(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
        const QDateTime start = clock.now();
        // The backends are moved into the system, so a fresh set is built on each pass of the
        // loop.
        CameraSystem sys(std::move(b), host, clock);
        sys.probeCameras();
        EXPECT_EQ(start.msecsTo(clock.now()), repaired > 0 ? 6000 : 0) << repaired;
    }
}

// The uEye probe waits 3000 ms on the fake clock before counting again, and the second count must
// still see both cameras.
TEST(ProbeOrder, UEyeWaitsThreeSecondsAndCountsAgain) {
    CamRig rig(kFamilyUEye, {simCam("SN-UEYE-0001"), simCam("SN-UEYE-0002")});
    const QDateTime start = rig.clock.now();
    rig.system.probeCameras();
    EXPECT_EQ(start.msecsTo(rig.clock.now()), 3000);
    EXPECT_EQ(cameraCount, 2);
}

// ------------------------------------------------------------ windows

TEST(CentredWindow, GalaxyCentresASmallerWorkingSize) {
    // Working size 1600x1200 on a 2048x1536 sensor gives offsets (2048-1600)/2 = 224 and
    // (1536-1200)/2 = 168. The window is centred by offset, not by binning, so no binning key is
    // ever written.
    CamRig rig(kFamilyGalaxy, {simCam("SN-GX-000001", 2048, 1536)});
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    const auto st = rig.sdk->state(0);
    EXPECT_EQ(st.values.at(gk(gx::kOffsetX)), 224);
    EXPECT_EQ(st.values.at(gk(gx::kOffsetY)), 168);
    EXPECT_EQ(st.values.at(gk(gx::kWidth)), 1600);
    EXPECT_EQ(st.values.at(gk(gx::kHeight)), 1200);
    // Transport-layer parameters are expected to be unlocked (0) after opening, so the size and
    // offset writes are not blocked.
    EXPECT_EQ(st.values.at(gk(gx::kTLParamsLocked)), 0);
    EXPECT_EQ(st.values.at(gk(gx::kSharpnessMode)), 1);
    EXPECT_EQ(st.values.at(gk(gx::kGammaEnable)), 1);
    EXPECT_EQ(st.values.count(gk(gx::kBinningH)), 0u);
}

// The working size 1296x972 is exactly half of 2592x1944. Galaxy reaches it with horizontal and
// vertical binning and decimation of 2, so the window starts at offset 0 instead of being centred.
TEST(CentredWindow, GalaxyHalvesAFiveMegapixelSensorByBinning) {
    CamRig rig(kFamilyGalaxy, {simCam("SN-GX-000001", 2592, 1944)});
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    const auto st = rig.sdk->state(0);
    for (auto f : {gx::kBinningH, gx::kBinningV, gx::kDecimationH, gx::kDecimationV})
        EXPECT_EQ(st.values.at(gk(f)), 2);
    EXPECT_EQ(st.values.at(gk(gx::kOffsetX)), 0);
    EXPECT_EQ(st.values.at(gk(gx::kOffsetY)), 0);
    EXPECT_EQ(st.values.at(gk(gx::kWidth)), 1296);
    EXPECT_EQ(st.values.at(gk(gx::kHeight)), 972);
}

// First block: no preset fits, so a custom resolution (index 255) is written with the centred
// offsets 224 and 168. Second block: the sensor's 2560x1920 preset matches the working size, so
// index 0 is selected and its width is 2560.
TEST(CentredWindow, MindUsesCustomResolutionOrThePreset) {
    {
        CamRig rig(kFamilyMind, {simCam("SN-MIND-00001", 2048, 1536)});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("resolution_index"), 255);
        EXPECT_EQ(st.values.at("resolution_x"), 224);
        EXPECT_EQ(st.values.at("resolution_y"), 168);
        EXPECT_EQ(st.values.at("resolution_w"), 1600);
        EXPECT_EQ(st.values.at("resolution_h"), 1200);
        EXPECT_EQ(st.values.at("isp_out_format"), mvs::kMono8);
        EXPECT_EQ(st.values.at("frame_speed"), 0);
        // The simulated SDK records this call under its text with argument, so the key is the
        // literal call rather than a parameter name.
        EXPECT_EQ(st.values.at("set_online_detect_interval(500)"), 1);
    }
    {
        auto s = simCam("SN-MIND-00001", 2592, 1944);
        s.presetW = 2560;
        s.presetH = 1920;
        CamRig rig(kFamilyMind, {s});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("resolution_index"), 0);
        EXPECT_EQ(st.values.at("resolution_w"), 2560);
    }
}

// The colour output format follows the live colour setting, not the sensor. The key that records
// mono versus colour depends on the sensor width: "monochrome" for the 2048-wide rows,
// "media_type" for the 1280-wide ones. Automatic white balance is switched off in every row.
TEST(CentredWindow, MindColourSetUpFollowsTheOperation) {
    struct Case {
        int sensorW;
        bool colourOp;
        std::uint32_t format;
        const char* key;
        double value;
    };
    for (const Case& c : {Case{2048, false, mvs::kMono8, "monochrome", 1},
                          Case{2048, true, mvs::kRGB8, "monochrome", 0},
                          Case{1280, false, mvs::kMono8, "media_type", 1},
                          Case{1280, true, mvs::kRGB8, "media_type", 0}}) {
        // The fourth simCam argument makes the simulated sensor a colour sensor, so the operation
        // setting alone decides the format.
        CamRig rig(kFamilyMind, {simCam("SN-MIND-00001", c.sensorW, 1024, true)});
        rig.live.enable_color_camera = c.colourOp;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("wb_auto"), 0);
        EXPECT_EQ(st.values.at("isp_out_format"), c.format);
        EXPECT_EQ(st.values.at(c.key), c.value) << c.sensorW << c.colourOp;
    }
}

// uEye on a 2560x1920 sensor uses a 1280x1024 area of interest, the family 5 working size from
// kSizes. Hikvision loads user set 0, enables sharpness and gamma, sets a 500 heartbeat timeout,
// and picks Bayer or mono pixel format from the colour setting.
TEST(OpenSetUp, UEyeAndHikvisionConfigureAtOpening) {
    {
        CamRig rig(kFamilyUEye, {simCam("SN-UEYE-0001", 2560, 1920)});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("colour_mode"), 6);
        EXPECT_EQ(st.values.at("aoi_width"), 1280);
        EXPECT_EQ(st.values.at("aoi_height"), 1024);
        EXPECT_EQ(st.values.at("auto_34816"), 1);  // 0x8800
        EXPECT_EQ(st.values.at("auto_34818"), 1);  // 0x8802
        EXPECT_EQ(st.values.at("hardware_gamma"), 1);
        EXPECT_EQ(st.values.at("pixel_clock"), 5);
    }
    for (bool colourOp : {false, true}) {
        CamRig rig(kFamilyHik, {simCam("SN-HIK-00001", 1280, 1024, true)});
        rig.live.enable_color_camera = colourOp;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("UserSetSelector"), 0);
        EXPECT_EQ(st.values.at("UserSetLoad"), 1);
        EXPECT_EQ(st.values.at("SharpnessEnable"), 1);
        EXPECT_EQ(st.values.at("GammaEnable"), 1);
        EXPECT_EQ(st.values.at("GevHeartbeatTimeout"), 500);
        EXPECT_EQ(st.values.at("PixelFormat"), colourOp ? mvs::kBayerRG8 : mvs::kMono8);
    }
}

// ------------------------------------------------------------ value mappings

enum class Param { Exposure, Gain, Sharpness, Contrast, Gamma };

struct MapCase {
    int family;
    Param param;
    int value;
    std::string key;
    double expected;
};

// Writes a slider value into slot 0 of the matching array, the settings of the first camera
// position.
void setParam(SystemParams& p, Param which, int v) {
    switch (which) {
        case Param::Exposure:
            p.expose_time[0] = v;
            break;
        case Param::Gain:
            p.adjust_plus[0] = v;
            break;
        case Param::Sharpness:
            p.sharp[0] = v;
            break;
        case Param::Contrast:
            p.contrast[0] = v;
            break;
        case Param::Gamma:
            p.gamma[0] = v;
            break;
    }
}

// Calls the single-parameter apply operation that matches setParam, so one table row can drive
// both the opening path and the later apply path.
void applyParam(CameraSystem& s, CameraDevice& d, Param which) {
    switch (which) {
        case Param::Exposure:
            s.applyExposure(d);
            break;
        case Param::Gain:
            s.applyGain(d);
            break;
        case Param::Sharpness:
            s.applySharpness(d);
            break;
        case Param::Contrast:
            s.applyContrast(d);
            break;
        case Param::Gamma:
            s.applyGamma(d);
            break;
    }
}

// Checks each mapping twice: once as applied during openCamera, then through the apply operation.
// Writing 0 in between makes the second check see a new write. Without it, a value left from
// opening would pass even if the apply operation wrote nothing.
void checkMapping(const MapCase& c) {
    SCOPED_TRACE(::testing::Message()
                 << "family " << c.family << " key " << c.key << " value " << c.value);
    CamRig rig(c.family, {simCam("SN-MAP-000001")});
    setParam(rig.live, c.param, c.value);
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    EXPECT_NEAR(rig.sdk->state(0).values.at(c.key), c.expected, 1e-6);
    // A different value, then the case's value again through the apply operation.
    setParam(rig.live, c.param, 0);
    applyParam(rig.system, *rig.devices[0], c.param);
    setParam(rig.live, c.param, c.value);
    applyParam(rig.system, *rig.devices[0], c.param);
    EXPECT_NEAR(rig.sdk->state(0).values.at(c.key), c.expected, 1e-6);
}

// Family 5 passes values through unchanged and writes the gain to both master and blue. Families 6
// and 7 send exposure in microseconds, so 12 becomes 12000 and 9 becomes 9000. Gain runs on a
// 0..64 scale, contrast on 0..200, gamma on 0..250 and the others on 0..100. Family 4 gain at full
// scale 64 is expected to be exactly 24.
const MapCase kMappings[] = {
    MapCase{4, Param::Exposure, 50, gk(0x20000BC1), mapped(gk(0x20000BC1), 50, 100)},
    MapCase{4, Param::Gain, 32, gk(0x20001393), mapped(gk(0x20001393), 32, 64)},
    MapCase{4, Param::Gain, 64, gk(0x20001393), 24},
    MapCase{4, Param::Sharpness, 40, gk(0x2000178B), mapped(gk(0x2000178B), 40, 100)},
    MapCase{4, Param::Gamma, 100, gk(0x20001397), mapped(gk(0x20001397), 100, 250)},
    MapCase{5, Param::Exposure, 7, "exposure_ms", 7},
    MapCase{5, Param::Gain, 20, "gain_master", 20},
    MapCase{5, Param::Gain, 20, "gain_blue", 20},
    MapCase{5, Param::Gamma, 120, "gamma", 120},
    MapCase{6, Param::Exposure, 12, "exposure_us", 12000},
    MapCase{6, Param::Gain, 32, "analog_gain", mapped("analog_gain", 32, 64)},
    MapCase{6, Param::Sharpness, 30, "sharpness", mapped("sharpness", 30, 100)},
    MapCase{6, Param::Contrast, 150, "contrast", mapped("contrast", 150, 200)},
    MapCase{6, Param::Gamma, 100, "gamma", mapped("gamma", 100, 250)},
    MapCase{7, Param::Exposure, 9, "ExposureTime", 9000},
    MapCase{7, Param::Gain, 16, "Gain", mapped("Gain", 16, 64)},
    MapCase{7, Param::Sharpness, 70, "Sharpness", mapped("Sharpness", 70, 100)},
    MapCase{7, Param::Gamma, 125, "Gamma", mapped("Gamma", 125, 250)}};

class Mapping : public ::testing::TestWithParam<int> {};

// The counter makes an instantiated family with no rows in kMappings fail instead of passing
// without checking anything.
TEST_P(Mapping, AtOpeningAndWhenApplied) {
    int checked = 0;
    for (const MapCase& c : kMappings) {
        if (c.family != GetParam())
            continue;
        checkMapping(c);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, Mapping, ::testing::Values(4, 5, 6, 7));

struct FactorCase {
    int contrast, factor;
};
// The table fixes the factor as contrast minus 50 up to contrast 150, and as 100 above that: 100
// gives 50, 0 gives -50, and 151 and 200 both give 100.
TEST(GalaxyContrast, FactorOfTheCaptureThread) {
    for (const FactorCase& c : {FactorCase{200, 100}, FactorCase{151, 100}, FactorCase{150, 100},
                                FactorCase{100, 50}, FactorCase{50, 0}, FactorCase{0, -50}})
        EXPECT_EQ(galaxyContrastFactor(c.contrast), c.factor) << c.contrast;
}

// Galaxy with auto exposure enables ExposureAuto and never writes a fixed exposure time. Its
// shading switch sets the light-source key. On MindVision, the AE state and the wide-dynamic-range
// call follow the live switches again when applyExposure runs. Hikvision defaults to manual
// exposure and manual gain.
TEST(Exposure, AutomaticAndShadingSwitches) {
    {
        CamRig rig(kFamilyGalaxy, {simCam("SN-GX-000001")});
        rig.live.auto_exposure = 1;
        rig.live.auto_shading = 1;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at(gk(gx::kExposureAuto)), 1);
        EXPECT_EQ(st.values.count(gk(gx::kExposureTime)), 0u);
        EXPECT_EQ(st.values.at(gk(gx::kLightSource)), 1);
    }
    {
        CamRig rig(kFamilyMind, {simCam("SN-MIND-00001")});
        rig.live.auto_exposure = 1;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("ae_state"), 1);
        // Each setting of the wide-dynamic-range flag is logged as its own call text, so count
        // checks which argument was sent.
        EXPECT_EQ(st.values.count("set_awdr_enable(false)"), 1u);
        rig.live.auto_exposure = 0;
        rig.live.auto_shading = 1;
        rig.system.applyExposure(*rig.devices[0]);
        st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("ae_state"), 0);
        EXPECT_EQ(st.values.count("set_awdr_enable(true)"), 1u);
    }
    {
        CamRig rig(kFamilyHik, {simCam("SN-HIK-00001")});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const auto st = rig.sdk->state(0);
        EXPECT_EQ(st.values.at("ExposureMode"), 0);
        EXPECT_EQ(st.values.at("ExposureAuto"), 0);
        EXPECT_EQ(st.values.at("GainAuto"), 0);
    }
}

// The live gain is 8 and the edit copy 48. Opening uses the live value. With the parameter screen
// flagged open, applyGain sends the edit copy's 48, and closing the screen returns to 8.
TEST(EditCopy, UsedWhileTheParameterScreenIsOpen) {
    for (int family : {4, 5, 6, 7}) {
        CamRig rig(family, {simCam("SN-EDIT-00001")});
        rig.live.adjust_plus[0] = 8;
        rig.edit.adjust_plus[0] = 48;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        const std::string key = family == 4   ? gk(gx::kGain)
                                : family == 5 ? "gain_master"
                                : family == 6 ? "analog_gain"
                                              : "Gain";
        // Used only as a flag: family 5 expects the raw gain, and every other family expects the
        // gain mapped over its range on the 0..64 scale.
        const double scale = family == 5 ? 1 : 0;
        auto expect = [&](int g) { return scale ? g : mapped(key, g, 64); };
        EXPECT_NEAR(rig.sdk->state(0).values.at(key), expect(8), 1e-6) << family;
        rig.system.setParamScreenOpen(true);
        rig.system.applyGain(*rig.devices[0]);
        EXPECT_NEAR(rig.sdk->state(0).values.at(key), expect(48), 1e-6) << family;
        rig.system.setParamScreenOpen(false);
        rig.system.applyGain(*rig.devices[0]);
        EXPECT_NEAR(rig.sdk->state(0).values.at(key), expect(8), 1e-6) << family;
    }
}

// Automatic white balance on a colour sensor depends on the operation setting. MindVision's
// once_wb and Hikvision's BalanceWhiteAuto are written only in colour operation, and Hikvision
// then uses mode 2.
TEST(WhiteBalance, OneShotInColourOperationOnly) {
    for (bool colourOp : {false, true}) {
        CamRig mind(kFamilyMind, {simCam("SN-MIND-00001", 1280, 1024, true)});
        mind.live.enable_color_camera = colourOp;
        mind.probeAndCreate(1);
        ASSERT_TRUE(mind.system.openCamera(*mind.devices[0]));
        EXPECT_EQ(mind.sdk->state(0).values.count("once_wb"), colourOp ? 1u : 0u);
        CamRig hik(kFamilyHik, {simCam("SN-HIK-00001", 1280, 1024, true)});
        hik.live.enable_color_camera = colourOp;
        hik.probeAndCreate(1);
        ASSERT_TRUE(hik.system.openCamera(*hik.devices[0]));
        EXPECT_EQ(hik.sdk->state(0).values.count("BalanceWhiteAuto"), colourOp ? 1u : 0u);
        if (colourOp) {
            EXPECT_EQ(hik.sdk->state(0).values.at("BalanceWhiteAuto"), 2);
        }
    }
}

// The order is read from the call log. at returns calls.size() for a call that never happened, so
// the last check also proves the start call was logged. The open sequence is stop, mode, trigger
// and start.
TEST(TriggerMode, GalaxyStopsAndRestartsWithTheFlag) {
    CamRig rig(kFamilyGalaxy, {simCam("SN-GX-000001")});
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    const auto calls = rig.sdk->state(0).calls;
    auto at = [&](const std::string& c) {
        return std::find(calls.begin(), calls.end(), c) - calls.begin();
    };
    const auto stop = at(gk(gx::kAcquisitionStop) + "=1");
    const auto mode = at(gk(gx::kAcquisitionMode) + "=2");
    const auto trig = at(gk(gx::kTriggerMode) + "=0");
    const auto start = at(gk(gx::kAcquisitionStart) + "=1");
    EXPECT_LT(stop, mode);
    EXPECT_LT(mode, trig);
    EXPECT_LT(trig, start);
    EXPECT_LT(start, static_cast<long>(calls.size()));
    // Without the flag only the two enumerations are set.
    const std::size_t before = calls.size();
    // Set to 1 beforehand so that clearing it to 0 is visible.
    gFrameReady[0] = 1;
    // With the restart flag false, only the acquisition mode and trigger mode are written, exactly
    // two new log entries with no stop and no start, and the frame-ready flag of position 0 is
    // cleared.
    rig.system.applyTriggerMode(*rig.devices[0], false);
    const auto after = rig.sdk->state(0).calls;
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], gk(gx::kAcquisitionMode) + "=2");
    EXPECT_EQ(after[before + 1], gk(gx::kTriggerMode) + "=0");
    EXPECT_EQ(gFrameReady[0], 0);
}

// For external trigger, MindVision uses trigger mode 2 and Hikvision mode 1 with a trigger source.
// Without external trigger, neither family writes a trigger source for Hikvision, and MindVision
// uses mode 0.
TEST(TriggerMode, ExternalTriggerOnMindAndHikvision) {
    for (int ext : {0, 1}) {
        CamRig mind(kFamilyMind, {simCam("SN-MIND-00001")});
        mind.live.external_trigger = ext;
        mind.probeAndCreate(1);
        ASSERT_TRUE(mind.system.openCamera(*mind.devices[0]));
        EXPECT_EQ(mind.sdk->state(0).values.at("trigger_mode"), ext ? 2 : 0);
        CamRig hik(kFamilyHik, {simCam("SN-HIK-00001")});
        hik.live.external_trigger = ext;
        hik.probeAndCreate(1);
        ASSERT_TRUE(hik.system.openCamera(*hik.devices[0]));
        EXPECT_EQ(hik.sdk->state(0).values.at("TriggerMode"), ext);
        EXPECT_EQ(hik.sdk->state(0).values.count("TriggerSource"), ext ? 1u : 0u);
    }
}

// Mirroring is read per camera position: position 0 gets only the vertical flag and position 1
// only the horizontal one.
TEST(Mirror, MindVisionOnlyPerPosition) {
    CamRig rig(kFamilyMind, {simCam("SN-MIND-00001"), simCam("SN-MIND-00002")});
    rig.live.h_mirror[1] = 1;
    rig.live.v_mirror[0] = 1;
    rig.probeAndCreate(2);
    rig.openAll();
    EXPECT_EQ(rig.sdk->state(0).values.at("mirror_h"), 0);
    EXPECT_EQ(rig.sdk->state(0).values.at("mirror_v"), 1);
    EXPECT_EQ(rig.sdk->state(1).values.at("mirror_h"), 1);
    EXPECT_EQ(rig.sdk->state(1).values.at("mirror_v"), 0);
}

struct RateCase {
    int family, speed;
    std::string key;
    double expected;
};
class FrameRate : public ::testing::TestWithParam<RateCase> {};
// applyFrameRate runs after opening and must reach both cameras. Family 5 puts the speed into the
// pixel clock, and family 6 writes speed plus one. For family 7, a speed of 4 is expected as 20
// while 5 and 30 are written unchanged.
TEST_P(FrameRate, AppliedToEveryCamera) {
    const RateCase& c = GetParam();
    CamRig rig(c.family, {simCam("SN-RATE-00001"), simCam("SN-RATE-00002")});
    rig.live.capture_speed = c.speed;
    rig.probeAndCreate(2);
    rig.openAll();
    rig.system.applyFrameRate();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rig.sdk->state(i).values.at(c.key), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, FrameRate,
                         ::testing::Values(RateCase{5, 12, "pixel_clock", 12},
                                           RateCase{6, 0, "frame_speed", 1},
                                           RateCase{6, 2, "frame_speed", 3},
                                           RateCase{7, 4, "AcquisitionFrameRate", 20},
                                           RateCase{7, 5, "AcquisitionFrameRate", 5},
                                           RateCase{7, 30, "AcquisitionFrameRate", 30}));

// After restoring defaults, the camera values are read back into the edit copy, not the live
// settings. MindVision also loads parameter set 255 and is grabbing again afterwards. Hikvision
// reads back every value except contrast, which stays at 0.
TEST(Defaults, MindAndHikvisionReadBackIntoTheEditCopy) {
    {
        CamRig rig(kFamilyMind, {simCam("SN-MIND-00001")});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        rig.system.restoreCameraDefaults(*rig.devices[0]);
        EXPECT_EQ(rig.edit.expose_time[0], 20);
        EXPECT_EQ(rig.edit.adjust_plus[0], 32);
        EXPECT_EQ(rig.edit.sharp[0], 50);
        EXPECT_EQ(rig.edit.contrast[0], 100);
        EXPECT_EQ(rig.edit.gamma[0], 125);
        EXPECT_EQ(rig.sdk->state(0).values.at("load_parameter"), 255);
        EXPECT_TRUE(rig.sdk->state(0).grabbing);
    }
    {
        CamRig rig(kFamilyHik, {simCam("SN-HIK-00001")});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        rig.system.restoreCameraDefaults(*rig.devices[0]);
        EXPECT_EQ(rig.edit.expose_time[0], 30);
        EXPECT_EQ(rig.edit.adjust_plus[0], 32);
        EXPECT_EQ(rig.edit.sharp[0], 25);
        EXPECT_EQ(rig.edit.gamma[0], 50);
        EXPECT_EQ(rig.edit.contrast[0], 0);  // not read back
    }
}

TEST(OneTouchExposure, MindChoosesThenStoresExposureAndGainInTheirRanges) {
    CamRig rig(kFamilyMind, {simCam("SN-MIND-00001"), simCam("SN-MIND-00002")});
    rig.probeAndCreate(2);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[1]));
    rig.edit.expose_time[0] = rig.edit.expose_time[1] = 5;
    rig.edit.adjust_plus[0] = rig.edit.adjust_plus[1] = 3;
    ASSERT_TRUE(rig.system.startOneTouchExposure(*rig.devices[1]));
    const auto on = rig.sdk->state(1).values;
    EXPECT_EQ(on.at("ae_state"), 1);
    EXPECT_EQ(on.at("ae_target"), 120);
    EXPECT_EQ(on.at("ae_max_us"), 100000);
    EXPECT_EQ(on.at("anti_flick"), 1);
    ASSERT_TRUE(rig.system.finishOneTouchExposure(*rig.devices[1]));
    EXPECT_EQ(rig.sdk->state(1).values.at("ae_state"), 0);
    EXPECT_EQ(rig.edit.expose_time[1], 37);  // 37.5 ms in whole milliseconds
    EXPECT_EQ(rig.edit.adjust_plus[1], 32);  // gain 88 of 16..160 on the 0..64 scale
    EXPECT_EQ(rig.edit.expose_time[0], 5);   // the other camera is left alone
    EXPECT_EQ(rig.edit.adjust_plus[0], 3);
}

// Galaxy does not support one-touch exposure, and a MindVision camera that was never opened
// refuses both steps. Neither case changes the edit copy.
TEST(OneTouchExposure, OtherFamiliesAndClosedCamerasDoNothing) {
    {
        CamRig rig(kFamilyGalaxy, {simCam("SN-GX-00001")});
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        EXPECT_FALSE(rig.system.startOneTouchExposure(*rig.devices[0]));
        rig.edit.expose_time[0] = 5;
        EXPECT_FALSE(rig.system.finishOneTouchExposure(*rig.devices[0]));
        EXPECT_EQ(rig.edit.expose_time[0], 5);
    }
    {
        CamRig rig(kFamilyMind, {simCam("SN-MIND-00001")});
        rig.probeAndCreate(1);  // never opened
        EXPECT_FALSE(rig.system.startOneTouchExposure(*rig.devices[0]));
        EXPECT_FALSE(rig.system.finishOneTouchExposure(*rig.devices[0]));
    }
}

// ------------------------------------------------------------ serial numbers

class SerialOrder : public ::testing::TestWithParam<int> {};

// Stored serials pick devices by serial: position 0 takes the third device and position 1 the
// first. "0" and the 8-character "12345678" do not select anything. Position 3 therefore falls
// back to device index 3, and device 1 stays closed.
TEST_P(SerialOrder, StoredSerialSelectsTheDeviceShortOnesAreIgnored) {
    const int family = GetParam();
    CamRig rig(family, {simCam("SN-AAAA-00001"), simCam("SN-BBBB-00002"), simCam("SN-CCCC-00003"),
                        simCam("SN-DDDD-00004")});
    rig.system.setSerialNumbers({"SN-CCCC-00003", "SN-AAAA-00001", "0", "12345678"});
    rig.probeAndCreate(4);
    // Position 0 opens the third device, position 1 the first.
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    EXPECT_TRUE(rig.sdk->state(2).open);
    EXPECT_FALSE(rig.sdk->state(0).open);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[1]));
    EXPECT_TRUE(rig.sdk->state(0).open);
    // An 8-character serial is ignored: position 3 opens the fourth device by index.
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[3]));
    EXPECT_TRUE(rig.sdk->state(3).open);
    EXPECT_FALSE(rig.sdk->state(1).open);
}

// A stored serial that matches no listed device fails the open and leaves the position absent, for
// every family. MindVision also writes a failure record with the serial.
TEST_P(SerialOrder, UnknownSerialLeavesThePositionNotPresent) {
    const int family = GetParam();
    CamRig rig(family, {simCam("SN-AAAA-00001")});
    rig.system.setSerialNumbers({"SN-GONE-99999"});
    rig.probeAndCreate(1);
    EXPECT_FALSE(rig.system.openCamera(*rig.devices[0]));
    EXPECT_FALSE(rig.devices[0]->present());
    if (family == kFamilyMind) {
        EXPECT_TRUE(rig.host.records.contains("Mind Fail = SN-GONE-99999"));
    }
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, SerialOrder, ::testing::Values(4, 5, 6, 7));

// Position 1 is opened by serial, and the record numbers it from 1, so it reads "Open 2".
TEST(SerialOrder, MindRecordsTheOpenBySerial) {
    CamRig rig(kFamilyMind, {simCam("SN-AAAA-00001"), simCam("SN-BBBB-00002")});
    rig.system.setSerialNumbers({"0", "SN-AAAA-00001"});
    rig.probeAndCreate(2);
    rig.openAll();
    EXPECT_TRUE(rig.host.records.contains("Mind Open 2 = SN-AAAA-00001"));
}

// An in-memory serial-number database with its eight rows.
class SnDb {
public:
    // A named connection keeps this database apart from the default connection. The table holds
    // eight serialNB rows preset to 'old', so a test can tell rows that were written from rows
    // that were left alone.
    SnDb() {
        db = QSqlDatabase::addDatabase("QSQLITE", "camera_sn");
        db.setDatabaseName(":memory:");
        db.open();
        QSqlQuery q(db);
        q.exec("create table sysparam(name text, value text)");
        for (int c = 0; c < 8; ++c)
            q.exec(QString("insert into sysparam values('serialNB%1', 'old')").arg(c));
    }
    // The handle is closed and reset before removeDatabase, because Qt reports a connection as
    // still in use while any QSqlDatabase copy of it exists.
    ~SnDb() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("camera_sn");
    }
    // Returns an empty QString when the row is missing, so a missing row fails the comparison
    // instead of matching "0".
    QString value(int c) {
        QSqlQuery q(db);
        q.exec(QString("select value from sysparam where name='serialNB%1'").arg(c));
        return q.next() ? q.value(0).toString() : QString();
    }
    QSqlDatabase db;
};

struct SnCase {
    int family;
    // Sets the gige flag on both simulated cameras.
    bool gige;
    // Whether the family and transport are expected to store real serials; when false, every saved
    // position holds "0".
    bool reportsSerial;
};
class SaveSerials : public ::testing::TestWithParam<SnCase> {};

// Camera order {1, 0, ...} swaps the first two positions: device A's serial goes to row 1 and B's
// to row 0, and the other six rows become "0". The log labels row 1 as "Save SN 2". Saving again
// with the flag true writes "0" into row 1.
TEST_P(SaveSerials, IntoThePositionsOfTheCameraOrder) {
    const SnCase& c = GetParam();
    auto a = simCam("SN-AAAA-00001"), b = simCam("SN-BBBB-00002");
    a.gige = b.gige = c.gige;
    CamRig rig(c.family, {a, b});
    rig.probeAndCreate(2);
    rig.openAll();
    rig.system.setCameraOrder({1, 0, 2, 3, 4, 5, 6, 7});
    SnDb sn;
    ASSERT_TRUE(rig.system.saveSerialNumbers(false, sn.db));
    EXPECT_EQ(sn.value(1), c.reportsSerial ? "SN-AAAA-00001" : "0");
    EXPECT_EQ(sn.value(0), c.reportsSerial ? "SN-BBBB-00002" : "0");
    for (int p = 2; p < 8; ++p)
        EXPECT_EQ(sn.value(p), "0");
    EXPECT_TRUE(rig.host.records.contains(
        QString("Save SN 2: %1").arg(c.reportsSerial ? "SN-AAAA-00001" : "0")));
    ASSERT_TRUE(rig.system.saveSerialNumbers(true, sn.db));
    EXPECT_EQ(sn.value(1), "0");
}

// Stored serials put device A at position 2 and an absent camera at position 1. With identity
// order, A is saved at row 0 and the absent camera keeps row 1. Row 2 becomes "0", so A is not
// written twice.
TEST(SaveSerials, AbsentCamerasKeepTheirPositions) {
    auto a = simCam("SN-AAAA-00001");
    a.gige = true;
    CamRig rig(6, {a});
    rig.probeAndCreate(1);
    rig.openAll();
    // stored: camera A at position 2, an absent camera at position 1
    rig.system.setSerialNumbers({QString(), "SN-GONE-00009", "SN-AAAA-00001"});
    rig.system.setCameraOrder({0, 1, 2, 3, 4, 5, 6, 7});
    SnDb sn;
    ASSERT_TRUE(rig.system.saveSerialNumbers(false, sn.db));
    EXPECT_EQ(sn.value(0), "SN-AAAA-00001");
    EXPECT_EQ(sn.value(1), "SN-GONE-00009");
    EXPECT_EQ(sn.value(2), "0");  // moved, not doubled
}

// Galaxy (4) and non-GigE Hikvision rows expect no real serials; the other GigE rows do.
INSTANTIATE_TEST_SUITE_P(AllFamilies, SaveSerials,
                         ::testing::Values(SnCase{4, true, false}, SnCase{5, true, true},
                                           SnCase{6, true, true}, SnCase{7, true, true},
                                           SnCase{7, false, false}));

// ------------------------------------------------------------ loss and restart

class LossAndRestart : public ::testing::TestWithParam<int> {};

// Losing one camera closes every camera, logs and warns once, prohibits once and clears both
// positions. A second loss report during handling does not raise lossCount. Restart does nothing
// while the SDK lists fewer devices. Once both are listed again, restart reopens them, resumes
// grabbing, reconnects once, hides once and clears the disconnected flag.
TEST_P(LossAndRestart, LosingOneClosesAllRestartOnlyWhenTheCountMatches) {
    const int family = GetParam();
    CamRig rig(family, {simCam("SN-AAAA-00001"), simCam("SN-BBBB-00002")});
    rig.probeAndCreate(2);
    rig.openAll();
    rig.startAll();
    ASSERT_TRUE(rig.devices[0]->grabbing());
    // The SDK drops device 1 before the loss is reported, so the first restart attempt finds a
    // mismatched device count.
    rig.sdk->disconnect(1);
    rig.system.handleCameraLost(1);
    EXPECT_TRUE(rig.system.cameraLost());
    EXPECT_FALSE(rig.devices[0]->present());
    EXPECT_FALSE(rig.devices[1]->present());
    EXPECT_FALSE(rig.sdk->state(0).open);
    EXPECT_EQ(rig.host.logs.value(0), "The 1th Camera Lost, 2");
    EXPECT_EQ(rig.host.prohibits, 1);
    EXPECT_EQ(rig.host.cleared.size(), 2);
    EXPECT_EQ(rig.host.warnings.value(0), tx(1236));
    // A second report while the loss is handled is ignored.
    rig.system.handleCameraLost(0);
    EXPECT_EQ(rig.system.lossCount(), 1);

    rig.system.tryCameraRestart();
    EXPECT_TRUE(rig.system.cameraLost());
    EXPECT_FALSE(rig.devices[0]->present());
    EXPECT_EQ(rig.host.reconnects, 0);

    rig.sdk->reconnect(1);
    rig.system.tryCameraRestart();
    EXPECT_FALSE(rig.system.cameraLost());
    EXPECT_TRUE(rig.devices[0]->present());
    EXPECT_TRUE(rig.devices[1]->present());
    EXPECT_TRUE(rig.devices[1]->grabbing());
    EXPECT_EQ(rig.host.reconnects, 1);
    EXPECT_EQ(rig.host.hides, 1);
    EXPECT_TRUE(rig.host.logs.contains("Camera Restart"));
    EXPECT_FALSE(rig.system.disconnected());
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, LossAndRestart, ::testing::Values(4, 5, 6, 7));

// If a camera refuses to open during restart, that counts as a second loss: lossCount becomes 2,
// the third log entry names camera 2, and all positions stay absent. Once the camera opens again,
// the next restart succeeds.
TEST(LossAndRestart, CameraThatDoesNotOpenOnRestartIsLostAgain) {
    CamRig rig(kFamilyGalaxy, {simCam("SN-AAAA-00001"), simCam("SN-BBBB-00002")});
    rig.probeAndCreate(2);
    rig.openAll();
    rig.system.handleCameraLost(0);
    rig.sdk->setRefuseOpen(1, true);
    rig.system.tryCameraRestart();
    EXPECT_TRUE(rig.system.cameraLost());
    EXPECT_EQ(rig.system.lossCount(), 2);
    EXPECT_EQ(rig.host.logs.value(2), "The 2th Camera Lost, 2");
    EXPECT_FALSE(rig.devices[0]->present());
    rig.sdk->setRefuseOpen(1, false);
    rig.system.tryCameraRestart();
    EXPECT_FALSE(rig.system.cameraLost());
    EXPECT_TRUE(rig.devices[1]->present());
}

// With lost tips enabled and host state 3, the loss shows the lost box instead of the warning, and
// the host is not prohibited.
TEST(LossAndRestart, TipsBoxAndCycleStateThree) {
    CamRig rig(kFamilyGalaxy, {simCam("SN-AAAA-00001")});
    rig.live.camera_lost_tips = 1;
    rig.host.state = 3;
    rig.probeAndCreate(1);
    rig.openAll();
    rig.system.handleCameraLost(0);
    EXPECT_EQ(rig.host.lostBoxes, 1);
    EXPECT_TRUE(rig.host.warnings.isEmpty());
    EXPECT_EQ(rig.host.prohibits, 0);
}

// This loss report comes while the simulated SDK still lists both devices, so Hikvision treats it
// as spurious and leaves the cameras open.
TEST(LossAndRestart, HikvisionIgnoresALossWhileAllDevicesAreListed) {
    CamRig rig(kFamilyHik, {simCam("SN-AAAA-00001"), simCam("SN-BBBB-00002")});
    rig.probeAndCreate(2);
    rig.openAll();
    rig.system.handleCameraLost(0);
    EXPECT_FALSE(rig.system.cameraLost());
    EXPECT_TRUE(rig.devices[0]->present());
}

// Family none means demonstration cameras with no SDK, so a loss report changes nothing.
TEST(LossAndRestart, DemonstrationModeIgnoresLosses) {
    CamRig rig(kFamilyNone, {});
    rig.probeAndCreate(2);
    rig.openAll();
    rig.system.handleCameraLost(0);
    EXPECT_FALSE(rig.system.cameraLost());
    EXPECT_TRUE(rig.devices[0]->present());
}

// For MindVision and Hikvision, an SDK-side disconnect only sets the disconnected flag. The camera
// stays present and no loss is started until handleCameraLost runs.
TEST(LossAndRestart, SdkDisconnectCallbacksOnlySetTheFlag) {
    for (int family : {kFamilyMind, kFamilyHik}) {
        CamRig rig(family, {simCam("SN-AAAA-00001")});
        rig.probeAndCreate(1);
        rig.openAll();
        EXPECT_FALSE(rig.system.disconnected());
        rig.sdk->disconnect(0);
        EXPECT_TRUE(rig.system.disconnected()) << family;
        EXPECT_TRUE(rig.devices[0]->present());
        EXPECT_FALSE(rig.system.cameraLost());
    }
}

TEST(HikAddressRepair, ForeignSubnetGetsTheNextFreeAddressAboveItsOwn) {
    // Not through the simulated SDK's device list: a local double of the two
    // calls repair needs on top of it.
    class RepairSdk final : public camsdk::HikApi {
    public:
        int MV_CC_EnumDevices(std::vector<DeviceInfo>* l) override {
            DeviceInfo d;
            d.serial = "SN-HIK-REPAIR";
            d.ip = 0xA9FE0307;  // 169.254.3.7
            d.mask = 0xFFFF0000;
            d.hostIp = 0xC0A8010A;  // 192.168.1.10
            d.hostMask = 0xFFFFFF00;
            *l = {d};
            return 0;
        }
        int MV_CC_CreateHandle(const DeviceInfo&, camsdk::Handle* h) override {
            *h = 1;
            return 0;
        }
        int MV_GIGE_ForceIpEx(camsdk::Handle, std::uint32_t ip, std::uint32_t mask,
                              std::uint32_t gw) override {
            forced = {ip, mask, gw};
            return 0;
        }
        int MV_CC_DestroyHandle(camsdk::Handle) override { return 0; }
        bool MV_CC_IsDeviceAccessible(const DeviceInfo&) override { return true; }
        // Every call not needed for forcing an address fails, so repair must get by with
        // enumeration, a handle and ForceIp alone.
        int MV_CC_OpenDevice(camsdk::Handle, bool) override { return -1; }
        int MV_CC_GetStringValue(camsdk::Handle, const std::string&, std::string*) override {
            return -1;
        }
        int MV_CC_GetIntValue(camsdk::Handle, const std::string&, std::int64_t*) override {
            return -1;
        }
        int MV_CC_SetEnumValue(camsdk::Handle, const std::string&, std::uint32_t) override {
            return -1;
        }
        int MV_CC_SetCommandValue(camsdk::Handle, const std::string&) override { return -1; }
        int MV_CC_SetBoolValue(camsdk::Handle, const std::string&, bool) override { return -1; }
        int MV_CC_SetIntValue(camsdk::Handle, const std::string&, std::int64_t) override {
            return -1;
        }
        int MV_CC_SetFloatValue(camsdk::Handle, const std::string&, double) override { return -1; }
        int MV_CC_GetFloatValue(camsdk::Handle, const std::string&, FloatValue*) override {
            return -1;
        }
        int MV_CC_SetBalanceWhiteAuto(camsdk::Handle, int) override { return -1; }
        int MV_CC_RegisterImageCallBack(camsdk::Handle, ImageCallback) override { return -1; }
        int MV_CC_RegisterExceptionCallBack(camsdk::Handle, ExceptionCallback) override {
            return -1;
        }
        int MV_CC_StartGrabbing(camsdk::Handle) override { return -1; }
        int MV_CC_StopGrabbing(camsdk::Handle) override { return -1; }
        int MV_CC_ConvertPixelType(camsdk::Handle, const std::uint8_t*, const FrameInfo&,
                                   std::uint8_t*, std::uint32_t) override {
            return -1;
        }
        int MV_CC_CloseDevice(camsdk::Handle) override { return -1; }
        std::array<std::uint32_t, 3> forced{};
    } sdk;
    QStringList pinged;
    // The ping runner is injected, so no real network is used: .7 and .8 answer and .9 reports no
    // reply.
    HikFamily family(sdk, [&](const QString& cmd) {
        pinged << cmd;
        // .7 and .8 answer; .9 is free.
        return cmd.contains("192.168.1.7 ") || cmd.contains("192.168.1.8 ")
                   ? QString("64 bytes from x: icmp_seq=1 ttl=64")
                   : QString("1 packets transmitted, 0 received");
    });
    EXPECT_EQ(family.repairGigeAddresses(), 0);
    EXPECT_EQ(pinged.value(0), "ping 192.168.1.7 -w 1");
    EXPECT_EQ(pinged.size(), 3);
    EXPECT_EQ(sdk.forced[0], 0xC0A80109u);
    EXPECT_EQ(sdk.forced[1], 0xFFFFFF00u);
    EXPECT_EQ(sdk.forced[2], 0xC0A801FEu);
}

}  // namespace
