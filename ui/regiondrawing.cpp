/*
 * Edits the regions of one detection by touch and by panel buttons, and describes the settings
 * panel for the selected region. press, move and release form one drag whose kind is held in
 * m_drag. A drag draws a rectangle, circle or polygon, moves the selected region, or resizes it
 * through a handle of the library shape that shapeOf builds from the stored region and storeShape
 * writes back. Every entry point receives a Target with the detection's regions, the system
 * parameters and the per-region output numbers, and works only on slots below the clamped count.
 * Selection, panel handle, parameter half and move mode live in the object and are kept in step as
 * regions are added or deleted.
 */
#include "regiondrawing.h"

#include "inspect/region_shape.h"
#include "inspect/vision_globals.h"
#include "systemparams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <utility>

namespace {

// Library handles: rectangle 0 top-left .. 4 bottom-right (8 around), circle 0 centre,
// 1 outer radius, 2 inner radius.
constexpr int kRectTopLeft = 0, kRectBottomRight = 4;
constexpr int kCircleCentre = 0, kCircleOuter = 1, kCircleInner = 2;

// Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int round(double v) {
    return int(std::lround(v));
}

cv::Point clampToView(cv::Point2d p) {
    // Each axis goes through CheckInRange before rounding, with the same axis arguments that nudge
    // uses (x with 1, y with 0).
    return {round(CheckInRange(p.x, 1)), round(CheckInRange(p.y, 0))};
}

std::unique_ptr<RegionShape> shapeOf(const RoiEntry& e) {
    switch (e.shape) {
        case ShapeRect:
            // Corners are ordered before building, so a region stored with x1 > x2 still gets a
            // positive size: x1=50 and x2=10 become x 10, width 40.
            return std::make_unique<ClustomRect>(std::min(e.x1, e.x2), std::min(e.y1, e.y2),
                                                 std::abs(e.x2 - e.x1), std::abs(e.y2 - e.y1));
        case ShapeCircle:
            return std::make_unique<Circle>(e.cx, e.cy, e.outerRadius, e.innerRadius);
        case ShapePolygon: {
            const std::vector<cv::Point2d> pts(e.points.begin(), e.points.end());
            return std::make_unique<RePolygon>(pts);
        }
        default:
            // An unknown shape gives null. hits then reports a miss and resizing does nothing.
            return nullptr;
    }
}

// Writes the geometry of a library shape back into the region.
void storeShape(const RegionShape& s, RoiEntry& e) {
    // Only the three shape classes are recognised; any other library shape leaves the region
    // untouched.
    if (auto* r = dynamic_cast<const ClustomRect*>(&s)) {
        const cv::Rect2d b = r->Rect();
        e.x1 = round(b.x);
        e.y1 = round(b.y);
        // The stored corners are the library box's origin and its far corner.
        e.x2 = round(b.x + b.width);
        e.y2 = round(b.y + b.height);
    } else if (auto* c = dynamic_cast<const Circle*>(&s)) {
        e.cx = round(c->Centre().x);
        e.cy = round(c->Centre().y);
        e.outerRadius = round(c->OuterRadius());
        e.innerRadius = round(c->InnerRadius());
        // Radii coming back from the library are kept in 0..kMaxRadius, with the inner radius not
        // above the outer one.
        clampRadii(e);
    } else if (auto* p = dynamic_cast<const RePolygon*>(&s)) {
        e.points.clear();
        for (const cv::Point2d& v : p->Points())
            e.points.emplace_back(round(v.x), round(v.y));
    }
}

}  // namespace

cv::Rect regionBounds(const RoiEntry& e) {
    switch (e.shape) {
        case ShapeRect:
            // Two corners in either order give the same box, with width max - min and no extra
            // pixel.
            return {cv::Point(std::min(e.x1, e.x2), std::min(e.y1, e.y2)),
                    cv::Point(std::max(e.x1, e.x2), std::max(e.y1, e.y2))};
        case ShapeCircle:
            // A square around the outer radius; the inner radius plays no part.
            return {e.cx - e.outerRadius, e.cy - e.outerRadius, 2 * e.outerRadius,
                    2 * e.outerRadius};
        case ShapePolygon:
            // boundingRect counts both end pixels, so points (10,10) and (20,30) give 11x21.
            // Subtracting one gives 10x20, which matches the rectangle case that also measures max
            // - min.
            return e.points.empty() ? cv::Rect() : cv::boundingRect(e.points) - cv::Size(1, 1);
        default:
            return {};
    }
}

namespace {

cv::Rect bounds(const RoiEntry& e) {
    return regionBounds(e);
}

// The part of (dx, dy) that keeps the region's box margin pixels inside the view;
// nothing when it is not inside already.
cv::Point allowedShift(const RoiEntry& e, int dx, int dy, int margin) {
    const cv::Rect b = bounds(e);
    auto axis = [margin](int d, int lo, int hi, int size) {
        // Per axis, the shift may range from margin - lo up to size - margin - hi. Example: view
        // width 640, box 600..630, margin 0 and dx 20 give maxD 10, so the step becomes 10. When
        // the box plus both margins is wider than the view, minD exceeds maxD and that axis does
        // not move.
        const int minD = margin - lo, maxD = size - margin - hi;
        return minD > maxD ? 0 : std::clamp(d, minD, maxD);
    };
    return {axis(dx, b.x, b.x + b.width, gShowW), axis(dy, b.y, b.y + b.height, gShowH)};
}

// Every geometry field is shifted whatever the shape. Callers rebuild the region afterwards; move
// leaves that to release.
void applyShift(RoiEntry& e, cv::Point d) {
    e.x1 += d.x;
    e.x2 += d.x;
    e.y1 += d.y;
    e.y2 += d.y;
    e.cx += d.x;
    e.cy += d.y;
    for (cv::Point& v : e.points)
        v += d;
}

int countOf(const DetectionRois& det) {
    // The count is clamped to 0..kMaxRois so slot indices stay inside the array.
    return std::clamp(det.count, 0, kMaxRois);
}

}  // namespace

int libraryHandle(int shape, int panel) {
    switch (shape) {
        case ShapeRect:
            // A rectangle has two panel handles, top-left and bottom-right, which map to library
            // corners 0 and 4.
            return panel == 0 ? kRectTopLeft : panel == 1 ? kRectBottomRight : -1;
        case ShapeCircle:
            // For circles the panel order is inner radius, outer radius, centre. Polygons use the
            // vertex index on both sides.
            return panel == 0   ? kCircleInner
                   : panel == 1 ? kCircleOuter
                   : panel == 2 ? kCircleCentre
                                : -1;
        case ShapePolygon:
            return panel;
        default:
            return -1;
    }
}

int panelHandle(int shape, int library) {
    switch (shape) {
        case ShapeRect:
            // The other six rectangle handles have no panel counterpart and give -1; press then
            // keeps the current panel handle.
            return library == kRectTopLeft ? 0 : library == kRectBottomRight ? 1 : -1;
        case ShapeCircle:
            return library == kCircleInner    ? 0
                   : library == kCircleOuter  ? 1
                   : library == kCircleCentre ? 2
                                              : -1;
        case ShapePolygon:
            return library;
        default:
            return -1;
    }
}

std::vector<cv::Point> panelHandlePoints(const RoiEntry& e) {
    switch (e.shape) {
        case ShapeRect:
            return {{std::min(e.x1, e.x2), std::min(e.y1, e.y2)},
                    {std::max(e.x1, e.x2), std::max(e.y1, e.y2)}};
        case ShapeCircle:
            // The inner handle sits left of the centre at the inner radius, and the outer handle
            // sits right of it at the outer radius.
            return {{e.cx - e.innerRadius, e.cy}, {e.cx + e.outerRadius, e.cy}, {e.cx, e.cy}};
        case ShapePolygon:
            return e.points;
        default:
            return {};
    }
}

int panelHandleCount(const RoiEntry& e) {
    switch (e.shape) {
        case ShapeRect:
            return 2;
        case ShapeCircle:
            return 3;
        case ShapePolygon:
            // At least 1, even for an empty polygon, so the modulo in nextHandle never divides by
            // zero.
            return std::max(int(e.points.size()), 1);
        default:
            return 1;
    }
}

void clampRadii(RoiEntry& e) {
    // The outer radius is held in 0..kMaxRadius first, then the inner radius in 0..outer; a
    // negative inner radius becomes 0.
    e.outerRadius = std::clamp(e.outerRadius, 0, RegionDrawing::kMaxRadius);
    e.innerRadius = std::clamp(e.innerRadius, 0, e.outerRadius);
}

// --- selection -----------------------------------------------------------------------

void RegionDrawing::select(int k) {
    // A negative index means no selection.
    if (k < 0) {
        deselect();
        return;
    }
    // Choosing another region restarts at its first handle and its lower parameter half.
    // Reselecting the same region keeps both.
    if (k != m_selected) {
        m_handle = 0;
        m_half = 0;
    }
    m_selected = k;
}

void RegionDrawing::deselect() {
    // The last selection is remembered so that copyTo still has a source after a tap on empty
    // space.
    if (m_selected >= 0)
        m_lastSelected = m_selected;
    m_selected = -1;
    m_handle = 0;
    m_half = 0;
    m_moveMode = 0;
}

void RegionDrawing::regionDeleted(int k) {
    // Indices above the deleted slot shift down by one so they keep naming the same regions: with
    // 3 selected and slot 1 deleted, the selection becomes 2.
    if (m_selected == k) {
        m_selected = -1;
        m_handle = 0;
        m_moveMode = 0;
    } else if (m_selected > k) {
        --m_selected;
    }
    if (m_lastSelected == k)
        m_lastSelected = -1;
    else if (m_lastSelected > k)
        --m_lastSelected;
}

cv::Rect RegionDrawing::drawingBox() const {
    // Only a rectangle or circle drag has a box. A polygon in progress holds points instead, so it
    // gives an empty box.
    if (m_drag != kDrawing || !m_points.empty())
        return {};
    return {m_start, m_corner};
}

void RegionDrawing::cancelDrawing() {
    m_points.clear();
    m_drag = kIdle;
}

bool RegionDrawing::hits(const RoiEntry& e, cv::Point2d p, int* libHandle) const {
    const std::unique_ptr<RegionShape> s = shapeOf(e);
    if (!s)
        return false;
    // A negative result means no handle lies under the point.
    const int h = s->PtInCtrl(p.x, p.y);
    if (libHandle)
        *libHandle = h;
    // A handle counts as a hit even where it lies outside the shape itself.
    return h >= 0 || s->Contains(p.x, p.y);
}

// --- touches -------------------------------------------------------------------------

RegionDrawing::Outcome RegionDrawing::press(Target t, cv::Point2d pd, int drawMode, bool gesture) {
    Outcome out;
    // Every press starts a new drag, so a release that never arrived cannot leave an old drag
    // running.
    m_drag = kIdle;
    m_moved = false;
    const cv::Point p = clampToView(pd);
    m_last = p;
    const int count = countOf(t.det);
    // Draw mode 0 selects and moves; mode 1 draws rectangles, mode 4 circles and mode 2 polygons.
    if (drawMode == 0) {
        // The selected region is tested first, so its handles win over other regions lying on top
        // of them.
        if (m_selected >= 0 && m_selected < count) {
            int h = -1;
            if (hits(t.det.rois[std::size_t(m_selected)], p, &h)) {
                if (h >= 0) {
                    m_drag = kResizing;
                    m_libHandle = h;
                    const int ph = panelHandle(t.det.rois[std::size_t(m_selected)].shape, h);
                    if (ph >= 0)
                        m_handle = ph;
                } else {
                    m_drag = kMoving;
                }
                return out;
            }
        }
        // The search starts at the selected slot and wraps around, so overlapping regions are
        // found in slot order after it.
        const int start = m_selected >= 0 && m_selected < count ? m_selected : 0;
        for (int i = 0; i < count; ++i) {
            const int k = (start + i) % count;
            if (hits(t.det.rois[std::size_t(k)], p, nullptr)) {
                select(k);
                m_handle = 0;
                m_drag = kMoving;
                return out;
            }
        }
        // A tap on empty space drops the selection and records the start point.
        deselect();
        m_start = p;
        return out;
    }
    if (drawMode == 1 || drawMode == 4) {
        m_points.clear();
        m_start = m_corner = p;
        m_drag = kStarted;
        return out;
    }
    if (drawMode == 2) {
        m_drag = kDrawing;
        if (gesture) {
            // In finger drawing, each press starts a fresh point list.
            m_points.assign(1, p);
            return out;
        }
        // Tap-to-add mode: at the point limit the list is cut back and a warning is returned. A
        // tap within kCloseDistance of the first point on both axes closes the polygon, and any
        // other tap adds a point.
        if (int(m_points.size()) >= kMaxPoints) {
            m_points.resize(std::size_t(kMaxPoints));
            out.warning = kMsgPointLimit;
        } else if (m_points.empty() || std::abs(p.x - m_points.front().x) > kCloseDistance ||
                   std::abs(p.y - m_points.front().y) > kCloseDistance) {
            m_points.push_back(p);
        } else {
            return closePolygon(t);
        }
    }
    return out;
}

RegionDrawing::Outcome RegionDrawing::move(Target t, cv::Point2d pd, int drawMode, bool gesture) {
    Outcome out;
    const cv::Point p = clampToView(pd);
    // The first move turns a started press into a drawing drag.
    if (m_drag == kStarted) {
        m_drag = kDrawing;
        m_corner = p;
    } else if (m_drag == kDrawing) {
        if (drawMode == 2) {
            if (gesture && int(m_points.size()) < kMaxPoints)
                m_points.push_back(p);
        } else {
            m_corner = p;
        }
    } else if (m_drag == kMoving || m_drag == kResizing) {
        if (m_selected < 0 || m_selected >= countOf(t.det))
            return out;
        RoiEntry& e = t.det.rois[std::size_t(m_selected)];
        if (m_drag == kMoving) {
            const cv::Point d = p - m_last;
            // While both axes stay below the threshold m_last does not change, so small steps add
            // up until one of them reaches the threshold.
            if (std::abs(d.x) < kMoveThreshold && std::abs(d.y) < kMoveThreshold)
                return out;
            // The step is limited so the box stays inside the view. The region is rebuilt only at
            // release.
            const cv::Point s = allowedShift(e, d.x, d.y, 0);
            if (s != cv::Point())
                applyShift(e, s);
            out.changed = s != cv::Point();
        } else {
            std::unique_ptr<RegionShape> s = shapeOf(e);
            if (!s)
                return out;
            // The library shape is resized through its own handle and written back. changed
            // reports whether any stored field moved.
            s->Resize(m_libHandle, p.x, p.y);
            const RoiEntry before = e;
            storeShape(*s, e);
            out.changed = !before.sameAs(e);
        }
        // Once anything changed, m_moved stays true for the rest of the drag, so release knows to
        // rebuild.
        m_moved = m_moved || out.changed;
        m_last = p;
    }
    return out;
}

RegionDrawing::Outcome RegionDrawing::release(Target t, int drawMode, bool gesture) {
    Outcome out;
    // Takes the drag kind and returns to idle in one step, so no path below leaves a drag active.
    const int drag = std::exchange(m_drag, kIdle);
    // A press with no move ends drawing without adding a region.
    if (drag == kStarted) {
        out.endDrawing = true;
    } else if (drag == kDrawing && (drawMode == 1 || drawMode == 4)) {
        out.endDrawing = true;
        // The corner must lie more than kMinDrawn to the right of and below the start; a drag up
        // or to the left draws nothing.
        if (m_corner.x > m_start.x + kMinDrawn && m_corner.y > m_start.y + kMinDrawn) {
            RoiEntry e;
            if (drawMode == 1) {
                e.shape = ShapeRect;
                e.x1 = m_start.x;
                e.y1 = m_start.y;
                e.x2 = m_corner.x;
                e.y2 = m_corner.y;
            } else {
                e.shape = ShapeCircle;
                e.cx = (m_start.x + m_corner.x) / 2;
                e.cy = (m_start.y + m_corner.y) / 2;
                // Circle from the box: start (100,100) and corner (160,140) give centre (130,120)
                // and radius min(60,40)/2 = 20.
                e.outerRadius = std::min(m_corner.x - m_start.x, m_corner.y - m_start.y) / 2;
                e.innerRadius = 0;
            }
            const Outcome a = append(t, e);
            out.changed = a.changed;
            out.warning = a.warning;
        }
    } else if (drag == kDrawing && drawMode == 2 && gesture) {
        // A finger-drawn polygon needs more than kMinGesturePoints points; otherwise the stroke is
        // dropped.
        if (int(m_points.size()) > kMinGesturePoints)
            return closePolygon(t);
        m_points.clear();
        out.endDrawing = true;
    } else if ((drag == kMoving || drag == kResizing) && m_moved) {
        if (m_selected >= 0 && m_selected < countOf(t.det))
            t.det.rois[std::size_t(m_selected)].rebuild();
        out.changed = true;
    }
    m_moved = false;
    return out;
}

RegionDrawing::Outcome RegionDrawing::closePolygon(Target t) {
    Outcome out;
    // At the region limit the points are kept and only a warning is returned.
    if (countOf(t.det) >= kMaxRois) {
        out.warning = kMsgRegionLimit;
        return out;
    }
    // With two points or fewer nothing changes and drawing goes on.
    if (m_points.size() <= 2)
        return out;
    RoiEntry e;
    e.shape = ShapePolygon;
    // At most kMaxPoints vertices are taken.
    e.points.assign(m_points.begin(),
                    m_points.begin() + std::min<std::ptrdiff_t>(kMaxPoints, m_points.size()));
    m_points.clear();
    m_drag = kIdle;
    out = append(t, std::move(e));
    out.endDrawing = true;
    return out;
}

RegionDrawing::Outcome RegionDrawing::append(Target t, RoiEntry geometry) {
    Outcome out;
    const int k = countOf(t.det);
    if (k >= kMaxRois) {
        out.warning = kMsgRegionLimit;
        return out;
    }
    // the slot keeps the parameters it held; the first region's "keep" values are those
    RoiEntry& e = t.det.rois[std::size_t(k)];
    // Only the geometry is copied into the slot; the parameters come from newRegionParameters.
    e.shape = geometry.shape;
    e.x1 = geometry.x1;
    e.y1 = geometry.y1;
    e.x2 = geometry.x2;
    e.y2 = geometry.y2;
    e.cx = geometry.cx;
    e.cy = geometry.cy;
    e.outerRadius = geometry.outerRadius;
    e.innerRadius = geometry.innerRadius;
    clampRadii(e);
    e.points = std::move(geometry.points);
    e.rebuild();
    // Parameters are set after the rebuild. The output number is reset only for the first
    // detection, the one where setOutput allows output numbers.
    newRegionParameters(t, k);
    if (t.firstDetection)
        t.outputNo[std::size_t(k)] = 0;
    // The count grows only after the slot is filled; the new region is then selected.
    t.det.count = k + 1;
    select(k);
    out.changed = true;
    return out;
}

void RegionDrawing::newRegionParameters(Target t, int k) {
    RoiEntry& e = t.det.rois[std::size_t(k)];
    // Each later region copies the function and parameters of the one before it.
    if (k > 0) {
        const RoiEntry& before = t.det.rois[std::size_t(k - 1)];
        e.minWH = before.minWH;
        e.sensitivity = before.sensitivity;
        e.area = before.area;
        e.function = before.function;
        return;
    }
    // The first region takes the first enabled function in this fixed order, with defect as the
    // fallback.
    const SystemParams& p = t.params;
    const bool polygon = e.shape == ShapePolygon;
    if (p.enable_spot_detect) {
        e.function = FuncSpot;
        // The spot gray limits are packed as two bytes: low byte 0 and high byte 50, the halves
        // that setParameter edits.
        e.minWH = packLowHigh8(0, 50);
        e.sensitivity = 80;
        e.area = 500;
    } else if (p.enable_black_area) {
        e.function = FuncBlackArea;
        e.sensitivity = 50;
        e.area = 100;
    } else if (p.enable_white_area) {
        e.function = FuncWhiteArea;
        e.sensitivity = 200;
        e.area = 100;
    } else if (p.enable_similarity) {
        e.function = FuncSimilarity;
        e.sensitivity = 80;
    } else if (p.enable_white_number) {
        e.function = FuncWhiteNumber;
        e.minWH = polygon ? 1 : 5;
        e.sensitivity = 128;
        // For white number, area holds two 16-bit halves, which the panel shows as the minimum and
        // maximum number.
        e.area = polygon ? packLowHigh16(1, 2) : packLowHigh16(1, 0);
    } else if (p.direction_recognition && !polygon) {
        e.function = FuncDirection;
        e.minWH = 1;
        e.sensitivity = 5000;
        e.area = 10000;
    } else if (p.dist_measure) {
        e.function = FuncDistance;
        e.minWH = 1;
        e.sensitivity = 35;
        e.area = 50;
    } else {
        e.function = FuncDefect;
        e.minWH = p.minimum_size;
        e.sensitivity = 45;
        e.area = p.minimum_area;
    }
}

RegionDrawing::Outcome RegionDrawing::copyTo(Target t, cv::Point2d pd) {
    Outcome out;
    const int count = countOf(t.det);
    if (count == 0)
        return out;
    if (count >= kMaxRois) {
        out.warning = kMsgRegionLimit;
        return out;
    }
    // The source is the selected region, else the last selected one, else the last slot.
    const int src = m_selected >= 0 && m_selected < count           ? m_selected
                    : m_lastSelected >= 0 && m_lastSelected < count ? m_lastSelected
                                                                    : count - 1;
    const cv::Point p = clampToView(pd);
    RoiEntry e = t.det.rois[std::size_t(src)];
    cv::Point anchor;
    // The anchor is the polygon's first vertex, or the box centre for other shapes. The copy is
    // shifted so the anchor lands at the touch, as far as the view allows.
    if (e.shape == ShapePolygon && !e.points.empty()) {
        anchor = e.points.front();
    } else {
        const cv::Rect b = bounds(e);
        anchor = {b.x + b.width / 2, b.y + b.height / 2};
    }
    const cv::Point d = p - anchor;
    applyShift(e, allowedShift(e, d.x, d.y, 0));
    e.rebuild();
    const int k = count;
    t.det.rois[std::size_t(k)] = std::move(e);
    // The copy inherits the source's output number.
    if (t.firstDetection)
        t.outputNo[std::size_t(k)] = t.outputNo[std::size_t(src)];
    t.det.count = k + 1;
    select(k);
    out.changed = true;
    return out;
}

// --- buttons -------------------------------------------------------------------------

bool RegionDrawing::nextRegion(Target t) {
    const int count = countOf(t.det);
    if (count == 0)
        return false;
    // The search starts just after the selected region, so repeated presses cycle through the
    // regions stacked under the last touch.
    const int from = m_selected >= 0 && m_selected < count ? m_selected + 1 : 0;
    for (int i = 0; i < count; ++i) {
        const int k = (from + i) % count;
        if (hits(t.det.rois[std::size_t(k)], m_last, nullptr)) {
            // Coming back round to the selection means no other region lies there.
            if (k == m_selected)
                return false;
            select(k);
            return true;
        }
    }
    return false;
}

void RegionDrawing::nextHandle(Target t) {
    if (m_selected < 0 || m_selected >= countOf(t.det))
        return;
    // Taking the modulo of the shape's handle count wraps the handle: a rectangle goes 0, 1, 0.
    m_handle = (m_handle + 1) % panelHandleCount(t.det.rois[std::size_t(m_selected)]);
}

void RegionDrawing::nextMoveMode() {
    // Cycles 0, 1, 2. In mode 2, moveBy moves every region together.
    if (m_selected >= 0)
        m_moveMode = (m_moveMode + 1) % 3;
}

bool RegionDrawing::nudge(Target t, int button) {
    if (m_selected < 0 || m_selected >= countOf(t.det) || button < 0 || button > 3)
        return false;
    RoiEntry& e = t.det.rois[std::size_t(m_selected)];
    const RoiEntry before = e;
    // On the radius handles, buttons 0..3 step by +10, +1, -1 and -10. The outer radius cannot go
    // below the inner one.
    if (e.shape == ShapeCircle && (m_handle == 0 || m_handle == 1)) {
        constexpr std::array<int, 4> kSteps = {10, 1, -1, -10};
        const int step = kSteps[std::size_t(button)];
        if (m_handle == 0)
            e.innerRadius = std::clamp(e.innerRadius + step, 0, e.outerRadius);
        else
            e.outerRadius = std::clamp(e.outerRadius + step, e.innerRadius, kMaxRadius);
        clampRadii(e);
    } else {
        // Every other handle moves one pixel: buttons 0..3 are up, left, down, right.
        static constexpr std::array<std::array<int, 2>, 4> kSteps = {
            {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}};
        const cv::Point d(kSteps[std::size_t(button)][0], kSteps[std::size_t(button)][1]);
        auto nudgePoint = [d](int& x, int& y) {
            x = CheckInRange(x + d.x, 1);
            y = CheckInRange(y + d.y, 0);
        };
        // Rectangle handle 0 moves the x1,y1 corner and any other handle the x2,y2 corner. A
        // circle's centre handle moves the centre. A polygon handle past the last vertex moves
        // nothing.
        if (e.shape == ShapeRect)
            m_handle == 0 ? nudgePoint(e.x1, e.y1) : nudgePoint(e.x2, e.y2);
        else if (e.shape == ShapeCircle)
            nudgePoint(e.cx, e.cy);
        else if (e.shape == ShapePolygon && m_handle < int(e.points.size()))
            nudgePoint(e.points[std::size_t(m_handle)].x, e.points[std::size_t(m_handle)].y);
    }
    // Returns false without rebuilding when the step had no effect, for example when a radius
    // already sits at its limit.
    if (before.sameAs(e))
        return false;
    e.rebuild();
    return true;
}

bool RegionDrawing::moveBy(Target t, int dx, int dy) {
    const int count = countOf(t.det);
    if (m_selected < 0 || m_selected >= count)
        return false;
    // Polygons must keep kPolygonMargin pixels from the view edge.
    auto margin = [](const RoiEntry& e) { return e.shape == ShapePolygon ? kPolygonMargin : 0; };
    if (m_moveMode == 2) {
        // the regions keep their places to each other: every one moves, or none does
        for (int k = 0; k < count; ++k) {
            const RoiEntry& e = t.det.rois[std::size_t(k)];
            // Move-all stops before touching anything if any one region could not take the whole
            // step.
            if (allowedShift(e, dx, dy, margin(e)) != cv::Point(dx, dy))
                return false;
        }
        for (int k = 0; k < count; ++k) {
            RoiEntry& e = t.det.rois[std::size_t(k)];
            applyShift(e, {dx, dy});
            e.rebuild();
        }
        return dx != 0 || dy != 0;
    }
    RoiEntry& e = t.det.rois[std::size_t(m_selected)];
    const cv::Point s = allowedShift(e, dx, dy, margin(e));
    // A polygon moves the whole step or not at all; other shapes take the part that fits.
    if (e.shape == ShapePolygon && s != cv::Point(dx, dy))
        return false;
    if (s == cv::Point())
        return false;
    applyShift(e, s);
    e.rebuild();
    return true;
}

// --- parameters ----------------------------------------------------------------------

bool RegionDrawing::setParameter(Target t, int slider, int v) {
    if (m_selected < 0 || m_selected >= countOf(t.det))
        return false;
    RoiEntry& e = t.det.rois[std::size_t(m_selected)];
    const RoiEntry before = e;
    switch (slider) {
        // Slider 0 writes minWH. For spot regions, m_half picks which byte is written and the
        // other byte is kept.
        case 0:
            if (e.function == FuncSpot)
                e.minWH =
                    m_half == 0 ? packLowHigh8(v, high8(e.minWH)) : packLowHigh8(low8(e.minWH), v);
            else
                e.minWH = v;
            break;
        case 1:
            e.sensitivity = v;
            break;
        case 2:
            // For white number regions, area holds two 16-bit halves, and m_half picks which one
            // is written.
            if (e.function == FuncWhiteNumber)
                e.area = m_half == 0 ? packLowHigh16(v, high16(e.area))
                                     : packLowHigh16(low16(e.area), v);
            else
                e.area = v;
            break;
        default:
            return false;
    }
    // Reports a change only when some stored value differs.
    return !before.sameAs(e);
}

bool RegionDrawing::setOutput(Target t, int v) {
    // Output numbers 0..3 exist only for the first detection. Returns whether the stored value
    // differed.
    if (!t.firstDetection || m_selected < 0 || m_selected >= countOf(t.det) || v < 0 || v > 3)
        return false;
    return std::exchange(t.outputNo[std::size_t(m_selected)], v) != v;
}

bool RegionDrawing::nextFunction(Target t) {
    if (m_selected < 0 || m_selected >= countOf(t.det))
        return false;
    RoiEntry& e = t.det.rois[std::size_t(m_selected)];
    const RoiEntry before = e;
    ::nextFunction(e, t.params);
    // The halves mean different values for each function, so the lower half is shown again.
    m_half = 0;
    return !before.sameAs(e);
}

namespace {

// Text ids of the panel.
enum : int {
    // Text ids for the panel labels, looked up by the panel.
    kTxtSensitivity = 1212,
    kTxtMinGray = 1213,
    kTxtMaxGray = 1214,
    kTxtMinArea = 1215,
    kTxtMaxArea = 1216,
    kTxtReserved = 1217,
    kTxtLeastMatch = 1218,
    kTxtMinimumScore = 1219,
    kTxtMinNumber = 1220,
    kTxtMaxNumber = 1221,
    kTxtDirection = 1222,
    kTxtSensitivityLower = 1223,
    kTxtQualifiedDist = 1224,
    kTxtFilterSize = 1286,
    kTxtArea = 1287,
    kTxtTopLeft = 1191,
    kTxtBottomRight = 1192,
    kTxtInnerR = 1193,
    kTxtOuterR = 1194,
    kTxtCenter = 1195,
    kTxtPointN = 1196,
    kTxtHideSet = 1201,
};
// The name text of each function, indexed by its number 0..9.
constexpr std::array<int, 10> kFunctionNames = {1204, 1205, 1206, 1207, 1208,
                                                1209, 1210, 1211, 1331, 1330};

PanelSlider slider(int label, int lo, int hi, int value) {
    // A slider built here is always shown; panelSpec hides it later where needed.
    return {true, lo, hi, value, label};
}

}  // namespace

PanelSpec panelSpec(const RegionDrawing& dr, const DetectionRois& det, int outputNo, int detection,
                    const SystemParams& p) {
    PanelSpec s;
    const int k = dr.selected();
    // Without a valid selection the panel stays hidden, and only the move-all button text is set.
    if (k < 0 || k >= countOf(det)) {
        s.moveAllText = kTxtHideSet;
        return s;
    }
    s.shown = true;
    const RoiEntry& e = det.rois[std::size_t(k)];
    const int half = dr.halfFlag();
    std::array<PanelSlider, 3>& sl = s.sliders;
    // Each function maps its three stored fields to up to three sliders. An empty PanelSlider
    // marks a field that has no slider.
    switch (e.function) {
        case FuncDefect:
        default:
            sl = {slider(kTxtFilterSize, 1, 10, e.minWH),
                  slider(kTxtSensitivity, 0, 255, e.sensitivity),
                  slider(kTxtArea, 0, 1000, e.area)};
            break;
        case FuncSpot:
            sl = {half == 0 ? slider(kTxtMinGray, 0, 255, low8(e.minWH))
                            : slider(kTxtMaxGray, 0, 255, high8(e.minWH)),
                  slider(kTxtMinArea, 0, 99999, e.sensitivity),
                  slider(kTxtMaxArea, 0, 99999, e.area)};
            break;
        case FuncIgnoreArea:
            sl = {slider(kTxtReserved, 0, 255, e.minWH),
                  slider(kTxtReserved, 0, 255, e.sensitivity),
                  slider(kTxtReserved, 0, 255, e.area)};
            break;
        case FuncPosition:
            sl = {slider(kTxtLeastMatch, 1, 100, e.minWH),
                  slider(kTxtReserved, 1, 32, e.sensitivity), slider(kTxtReserved, 1, 100, e.area)};
            break;
        case FuncBlackArea:
            sl = {PanelSlider{}, slider(kTxtMaxGray, 0, 255, e.sensitivity),
                  slider(kTxtArea, 0, 50000, e.area)};
            break;
        case FuncWhiteArea:
            sl = {PanelSlider{}, slider(kTxtMinGray, 0, 255, e.sensitivity),
                  slider(kTxtArea, 0, 50000, e.area)};
            break;
        case FuncSimilarity:
            sl = {PanelSlider{}, slider(kTxtMinimumScore, 0, 100, e.sensitivity), PanelSlider{}};
            break;
        case FuncWhiteNumber:
            sl = {slider(kTxtFilterSize, 1, 100, e.minWH),
                  slider(kTxtMinGray, 0, 255, e.sensitivity),
                  half == 0 ? slider(kTxtMinNumber, 0, 30000, low16(e.area))
                            : slider(kTxtMaxNumber, 0, 30000, high16(e.area))};
            break;
        case FuncDirection:
            sl = {slider(kTxtFilterSize, 0, 1, e.minWH),
                  slider(kTxtMinArea, 0, 50000, e.sensitivity),
                  slider(kTxtMaxArea, 0, 50000, e.area)};
            break;
        case FuncDistance:
            sl = {slider(kTxtDirection, 0, 1, e.minWH),
                  slider(kTxtSensitivityLower, 0, 255, e.sensitivity),
                  slider(kTxtQualifiedDist, 0, 5000, e.area)};
            break;
    }
    s.functionName = kFunctionNames[std::size_t(std::clamp(e.function, 0, 9))];
    // kTxtHideSet and the two ids after it name the three move modes.
    s.moveAllText = kTxtHideSet + std::clamp(dr.moveMode(), 0, 2);
    // While a move mode is active all sliders are hidden, and the button flags below are left
    // unset.
    if (dr.moveMode() != 0) {
        for (PanelSlider& x : sl)
            x.shown = false;
        return s;
    }
    const bool detail = p.enable_display_detail != 0;
    const int f = e.function;
    // Sliders 0 and 2 also need the detail-display switch. Slider 0 never shows for black area,
    // white area or similarity, and slider 2 never shows for similarity.
    sl[0].shown =
        sl[0].shown && detail && f != FuncBlackArea && f != FuncWhiteArea && f != FuncSimilarity;
    sl[2].shown = sl[2].shown && detail && f != FuncSimilarity;
    // The half switch is offered only for the two functions with packed halves.
    s.paramSwitch = f == FuncSpot || f == FuncWhiteNumber;
    const std::array<int, 10> enabled = {
        p.enable_defect_detect,  p.enable_spot_detect, p.enable_ignore_area, p.enable_manual_edit,
        p.enable_black_area,     p.enable_white_area,  p.enable_similarity,  p.enable_white_number,
        p.direction_recognition, p.dist_measure};
    // The function button appears only when more than one function is enabled.
    s.function = std::count_if(enabled.begin(), enabled.end(), [](int v) { return v != 0; }) > 1;
    s.handleButton = s.nudge = s.regionSwitch = true;
    const int h = dr.handle();
    if (e.shape == ShapeRect) {
        s.handleText = h == 0 ? kTxtTopLeft : kTxtBottomRight;
    } else if (e.shape == ShapeCircle) {
        s.handleText = h == 0 ? kTxtInnerR : h == 1 ? kTxtOuterR : kTxtCenter;
        s.radiusNudge = h == 0 || h == 1;
    } else {
        s.handleText = kTxtPointN;
        // Polygon handles are labelled by their 1-based vertex number.
        s.handleArg = h + 1;
    }
    // Outputs show only for detection 0, and only with stop-not-alarm enabled.
    s.output = detection == 0 && p.enable_stop_not_alarm != 0;
    s.outputNo = outputNo;
    return s;
}
