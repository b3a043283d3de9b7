/*
 * Tests the camera view in four layers: the pure text builders (region labels, release stamps,
 * status and counter lines), the CammerWidget's painting of alarm blinking and region edges, the
 * drawing and release stamping of result images, and the CameraViewState built from stored
 * detection regions. Every fixture here except the plain CameraViewState test derives from
 * English, which sets the global language to 1 for one test and restores it afterwards. The texts
 * the tests expect depend on that. Pixel checks render the widget through grab(), so each check
 * sees the state as it is at that moment.
 */
#include "cammerwidget.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "resultimage.h"
#include "viewtexts.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QMutexLocker>
#include <ostream>

// gtest prints a failing value through a PrintTo overload it finds for the type. Without this
// overload, QString mismatches would be reported as raw bytes instead of readable quoted text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Runs each test in English and restores the language afterwards.
class English : public ::testing::Test {
protected:
    // The global language is saved before it is overwritten, so TearDown can put it back and later
    // tests do not inherit English.
    void SetUp() override {
        m_saved = language;
        language = 1;
    }
    void TearDown() override { language = m_saved; }

private:
    int m_saved = 0;
};

// Builds a RegionView with only the five fields the label texts read. Every other field keeps its
// default value.
RegionView region(int function, int minWH, int sensitivity, int area, double value) {
    RegionView r;
    r.function = function;
    r.minWH = minWH;
    r.sensitivity = sensitivity;
    r.area = area;
    r.value = value;
    return r;
}

// k is the zero-based index of the region and count is the number of regions; the label starts
// with k + 1, so k = 2 gives "3:".
struct LabelCase {
    RegionView r;
    int k, count;
    bool displayDetail;
    const char* expected;
};

class Labels : public English, public ::testing::WithParamInterface<LabelCase> {};

// minimumArea is fixed at 100, so for the defect rows the number after " / " shows which value was
// chosen. It is 100 when displayDetail is false and the region's own area of 300 when it is true.
TEST_P(Labels, Texts) {
    const LabelCase& c = GetParam();
    LabelSettings s;
    s.displayDetail = c.displayDetail;
    s.minimumArea = 100;
    EXPECT_EQ(regionLabel(c.k, c.count, c.r, s), QString::fromUtf8(c.expected));
}

// A distance region shows its pointCount before the value, so 2 points and 35.5 give "2, 35.5".
RegionView distance() {
    RegionView r = region(FuncDistance, 1, 35, 50, 35.5);
    r.pointCount = 2;
    return r;
}

// The first row has 11 regions, and its label keeps only the number and value. Spot shows
// sensitivity--area (80--500), and white number unpacks its area from packLowHigh16(1, 2) into
// "1--2".
INSTANTIATE_TEST_SUITE_P(
    Table, Labels,
    ::testing::Values(
        LabelCase{region(FuncDefect, 3, 45, 300, 37), 10, 11, false, "11: 37"},  // > 10 regions
        LabelCase{region(FuncDefect, 3, 45, 300, 37), 2, 10, false, "3: 37 / 100 "},
        LabelCase{region(FuncDefect, 3, 45, 300, 37), 2, 10, true, "3: 37 / 300 "},
        LabelCase{region(FuncSpot, 12800, 80, 500, 12), 0, 1, false, "1: 12 / 80--500 "},
        LabelCase{region(FuncWhiteNumber, 1, 128, packLowHigh16(1, 2), 3), 0, 1, false,
                  "1: 3 / 1--2 "},
        LabelCase{region(FuncSimilarity, 0, 80, 0, 0.75), 0, 1, false, "1: 0.75 / 80 "},
        LabelCase{region(FuncBlackArea, 0, 50, 120, 4), 0, 1, false, "1: 4 / 120 "},
        LabelCase{distance(), 0, 1, false, "1: 2, 35.5 / 50 "}));

// code is the stored release code, text is the stamp expected for it, and next is the code
// releaseStamp hands back.
struct StampCase {
    int code;
    const char* text;
    int next;
};

class Stamps : public English, public ::testing::WithParamInterface<StampCase> {};

TEST_P(Stamps, TextAndNextCode) {
    const StampCase& c = GetParam();
    const ReleaseStamp s = releaseStamp(c.code);
    EXPECT_EQ(s.text, QString::fromUtf8(c.text));
    EXPECT_EQ(s.nextCode, c.next);
}

// Codes 4, 5 and 6 all lead to 9, 7 leads to 8 and 8 leads to 10. Codes 3 and 9 have no text and
// come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Stamps,
    ::testing::Values(StampCase{4, "Alarm clear method:Don't Detect", 9},
                      StampCase{5, "Alarm clear method:Add As Temp", 9},
                      StampCase{6, "Alarm clear method:Re-detect switch to mold detection", 9},
                      StampCase{7, "Alarm clear method:Re-detected", 8},
                      StampCase{8, "OK Image Re-detect", 10}, StampCase{3, "", 3},
                      StampCase{9, "", 9}));

// One state is changed step by step, so each expectation also depends on the fields set before it.
TEST_F(English, StatusLinesAndCounters) {
    CameraViewState s;
    s.camera = 1;
    s.detection = 1;
    s.displayState = kDisplayCounting;
    // The camera field is zero-based: camera 1 is shown as "Cam 2".
    EXPECT_EQ(statusLine(s).text, QStringLiteral("Cam 2 Mold detecting"));
    s.runState = kRunStopped;
    s.temperatureAlarm = true;
    EXPECT_EQ(statusLine(s).colour, QColor(Qt::red));
    s.skipActive = true;
    s.skipCounter = 3;
    // With skipActive set, the skip text replaces the status text that the stop and temperature
    // alarm produced above.
    EXPECT_EQ(statusLine(s).text, QStringLiteral("Cam 2 skip 3 times"));
    s.ngCount = 4;
    s.totalCount = 120;
    s.fps = 15;
    EXPECT_EQ(counterLine(s), QStringLiteral("NG 4 / Total 120      FPS 15"));
    s.mode = 4;
    // Detection index 2 is labelled "3rd", one past the index.
    EXPECT_EQ(detectionLabel(s.mode, 2), QStringLiteral("3rd"));
    s.delayRunning = true;
    s.remainingDelay = 1.5;
    // The remaining delay is printed with two decimals. At 0.02 the countdown text is empty.
    EXPECT_EQ(countdownText(s), QStringLiteral("1.50"));
    s.remainingDelay = 0.02;
    EXPECT_EQ(countdownText(s), QString());
    s.cavityFlags[0] = 2;
    s.cavityFlags[2] = 2;
    s.cavityNames = QStringList{QStringLiteral("A1")};
    // Cavities with flag 2 are labelled. Index 0 takes its stored name "A1". Index 2 has no name
    // in the one-entry list and falls back to its number, "3#".
    EXPECT_EQ(cavityLabels(s), (QStringList{QStringLiteral("A1#"), QStringLiteral("3#")}));
}

// A view of 400 x 300 display pixels over a 400 x 300 gray frame with one failed region
// whose alarm pixels fill its lower part.
class ViewFixture : public English {
protected:
    // The widget, the display space and the frame are all 400 x 300, so a widget pixel reads the
    // same image pixel. The alarm block starts at offset (10, 20) inside the region at (100, 150),
    // which covers image x 110..149 and y 170..209. Point (130, 190) lies in it.
    void SetUp() override {
        English::SetUp();
        view = std::make_unique<CammerWidget>(0);
        view->setDisplaySpace(QSize(400, 300));
        view->resize(400, 300);
        CameraViewState& s = view->state();
        s.frame = cv::Mat(300, 400, CV_8UC1, cv::Scalar(128));
        // cv::Mat assignment shares the pixel buffer, so the aligned image is the same gray frame.
        s.alignedImage = s.frame;
        RegionView r = region(FuncDefect, 3, 45, 100, 250);
        r.rect = QRectF(100, 150, 80, 80);
        r.imageRect = QRect(100, 150, 80, 80);
        r.ok = false;
        r.alarmPixels = cv::Mat(80, 80, CV_8UC1, cv::Scalar(0));
        r.alarmPixels(cv::Rect(10, 20, 40, 40)).setTo(255);
        // The alarm rect is the alarm pixel block moved by the region's origin: 100 + 10 = 110 and
        // 150 + 20 = 170.
        r.alarmRects = {QRect(110, 170, 40, 40)};
        s.regions = {r};
        s.cameraOk = false;
        s.alarmState = kAlarmStopped;
        s.editorSource = kSourceLive;
    }
    // Re-renders the whole widget on every call, so the result reflects the state after the last
    // tick without running an event loop.
    QRgb pixelAt(int x, int y) { return view->grab().toImage().pixel(x, y); }

    std::unique_ptr<CammerWidget> view;
};

// Each TimerShowAlarm call flips the phase. Phase 1 paints the alarm pixels red and phase 0 shows
// the plain frame. Once the camera passes, the next tick ends in phase 0 and stops blinking.
TEST_F(ViewFixture, AlarmPixelsBlinkUntilTheCameraPasses) {
    view->startAlarmBlink();
    ASSERT_TRUE(view->blinking());
    const QRgb gray = pixelAt(130, 190);
    // Equal red and green means no colour overlay is drawn before the first tick.
    EXPECT_EQ(qRed(gray), qGreen(gray));
    view->TimerShowAlarm();
    EXPECT_EQ(view->blinkPhase(), 1);
    EXPECT_EQ(pixelAt(130, 190), qRgb(255, 0, 0));
    view->TimerShowAlarm();
    EXPECT_EQ(view->blinkPhase(), 0);
    EXPECT_EQ(pixelAt(130, 190), gray);
    view->TimerShowAlarm();
    EXPECT_EQ(view->blinkPhase(), 1);
    // "Don't Detect" made the camera pass: the blinking stops dark
    view->state().cameraOk = true;
    view->TimerShowAlarm();
    EXPECT_EQ(view->blinkPhase(), 0);
    EXPECT_FALSE(view->blinking());
    EXPECT_EQ(pixelAt(130, 190), gray);
}

// Point (140, 150) lies on the region's top edge (y = 150, x in 100..180). With no alarm, no
// editor and a passing camera, the edge is drawn in dark blue only while realtimeRoi is set.
TEST_F(ViewFixture, IdleLiveViewShowsRegionsOnlyWithRealtimeRegions) {
    CameraViewState& s = view->state();
    s.alarmState = kAlarmNone;
    s.editorSource = kSourceClosed;
    s.cameraOk = true;
    s.realtimeRoi = false;
    const QRgb edge = pixelAt(140, 150);  // on the region's top edge
    EXPECT_EQ(qRed(edge), qBlue(edge));   // plain gray image
    s.realtimeRoi = true;
    EXPECT_EQ(pixelAt(140, 150), QColor(Qt::darkBlue).rgb());
}

// Counts strongly red pixels (red above 200, green below 80) inside area, with right and bottom
// inclusive as QRect defines them.
int redPixels(const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) < 80 ? 1 : 0;
        }
    return n;
}

// The view was built for camera 0, so saving detection 1 reaches the sink as camera 0, detect 1,
// kind 0. "NG" is drawn in red near the top left, while the band where the release text goes stays
// free of red.
TEST_F(ViewFixture, ResultImageIsAnnotatedAndStampedOnRelease) {
    int handed = 0;
    view->setResultSink([&](int camera, int detect, int kind, const QImage& img) {
        EXPECT_EQ(camera, 0);
        EXPECT_EQ(detect, 1);
        EXPECT_EQ(kind, 0);
        EXPECT_FALSE(img.isNull());
        ++handed;
    });
    view->SaveFailImage(1, 0);
    const QImage saved = view->resultImage(1, 0);
    ASSERT_EQ(saved.size(), QSize(400, 300));
    EXPECT_GT(redPixels(saved, QRect(5, 45, 40, 30)), 20);  // "NG"
    EXPECT_EQ(redPixels(saved, QRect(60, 45, 200, 30)), 0);
    {
        QMutexLocker lock(&gSaveLock);
        // The index is one-based: the single failed region gives 1, and 0 means no region failed.
        EXPECT_EQ(view->state().firstFailedRegion[1], 1);
    }
    view->state().releaseCode[1] = 7;
    // Code 7 maps to 8 as in the stamp table. UpdateFailImage stores 8, draws its text into the
    // band and hands the image to the sink a second time.
    EXPECT_EQ(view->UpdateFailImage(1, 0), 8);
    EXPECT_EQ(view->state().releaseCode[1], 8);
    const QImage stamped = view->resultImage(1, 0);
    EXPECT_GT(redPixels(stamped, QRect(60, 45, 200, 30)), 50);  // the release text
    EXPECT_EQ(handed, 2);

    // a code without a text leaves image and code alone
    view->state().releaseCode[1] = 3;
    // Code 3 has no stamp text, so the code is returned unchanged, the image stays equal and the
    // sink is not called.
    EXPECT_EQ(view->UpdateFailImage(1, 0), 3);
    EXPECT_EQ(view->resultImage(1, 0), stamped);
    EXPECT_EQ(handed, 2);
}

// The corners are given in reverse (x1 = 90 > x2 = 10), and the rect comes out as (10, 20, 80,
// 20). The outputs array is read by region index, so region 1 gets output 3. Regions start as
// passed.
TEST(CameraViewState, RegionsFromAStoredDetection) {
    DetectionRois d;
    d.count = 2;
    d.rois[0].x1 = 90;
    d.rois[0].y1 = 40;
    d.rois[0].x2 = 10;
    d.rois[0].y2 = 20;
    d.rois[1].function = FuncSpot;
    d.rois[1].shape = ShapePolygon;
    d.rois[1].points = {cv::Point(1, 2), cv::Point(30, 2), cv::Point(15, 40)};
    std::array<int, kMaxRois> outputs{};
    outputs[1] = 3;
    CameraViewState s;
    s.setRegionsFrom(d, outputs);
    ASSERT_EQ(s.regions.size(), 2);
    EXPECT_EQ(s.regions[0].rect, QRectF(10, 20, 80, 20));
    EXPECT_EQ(s.regions[1].function, int{FuncSpot});
    EXPECT_EQ(s.regions[1].polygon.size(), 3);
    EXPECT_EQ(s.regions[1].outputNo, 3);
    EXPECT_TRUE(s.regions[1].ok);
}

// A single-channel black image with one region that is not failed. The result is RGB32, reports no
// failed region (0), and has many bright green pixels in the title band.
TEST_F(English, OkResultImageTitleAndNoFailedRegion) {
    const cv::Mat aligned(240, 320, CV_8UC1, cv::Scalar(0));
    RegionView r = region(FuncDefect, 3, 45, 100, 0);
    r.rect = QRectF(20, 120, 40, 40);
    r.imageRect = QRect(20, 120, 40, 40);
    const ResultImage out =
        annotateResultImage(aligned, {r}, true, true, LabelSettings{}, QSizeF(1, 1), false);
    ASSERT_EQ(out.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.firstFailedRegion, 0);
    int green = 0;
    for (int y = 50; y < 105; ++y)
        for (int x = 5; x < 200; ++x)
            green += qGreen(out.image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(green, 100);  // "OK" and the safety-door title
}

}  // namespace
