// The touch state of a camera view in the region editor: drawing, selecting,
// moving and resizing, copies and the panel's buttons, on an 800 x 600 view.
#include "regiondrawing.h"
#include <opencv2/imgproc.hpp>
#include "cammerwidget.h"
#include "inspect/region_shape.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"
#include "systemparams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// View size in pixels. The fixture sets a 1600 x 1200 image behind it, so every image coordinate
// is twice the view coordinate.
constexpr int kViewW = 800, kViewH = 600;

// Sets an 800 x 600 view over a 1600 x 1200 image and restores the geometry after.
class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view geometry is process-wide global state, so it is saved here and put back in
        // TearDown.
        m_saved = {gImageW, gImageH, gShowW, gShowH};
        SetViewGeometry(1600, 1200, kViewW, kViewH);
        params.minimum_size = 7;
        params.minimum_area = 70;
    }
    void TearDown() override {
        // Geometry is only restored when the saved image and view widths are positive.
        if (m_saved[0] > 0 && m_saved[2] > 0)
            SetViewGeometry(m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
    }

    // Built fresh on each call. What the drawing does through it lands in the fixture's det and
    // outputNo, where the tests read it.
    RegionDrawing::Target target(bool first = true) { return {det, outputNo, first, params}; }

    // A tap without movement in drawing mode 0 (select) or polygon mode.
    RegionDrawing::Outcome tap(int x, int y, int mode = 0, bool gesture = false) {
        // Press and release outcomes are merged: changed and endDrawing if either reports them,
        // and the press warning unless it is zero, then the release one.
        RegionDrawing::Outcome o = dr.press(target(), {double(x), double(y)}, mode, gesture);
        const RegionDrawing::Outcome r = dr.release(target(), mode, gesture);
        o.changed = o.changed || r.changed;
        o.endDrawing = o.endDrawing || r.endDrawing;
        o.warning = o.warning ? o.warning : r.warning;
        return o;
    }
    RegionDrawing::Outcome drag(std::vector<cv::Point> path, int mode = 0, bool gesture = false) {
        // A path of one point is just a press and a release. Move outcomes add only changed, and
        // endDrawing and warning come from the release alone.
        RegionDrawing::Outcome o = dr.press(target(), path.front(), mode, gesture);
        for (std::size_t i = 1; i < path.size(); ++i) {
            const RegionDrawing::Outcome m = dr.move(target(), path[i], mode, gesture);
            o.changed = o.changed || m.changed;
        }
        const RegionDrawing::Outcome r = dr.release(target(), mode, gesture);
        o.changed = o.changed || r.changed;
        o.endDrawing = r.endDrawing;
        o.warning = r.warning;
        return o;
    }
    RoiEntry& addRect(int x1, int y1, int x2, int y2) {
        // Appends at det.count and increases it. rebuild() derives the mask and image rectangle
        // that later checks read.
        RoiEntry& e = det.rois[std::size_t(det.count++)];
        e = RoiEntry{};
        e.shape = ShapeRect;
        e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
        e.rebuild();
        return e;
    }
    RoiEntry& addCircle(int cx, int cy, int outer, int inner) {
        RoiEntry& e = det.rois[std::size_t(det.count++)];
        e = RoiEntry{};
        e.shape = ShapeCircle;
        e.cx = cx, e.cy = cy, e.outerRadius = outer, e.innerRadius = inner;
        e.rebuild();
        return e;
    }
    RoiEntry& addPolygon(std::vector<cv::Point> pts) {
        RoiEntry& e = det.rois[std::size_t(det.count++)];
        e = RoiEntry{};
        e.shape = ShapePolygon;
        e.points = std::move(pts);
        e.rebuild();
        return e;
    }

    SystemParams params;
    DetectionRois det;
    // The output number of each region, indexed like det.rois.
    std::array<int, kMaxRois> outputNo{};
    RegionDrawing dr;

private:
    std::array<int, 4> m_saved{};
};

// --- drawing -----------------------------------------------------------------------------

struct DrawCase {
    const char* name;
    int mode;
    bool gesture;
    std::vector<cv::Point> path;  // press, moves, release
    int regions;                  // regions afterwards
    int shape;
    // The corners are stored as x, y, right, bottom in the Rect's x, y, width and height fields.
    cv::Rect bounds;  // rectangle corners, circle box, polygon bounds (x, y, right, bottom)
};

TEST_F(DrawingTest, TouchSequencesMakeRegions) {
    // The rows bracket each threshold: a rectangle 9 wide or 9 high makes nothing and 11 wide
    // makes a region. An up-left drag or a bare press makes nothing. A drag past the view is cut
    // at 800 x 600. A 60 x 40 circle box gives radius 20 centred in the box, so its bounds run
    // from 110 to 150. In gesture mode, 5 points make nothing and 6 make a polygon.
    const std::vector<DrawCase> cases = {
        {"rectangle 9 wide", 1, false, {{100, 100}, {109, 150}}, 0, 0, {}},
        {"rectangle 11 wide",
         1,
         false,
         {{100, 100}, {111, 150}},
         1,
         ShapeRect,
         {100, 100, 111, 150}},
        {"rectangle 9 high", 1, false, {{100, 100}, {150, 109}}, 0, 0, {}},
        {"rectangle dragged up-left", 1, false, {{200, 200}, {150, 150}}, 0, 0, {}},
        {"press without move", 1, false, {{200, 200}}, 0, 0, {}},
        {"rectangle past the view",
         1,
         false,
         {{700, 500}, {900, 700}},
         1,
         ShapeRect,
         {700, 500, 800, 600}},
        {"circle in its box",
         4,
         false,
         {{100, 100}, {160, 140}},
         1,
         ShapeCircle,
         {110, 100, 150, 140}},
        {"circle 9 wide", 4, false, {{100, 100}, {109, 140}}, 0, 0, {}},
        {"gesture of 5 points",
         2,
         true,
         {{10, 10}, {20, 10}, {30, 20}, {30, 30}, {20, 40}},
         0,
         0,
         {}},
        {"gesture of 6 points",
         2,
         true,
         {{10, 10}, {20, 10}, {30, 20}, {30, 30}, {20, 40}, {10, 30}},
         1,
         ShapePolygon,
         {10, 10, 30, 40}},
        {"gesture leaving the view",
         2,
         true,
         {{790, 10}, {795, 10}, {900, 20}, {900, 50}, {795, 60}, {790, 50}},
         1,
         ShapePolygon,
         {790, 10, 800, 60}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        det = DetectionRois{};
        // The drawing state and regions are reset per case so each case starts from nothing.
        dr = RegionDrawing{};
        const RegionDrawing::Outcome o = drag(c.path, c.mode, c.gesture);
        // Drawing ends even when the shape is rejected.
        EXPECT_TRUE(o.endDrawing);
        ASSERT_EQ(det.count, c.regions);
        // A new region is selected at its index, and with no region the selection is -1.
        EXPECT_EQ(dr.selected(), c.regions - 1);
        if (c.regions == 0)
            continue;
        const RoiEntry& e = det.rois[0];
        EXPECT_EQ(e.shape, c.shape);
        cv::Rect b;
        // Each shape's bounds are turned into a Rect so one check covers all shapes. Example for
        // the 6-point gesture: boundingRect gives {10, 10, 21, 31}, and subtracting 1 from the
        // size gives {10, 10, 20, 30}, which equals Rect(Point(10, 10), Point(30, 40)).
        if (e.shape == ShapeRect)
            b = {cv::Point(e.x1, e.y1), cv::Point(e.x2, e.y2)};
        else if (e.shape == ShapeCircle)
            b = {e.cx - e.outerRadius, e.cy - e.outerRadius, 2 * e.outerRadius, 2 * e.outerRadius};
        else
            b = cv::boundingRect(e.points) - cv::Size(1, 1);
        EXPECT_EQ(b, cv::Rect(cv::Point(c.bounds.x, c.bounds.y),
                              cv::Point(c.bounds.width, c.bounds.height)));
        // the image rectangle follows the geometry (image = 2 x view)
        EXPECT_EQ(e.imageRect.x, 2 * b.x);
        EXPECT_FALSE(e.roiMask.empty());
    }
}

struct TapCase {
    const char* name;
    std::vector<cv::Point> taps;
    int regions;
    int vertices;  // of the region, or still drawn when none was made
};

TEST_F(DrawingTest, PolygonTapsCloseNearTheFirstPoint) {
    // In tap mode a tap within 9 pixels of the first point in both x and y closes the polygon
    // without becoming a vertex, so 3 taps plus the close give 3 vertices. Ten pixels away in x,
    // or 20 in y, adds a fourth point. With only two points the near tap neither closes nor is
    // added.
    const std::vector<TapCase> cases = {
        {"closed at 9 pixels", {{100, 100}, {200, 100}, {200, 200}, {109, 109}}, 1, 3},
        {"10 pixels away adds a point", {{100, 100}, {200, 100}, {200, 200}, {110, 100}}, 0, 4},
        {"near in x, far in y adds", {{100, 100}, {200, 100}, {200, 200}, {100, 120}}, 0, 4},
        {"two points do not close", {{100, 100}, {200, 100}, {105, 105}}, 0, 2},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        det = DetectionRois{};
        dr = RegionDrawing{};
        for (const cv::Point& p : c.taps)
            tap(p.x, p.y, 2);
        ASSERT_EQ(det.count, c.regions);
        if (c.regions)
            EXPECT_EQ(int(det.rois[0].points.size()), c.vertices);
        else
            EXPECT_EQ(int(dr.points().size()), c.vertices);
    }
}

TEST_F(DrawingTest, TheTapAfterThePointLimitWarnsAndKeepsTheLimit) {
    // every tap after the first stays more than 9 pixels below it
    for (int i = 0; i < RegionDrawing::kMaxPoints; ++i)
        ASSERT_EQ(tap(50 + i % 700, i == 0 ? 20 : 40 + (i / 700) * 20, 2).warning, 0);
    ASSERT_EQ(int(dr.points().size()), RegionDrawing::kMaxPoints);
    EXPECT_EQ(tap(400, 400, 2).warning, RegionDrawing::kMsgPointLimit);
    EXPECT_EQ(int(dr.points().size()), RegionDrawing::kMaxPoints);
    // A polygon at the limit still closes, with all its points.
    EXPECT_TRUE(dr.closePolygon(target()).changed);
    EXPECT_EQ(int(det.rois[0].points.size()), RegionDrawing::kMaxPoints);
}

TEST_F(DrawingTest, NoRegionBeyondFifty) {
    // Filling every slot first makes each later way of adding a region hit the limit.
    for (int k = 0; k < kMaxRois; ++k)
        addRect(10, 10, 30, 30);
    struct Case {
        const char* name;
        std::function<RegionDrawing::Outcome()> act;
    };
    const std::vector<Case> cases = {
        {"rectangle",
         [&] {
             return drag({{100, 100}, {200, 200}}, 1);
         }},
        {"circle",
         [&] {
             return drag({{100, 100}, {200, 200}}, 4);
         }},
        {"gesture",
         [&] {
             return drag({{100, 100}, {110, 100}, {120, 110}, {120, 120}, {110, 130}, {100, 120}},
                         2, true);
         }},
        {"copy",
         [&] {
             return dr.copyTo(target(), {300, 300});
         }},
        {"tapped polygon",
         [&] {
             dr.cancelDrawing();  // the editor does so when the drawing mode changes
             tap(300, 300, 2), tap(400, 300, 2), tap(400, 400, 2);
             return dr.closePolygon(target());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.act().warning, RegionDrawing::kMsgRegionLimit);
        EXPECT_EQ(det.count, kMaxRois);
    }
    // the polygon is still being drawn: the operator may delete a region and close it
    EXPECT_EQ(dr.points().size(), 3u);
}

TEST_F(DrawingTest, NewRegionsTakeTheFunctionsStartingValues) {
    // With white-number detection on, a new region takes that function. A rectangle's area packs 1
    // into its low half and 0 into its high half, and a tapped polygon packs 1 and 2.
    params.enable_white_number = 1;
    drag({{100, 100}, {200, 200}}, 1);
    EXPECT_EQ(det.rois[0].function, FuncWhiteNumber);
    EXPECT_EQ(low16(det.rois[0].area), 1);
    EXPECT_EQ(high16(det.rois[0].area), 0);
    det = DetectionRois{};
    tap(100, 100, 2), tap(200, 100, 2), tap(200, 200, 2), tap(100, 100, 2);
    ASSERT_EQ(det.count, 1);
    EXPECT_EQ(det.rois[0].function, FuncWhiteNumber);
    EXPECT_EQ(low16(det.rois[0].area), 1);
    EXPECT_EQ(high16(det.rois[0].area), 2);
    // the next region takes the parameters of the one before it
    det.rois[0].sensitivity = 99;
    // A stale output number in the next slot shows that a new region starts with output 0, even
    // though its other parameters come from the previous region.
    outputNo[1] = 3;
    drag({{300, 300}, {400, 400}}, 4);
    EXPECT_EQ(det.rois[1].sensitivity, 99);
    EXPECT_EQ(outputNo[1], 0);
}

// --- handles ------------------------------------------------------------------------------

TEST_F(DrawingTest, PanelHandlesAreTheLibrarysCornersAndRadii) {
    // libraryHandle and panelHandle convert between the panel's handle numbers and the shape
    // library's Handles() order, and each pair must round-trip. On the circle at (400, 300) with
    // radii 50 and 20, the inner handle sits at x 380, the outer at x 450 and the centre at the
    // centre.
    addRect(100, 100, 200, 150);
    addCircle(400, 300, 50, 20);
    struct Case {
        int region, panel;
        cv::Point2d at;  // where the handle sits
    };
    const std::vector<Case> cases = {
        {0, 0, {100, 100}}, {0, 1, {200, 150}},                      // top-left, bottom-right
        {1, 0, {380, 300}}, {1, 1, {450, 300}}, {1, 2, {400, 300}},  // inner, outer, centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << "/" << c.panel);
        const RoiEntry& e = det.rois[std::size_t(c.region)];
        const int lib = libraryHandle(e.shape, c.panel);
        ASSERT_GE(lib, 0);
        EXPECT_EQ(panelHandle(e.shape, lib), c.panel);
        std::unique_ptr<RegionShape> s;
        if (e.shape == ShapeRect)
            s = std::make_unique<ClustomRect>(e.x1, e.y1, e.x2 - e.x1, e.y2 - e.y1);
        else
            s = std::make_unique<Circle>(e.cx, e.cy, e.outerRadius, e.innerRadius);
        EXPECT_EQ(s->Handles()[std::size_t(lib)], c.at);
        // a touch on the handle selects it for the handle button
        dr.select(c.region);
        dr.press(target(), c.at, 0, false);
        EXPECT_EQ(dr.dragState(), RegionDrawing::kResizing);
        EXPECT_EQ(dr.handle(), c.panel);
        dr.release(target(), 0, false);
    }
    EXPECT_EQ(panelHandle(ShapeRect, 2), -1);  // the top-right corner has no button state
}

TEST_F(DrawingTest, DraggingAHandleResizesOnlyThatPart) {
    addRect(100, 100, 200, 150);
    addCircle(400, 300, 50, 20);
    dr.select(0);
    // Dragging the bottom-right corner from (200, 150) to (260, 190) moves only that corner.
    EXPECT_TRUE(drag({{200, 150}, {260, 190}}).changed);
    EXPECT_EQ(cv::Vec4i(det.rois[0].x1, det.rois[0].y1, det.rois[0].x2, det.rois[0].y2),
              cv::Vec4i(100, 100, 260, 190));
    dr.select(1);
    // The outer radius follows the drag's distance from the centre, so x 480 gives 480 - 400 = 80.
    // The inner radius stays 20 and the outer handle stays chosen.
    drag({{450, 300}, {480, 300}});  // outer radius
    EXPECT_EQ(det.rois[1].outerRadius, 80);
    EXPECT_EQ(det.rois[1].innerRadius, 20);
    EXPECT_EQ(dr.handle(), 1);
    drag({{380, 300}, {300, 300}});  // inner radius past the outer one
    // The inner radius is held at or below the outer one, and the outer one does not move.
    EXPECT_LE(det.rois[1].innerRadius, det.rois[1].outerRadius);
    EXPECT_EQ(det.rois[1].outerRadius, 80);
}

TEST_F(DrawingTest, ButtonsNudgeTheHandle) {
    addCircle(400, 300, 50, 20);
    dr.select(0);
    // nextHandle cycles through the selected shape's handles. On a circle, button 0 adds 10 to a
    // radius but moves the centre up by 1, and after the centre it wraps back to the inner radius.
    dr.nextHandle(target());             // outer radius
    EXPECT_TRUE(dr.nudge(target(), 0));  // +10
    EXPECT_EQ(
        cv::Vec4i(det.rois[0].cx, det.rois[0].cy, det.rois[0].outerRadius, det.rois[0].innerRadius),
        cv::Vec4i(400, 300, 60, 20));
    dr.nextHandle(target());             // centre
    EXPECT_TRUE(dr.nudge(target(), 0));  // same button: up by one
    EXPECT_EQ(
        cv::Vec4i(det.rois[0].cx, det.rois[0].cy, det.rois[0].outerRadius, det.rois[0].innerRadius),
        cv::Vec4i(400, 299, 60, 20));
    dr.nextHandle(target());
    EXPECT_EQ(dr.handle(), 0);  // wraps to the inner radius
    addRect(100, 100, 200, 150);
    dr.select(1);
    dr.nextHandle(target());  // bottom-right
    // On the bottom-right handle, button 3 adds 1 to x2 and leaves x1 alone.
    dr.nudge(target(), 3);    // x + 1
    EXPECT_EQ(det.rois[1].x2, 201);
    EXPECT_EQ(det.rois[1].x1, 100);
}

// The packed row of a circle must read back as drawn, whatever the buttons did.
TEST_F(DrawingTest, CircleRadiiStayOrderedThroughTheStore) {
    // The buttons clamp each radius: the outer one stops at kMaxRadius, the inner one at the outer
    // one, the outer one at the inner one from below, and the inner one at 0. Traced on the second
    // circle: inner 25 plus 30 is held at 30, and outer 30 minus 10 stays 30.
    addCircle(400, 300, RegionDrawing::kMaxRadius - 5, 0);
    addCircle(100, 100, 30, 25);
    dr.select(0);
    dr.nextHandle(target());  // outer
    dr.nudge(target(), 0);    // +10 past the largest radius
    EXPECT_EQ(det.rois[0].outerRadius, RegionDrawing::kMaxRadius);
    dr.select(1);  // inner
    for (int i = 0; i < 3; ++i)
        dr.nudge(target(), 0);  // inner +10 three times
    EXPECT_EQ(det.rois[1].innerRadius, 30);
    dr.nextHandle(target());  // outer -10 below the inner one
    dr.nudge(target(), 3);
    EXPECT_EQ(det.rois[1].outerRadius, 30);
    dr.select(0);
    dr.nudge(target(), 3);  // inner -10 below zero
    EXPECT_EQ(det.rois[0].innerRadius, 0);

    QTemporaryDir dir;
    const QString conn = QStringLiteral("drawing_radii");
    {
        // The scope ends the QSqlDatabase handle before removeDatabase, which Qt expects for a
        // connection name no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("create table cammer0 (name text, value text)"));
        CameraRoiSet set;
        set.detections[0] = det;
        ASSERT_TRUE(saveRois(set, db));
        CameraRoiSet back;
        loadRois(back, db, [](const QString&) {});
        ASSERT_EQ(back.detections[0].count, 2);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(back.detections[0].rois[std::size_t(k)].outerRadius,
                      det.rois[std::size_t(k)].outerRadius);
            EXPECT_EQ(back.detections[0].rois[std::size_t(k)].innerRadius,
                      det.rois[std::size_t(k)].innerRadius);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
}

// --- selecting and moving -----------------------------------------------------------------

TEST_F(DrawingTest, SelectingNeverChangesTheRegion) {
    addRect(100, 100, 200, 150);
    // Taps on the selected region and on its corner, and a 2-pixel drag below the movement
    // threshold, select without changing anything, as sameAs confirms.
    const RoiEntry before = det.rois[0];
    for (cv::Point p : {cv::Point(150, 120), cv::Point(150, 120), cv::Point(100, 100)}) {
        EXPECT_FALSE(tap(p.x, p.y).changed);
        EXPECT_EQ(dr.selected(), 0);
    }
    EXPECT_FALSE(drag({{150, 120}, {152, 122}}).changed);  // below the movement threshold
    EXPECT_TRUE(det.rois[0].sameAs(before));
    // A tap on empty space clears the selection, while lastSelected keeps the region for later
    // copies.
    tap(500, 500);
    EXPECT_EQ(dr.selected(), -1);
    EXPECT_EQ(dr.lastSelected(), 0);
}

TEST_F(DrawingTest, RegionSwitchAlternatesBetweenOverlappingRegions) {
    // The point (180, 180) is inside both the rectangle and the circle of radius 60 around (200,
    // 200). nextRegion alternates between the regions under the last touch, and returns false when
    // only one region is there.
    addRect(100, 100, 200, 200);
    addCircle(200, 200, 60, 0);
    addRect(600, 400, 700, 500);
    tap(180, 180);
    EXPECT_EQ(dr.selected(), 0);
    tap(180, 180);  // a touch inside the selected region keeps it (to move it)
    EXPECT_EQ(dr.selected(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        dr.nextRegion(target());
        seen.push_back(dr.selected());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
    tap(650, 450);
    EXPECT_EQ(dr.selected(), 2);
    EXPECT_FALSE(dr.nextRegion(target()));  // nothing else there
    EXPECT_EQ(dr.selected(), 2);
}

struct MoveCase {
    const char* name;
    std::function<void(DrawingTest&)> make;
    std::vector<cv::Point> path;
    cv::Rect expected;  // bounds afterwards (x, y, right, bottom)
};

// Like the drawing case bounds, with right and bottom inclusive, so a polygon's bounding box loses
// one pixel.
cv::Rect boundsOf(const RoiEntry& e) {
    if (e.shape == ShapeRect)
        return {e.x1, e.y1, e.x2, e.y2};
    if (e.shape == ShapeCircle)
        return {e.cx - e.outerRadius, e.cy - e.outerRadius, e.cx + e.outerRadius,
                e.cy + e.outerRadius};
    const cv::Rect b = cv::boundingRect(e.points);
    return {b.x, b.y, b.x + b.width - 1, b.y + b.height - 1};
}

TEST_F(DrawingTest, DraggedRegionsStayInsideTheViewWithTheirSize) {
    // Each drag keeps the shape's size and stops at the view edge. Example: the 80 x 50 rectangle
    // moves +180 x and -70 y along its path, so its right edge stops at 800 and its top lands at
    // 30, giving 720 to 800 and 30 to 80. The second polygon drag starts at (770, 580), which is
    // inside the polygon after the first drag.
    addRect(700, 100, 780, 150);
    addCircle(100, 500, 50, 10);
    addPolygon({{300, 300}, {350, 310}, {320, 380}});
    struct Case {
        int region;
        std::vector<cv::Point> path;
        cv::Rect expected;
    };
    const std::vector<Case> cases = {
        {0, {{720, 120}, {760, 100}, {900, 50}}, {720, 30, 800, 80}},
        {1, {{70, 500}, {20, 560}}, {0, 500, 100, 600}},
        {2, {{320, 320}, {340, 320}, {900, 900}}, {750, 520, 800, 600}},
        {2, {{770, 580}, {-100, -100}}, {0, 0, 50, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        dr.select(c.region);
        EXPECT_TRUE(drag(c.path).changed);
        EXPECT_EQ(boundsOf(det.rois[std::size_t(c.region)]), c.expected);
        EXPECT_EQ(dr.selected(), c.region);
    }
    // the mask follows
    EXPECT_EQ(det.rois[2].imageRect.tl(), cv::Point(0, 0));
}

TEST_F(DrawingTest, MoveButtonsAtTheEdge) {
    // Moving by button stops at the edges: a rectangle at x 0 cannot go left, and a polygon keeps
    // 3 pixels from the edge.
    addRect(0, 100, 50, 150);
    addPolygon({{3, 300}, {50, 300}, {30, 350}});
    addRect(400, 400, 450, 450);
    dr.select(0);
    EXPECT_FALSE(dr.moveBy(target(), -1, 0));  // already at the left edge
    EXPECT_TRUE(dr.moveBy(target(), 1, 0));
    EXPECT_EQ(det.rois[0].x1, 1);
    dr.select(1);
    EXPECT_FALSE(dr.moveBy(target(), -1, 0));  // a polygon keeps 3 pixels to the edge
    EXPECT_EQ(det.rois[1].points[0].x, 3);
    // "All Move": every region or none
    dr.select(2);
    // Two steps of nextMoveMode reach mode 2, where one blocked region stops the whole move. Once
    // nothing is blocked every region moves, and the image rectangle follows: view x 401 becomes
    // image x 802.
    dr.nextMoveMode();
    dr.nextMoveMode();
    ASSERT_EQ(dr.moveMode(), 2);
    EXPECT_FALSE(dr.moveBy(target(), -1, 0));
    EXPECT_EQ(cv::Vec3i(det.rois[0].x1, det.rois[1].points[0].x, det.rois[2].x1),
              cv::Vec3i(1, 3, 400));
    EXPECT_TRUE(dr.moveBy(target(), 1, 0));
    EXPECT_EQ(cv::Vec3i(det.rois[0].x1, det.rois[1].points[0].x, det.rois[2].x1),
              cv::Vec3i(2, 4, 401));
    EXPECT_EQ(det.rois[2].imageRect.x, 802);
}

TEST_F(DrawingTest, CopiesLandOnTheTouch) {
    // A polygon copy puts its first point on the touch. A copy is appended, selected and takes the
    // source's output number.
    addPolygon({{100, 100}, {150, 100}, {120, 160}});
    addRect(300, 300, 340, 320);
    outputNo = {2, 3};
    dr.select(0);
    EXPECT_TRUE(dr.copyTo(target(), {500, 200}).changed);
    EXPECT_EQ(det.rois[2].points[0], cv::Point(500, 200));
    EXPECT_EQ(dr.selected(), 2);
    EXPECT_EQ(outputNo[2], 2);
    tap(10, 590);  // nothing there: deselects, region 2 is the last selected
    dr.select(1);
    // The 40 x 20 rectangle centred on (790, 590) would overhang the view, so it is pushed in to
    // 760..800 and 580..600.
    dr.copyTo(target(), {790, 590});  // centre at the corner: kept inside
    EXPECT_EQ(boundsOf(det.rois[3]), cv::Rect(760, 580, 800, 600));
    EXPECT_EQ(outputNo[3], 3);
}

// --- the panel -----------------------------------------------------------------------------

TEST_F(DrawingTest, PanelShowsTheSlidersOfTheFunction) {
    // Each row gives the three sliders' text ids and maxima for one function, with 0 for a hidden
    // slider. Turning detail display off hides sliders 0 and 2 for the defect function.
    struct Case {
        int function;
        bool detail;
        std::array<int, 3> labels;  // text ids, 0 hidden
        std::array<int, 3> maxima;
        bool paramSwitch;
    };
    const std::vector<Case> cases = {
        {FuncDefect, true, {1286, 1212, 1287}, {10, 255, 1000}, false},
        {FuncDefect, false, {0, 1212, 0}, {0, 255, 0}, false},
        {FuncSpot, true, {1213, 1215, 1216}, {255, 99999, 99999}, true},
        {FuncBlackArea, true, {0, 1214, 1287}, {0, 255, 50000}, false},
        {FuncWhiteArea, true, {0, 1213, 1287}, {0, 255, 50000}, false},
        {FuncSimilarity, true, {0, 1219, 0}, {0, 100, 0}, false},
        {FuncWhiteNumber, true, {1286, 1213, 1220}, {100, 255, 30000}, true},
        {FuncDistance, true, {1222, 1223, 1224}, {1, 255, 5000}, false},
    };
    addRect(100, 100, 200, 200);
    dr.select(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << (c.detail ? " detail" : ""));
        det.rois[0].function = c.function;
        params.enable_display_detail = c.detail;
        const PanelSpec s = panelSpec(dr, det, 0, 1, params);
        ASSERT_TRUE(s.shown);
        EXPECT_EQ(s.paramSwitch, c.paramSwitch);
        for (int i = 0; i < 3; ++i) {
            const PanelSlider& sl = s.sliders[std::size_t(i)];
            EXPECT_EQ(sl.shown ? sl.label : 0, c.labels[std::size_t(i)]) << i;
            EXPECT_EQ(sl.shown ? sl.maximum : 0, c.maxima[std::size_t(i)]) << i;
        }
    }
}

TEST_F(DrawingTest, PanelHalvesAndMoveModes) {
    // Slider 2 edits one 16-bit half of area: it first shows the low 3, and flipHalf switches it
    // to the high 9. setParameter then writes 12 into the high half only.
    addRect(100, 100, 200, 200).function = FuncWhiteNumber;
    det.rois[0].area = packLowHigh16(3, 9);
    params.enable_display_detail = 1;
    params.enable_stop_not_alarm = 1;
    dr.select(0);
    EXPECT_EQ(panelSpec(dr, det, 2, 0, params).sliders[2].value, 3);
    dr.flipHalf();
    EXPECT_EQ(panelSpec(dr, det, 2, 0, params).sliders[2].value, 9);
    EXPECT_TRUE(dr.setParameter(target(), 2, 12));
    EXPECT_EQ(det.rois[0].area, packLowHigh16(3, 12));
    // The output control appears only for detection 0.
    EXPECT_TRUE(panelSpec(dr, det, 2, 0, params).output);
    EXPECT_FALSE(panelSpec(dr, det, 2, 1, params).output);  // only detection 0
    // In move mode the sliders, the handle button, the nudge buttons and the output are hidden,
    // and the move-all text is shown. Deselecting hides the panel and resets the move mode to 0.
    dr.nextMoveMode();
    const PanelSpec moving = panelSpec(dr, det, 2, 0, params);
    EXPECT_FALSE(moving.sliders[1].shown || moving.handleButton || moving.nudge || moving.output);
    EXPECT_EQ(moving.moveAllText, 1202);  // "All Move"
    dr.deselect();
    EXPECT_FALSE(panelSpec(dr, det, 2, 0, params).shown);
    EXPECT_EQ(dr.moveMode(), 0);
}

// --- the view -----------------------------------------------------------------------------

// A rectangle drawn on a zoomed and panned view lands under the finger.
TEST_F(DrawingTest, DrawingOnAZoomedViewLandsWhereTouched) {
    CammerWidget view(0);
    view.resize(kViewW, kViewH);
    view.setDisplaySpace(QSize(kViewW, kViewH));
    // At zoom 2 and pan (-300, -200), widget point (400, 300) maps to ((400 + 300) / 2, (300 +
    // 200) / 2) = (350, 250), and (500, 400) maps to (400, 300).
    view.setViewTransform(2.0, QPointF(-300, -200));
    view.state().editorSource = kSourceTemplate;
    // The view's editor signals are connected to press, move and release of the rectangle mode, so
    // the widget's mouse events drive the drawing.
    QObject::connect(&view, &CammerWidget::editorPressed, [&](int, QPointF p) {
        dr.press(target(), {p.x(), p.y()}, 1, false);
    });
    QObject::connect(&view, &CammerWidget::editorMoved, [&](int, QPointF p) {
        dr.move(target(), {p.x(), p.y()}, 1, false);
    });
    QObject::connect(&view, &CammerWidget::editorReleased,
                     [&](int) { dr.release(target(), 1, false); });
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 300));
    // The move is sent as a QMouseEvent with the left button in its buttons state, so the view
    // treats it as a drag.
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(500, 400), QPointF(500, 400), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &moveEvent);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(500, 400));
    ASSERT_EQ(det.count, 1);
    // (widget - pan) / zoom
    EXPECT_EQ(cv::Vec4i(det.rois[0].x1, det.rois[0].y1, det.rois[0].x2, det.rois[0].y2),
              cv::Vec4i(350, 250, 400, 300));
    // The 50 x 50 view rectangle becomes 100 x 100 in the image at twice its corner.
    EXPECT_EQ(det.rois[0].imageRect, cv::Rect(700, 500, 100, 100));
}

}  // namespace
