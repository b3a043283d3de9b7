/*
 * Table-driven tests for the camera view helpers, run without any widget. cameraViewRects must
 * tile a 1280x800 panel exactly or give a single camera the whole panel; ViewZoom steps by a fixed
 * factor up to a cap, keeps the zoom point fixed on screen, and pans only while enlarged;
 * ViewToolState is driven by a small action string; decideViewPress is checked as a pure decision
 * table. Each parameterized suite keeps its expected values next to its inputs.
 */
#include "viewlayout.h"
#include "cameraviewstate.h"

#include <gtest/gtest.h>
#include <QDebug>
#include <cmath>
#include <ostream>

// Lets gtest print a QRect as its four numbers in failure messages instead of raw bytes.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

// When shown equals cameras every camera is tiled; a smaller value is the index of the one camera
// shown alone, which gets the whole panel while the others get empty rects.
struct LayoutCase {
    int cameras, shown;
    QVector<QRect> expected;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, TilesOnAPanel) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(cameraViewRects(QSize(1280, 800), c.cameras, c.shown), c.expected);
}

// Column widths round down and the step leaves a one-pixel gap: five cameras use 3 columns 426
// wide at steps of 427, so 854 + 426 ends at 1280; eight use 4 columns 320 wide at steps of 321,
// so the last is cut to 317 to end at 1280; each row is 800 / 2 = 400 high.
INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    ::testing::Values(
        LayoutCase{1, 1, {QRect(0, 0, 1280, 800)}},
        LayoutCase{2, 2, {QRect(0, 0, 640, 800), QRect(640, 0, 640, 800)}},
        LayoutCase{3, 3, {QRect(0, 0, 640, 400), QRect(640, 0, 640, 400), QRect(0, 400, 640, 400)}},
        LayoutCase{5,
                   5,
                   {QRect(0, 0, 426, 400), QRect(427, 0, 426, 400), QRect(854, 0, 426, 400),
                    QRect(0, 400, 426, 400), QRect(427, 400, 426, 400)}},
        LayoutCase{8,
                   8,
                   {QRect(0, 0, 320, 400), QRect(321, 0, 320, 400), QRect(642, 0, 320, 400),
                    QRect(963, 0, 317, 400), QRect(0, 400, 320, 400), QRect(321, 400, 320, 400),
                    QRect(642, 400, 320, 400), QRect(963, 400, 317, 400)}},
        // one camera of several alone on the screen
        LayoutCase{5, 2, {QRect(), QRect(), QRect(0, 0, 1280, 800), QRect(), QRect()}}));

// Each enlarge multiplies by 1.2, so five give 1.2^5 = 2.48832; twenty-five steps would pass 32,
// and the zoom stops there.
TEST(ViewZoom, EnlargeStepsAndCap) {
    ViewZoom z;
    for (int i = 0; i < 5; ++i)
        z.enlarge();
    EXPECT_NEAR(z.zoom(), 2.48832, 1e-9);
    for (int i = 0; i < 20; ++i)
        z.enlarge();
    EXPECT_DOUBLE_EQ(z.zoom(), 32.0);
}

// The offset is chosen so that offset + zoom * v stays at the touched point, i.e. the picture
// under the finger does not move while zooming.
TEST(ViewZoom, ZoomPointStaysOnScreen) {
    ViewZoom z;
    z.setPoint(QPoint(300, 200));
    const QPointF v(300, 200);  // view point under the finger at zoom 1.0
    z.enlarge();
    z.enlarge();
    EXPECT_NEAR((z.offset() + z.zoom() * v).x(), 300, 1e-9);
    EXPECT_NEAR((z.offset() + z.zoom() * v).y(), 200, 1e-9);
}

// 1.25 / 1.2 falls below the snap, so the zoom goes to exactly 1.0 and the pan is dropped; from
// 1.44 it goes to 1.2 with the zoom point kept: x = 100 - 90 / 1.44 * 1.2 = 25 and y = 50 - 30 /
// 1.44 * 1.2 = 25.
TEST(ViewZoom, ReduceBelowSnapGivesOneAndDropsThePan) {
    ViewZoom z;
    z.setPoint(QPoint(100, 50));
    z.set(1.25, QPointF(-30, -12));
    z.reduce();
    EXPECT_EQ(z.zoom(), 1.0);
    EXPECT_EQ(z.offset(), QPointF());

    z.set(1.44, QPointF(10, 20));
    z.reduce();
    EXPECT_DOUBLE_EQ(z.zoom(), 1.2);
    EXPECT_NEAR(z.offset().x(), 100 - (100 - 10) / 1.44 * 1.2, 1e-9);
    EXPECT_NEAR(z.offset().y(), 50 - (50 - 20) / 1.44 * 1.2, 1e-9);
}

// At zoom 1 a move does nothing; at zoom 2 each unit moves by 2, so (5, 5) becomes (7, 3);
// scale(0) returns to zoom 1 and drops the pan.
TEST(ViewZoom, PanOnlyWhenZoomed) {
    ViewZoom z;
    z.move(1, 0);
    EXPECT_EQ(z.offset(), QPointF());
    z.set(2.0, QPointF(5, 5));
    z.move(1, 0);
    z.move(0, -1);
    EXPECT_EQ(z.offset(), QPointF(7, 3));
    z.scale(0);
    EXPECT_EQ(z.zoom(), 1.0);
    EXPECT_EQ(z.offset(), QPointF());
}

struct ToolCase {
    bool imageAdjust;
    const char* actions;  // s0/s1/s2 show, e enlarge press, t timeout
    int state;
    int zoomPresses;  // enlarge presses that zoomed
};

class Tools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Tools, States) {
    const ToolCase& c = GetParam();
    ViewToolState t;
    t.setImageAdjust(c.imageAdjust);
    int zoomed = 0;
    for (const char* a = c.actions; *a; ++a) {
        // 's' also consumes the digit after it via ++a, so the loop's own ++a moves past that
        // digit.
        if (*a == 's')
            t.show(*++a - '0');
        else if (*a == 'e')
            zoomed += t.enlargePressed() ? 1 : 0;
        else if (*a == 't')
            t.timeout();
    }
    EXPECT_EQ(t.state(), c.state);
    EXPECT_EQ(zoomed, c.zoomPresses);
}

// With image adjust, showing camera 1 gives state 1, the first enlarge only opens the tools (state
// 2) and later presses zoom, so "s1eee" zooms twice; a timeout goes back to state 1. Without image
// adjust the state stays 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Tools,
    ::testing::Values(ToolCase{true, "s1", 1, 0}, ToolCase{true, "s1e", 2, 0},  // opens the tools
                      ToolCase{true, "s1eee", 2, 2}, ToolCase{true, "s1et", 1, 0},
                      ToolCase{false, "s2", 0, 0}, ToolCase{false, "s1et", 0, 0},
                      ToolCase{true, "s2s0", 0, 0}));

// Inputs are the alarm state, whether the bar is hidden, whether the views are tiled and the press
// source; the rest are the expected decisions.
struct PressCase {
    int alarmState;
    bool barHidden, tiled;
    int source;
    bool showBarOnly, select, follow, zoomPoint;
};

class Presses : public ::testing::TestWithParam<PressCase> {};

TEST_P(Presses, Decide) {
    const PressCase& c = GetParam();
    const ViewPress p = decideViewPress(c.alarmState, c.barHidden, c.tiled, c.source);
    // Every press restarts the bar timer, whatever else is decided.
    EXPECT_TRUE(p.restartBarTimer);
    EXPECT_EQ(p.showBarOnly, c.showBarOnly);
    EXPECT_EQ(p.selectCamera, c.select);
    EXPECT_EQ(p.followEditor, c.follow);
    EXPECT_EQ(p.setZoomPoint, c.zoomPoint);
}

// Outside an alarm a press on a hidden bar only shows the bar; in alarm state 2 a press from
// source 1 selects the camera and follows the editor even with the bar hidden.
INSTANTIATE_TEST_SUITE_P(
    Table, Presses,
    ::testing::Values(PressCase{0, true, true, -1, true, false, false, false},
                      PressCase{0, false, true, -1, false, true, false, false},
                      PressCase{0, false, false, -1, false, false, false, true},
                      PressCase{2, true, true, 1, false, true, true, false},  // alarm: no bar
                      PressCase{2, false, true, -1, false, true, false, false}));

}  // namespace
