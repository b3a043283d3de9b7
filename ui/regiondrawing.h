#pragma once

#include "inspect/roiset.h"

#include <array>
#include <opencv2/core.hpp>
#include <vector>

struct SystemParams;

// The handle button counts a region's handles its own way: rectangle 0 top-left,
// 1 bottom-right; circle 0 inner radius, 1 outer radius, 2 centre; polygon the
// vertex index. The shape library (RegionShape::PtInCtrl, Resize) numbers them
// differently; these two are the only translation between the two.
// Library handle of a panel handle, -1 when the shape has no such handle.
int libraryHandle(int shape, int panelHandle);
// Panel handle of a library handle, -1 when the panel has no button state for it
// (a rectangle's edge and side-corner handles).
int panelHandle(int shape, int libraryHandle);
// Where the panel handles of a region sit, in panel order (view coordinates).
std::vector<cv::Point> panelHandlePoints(const RoiEntry& e);
// Number of panel handles of a region (the handle button wraps after the last).
int panelHandleCount(const RoiEntry& e);

// The touch state of one camera's view while the editor shows its template: the
// selected region and its handle, the shape being drawn, moving and resizing,
// copies, the nudge and move buttons. Regions are in view (display) coordinates;
// every geometry change rebuilds the region's image rectangle and mask. It only
// changes the detection handed in; the editor decides what to show and to ask.
class RegionDrawing {
public:
    enum DragState { kIdle = 0, kDrawing = 1, kMoving = 2, kResizing = 3, kStarted = 5 };
    // A rectangle or circle must end more than this right of and below its start.
    static constexpr int kMinDrawn = 9;
    // A polygon tap this close (in x and in y) to the first point closes it.
    static constexpr int kCloseDistance = 9;
    // A drag moves a region only once the touch moved this far in x or in y.
    static constexpr int kMoveThreshold = 3;
    // Points of a polygon or gesture being drawn.
    static constexpr int kMaxPoints = kMaxPolygonVertices - 1;
    // A gesture of this many points or fewer is discarded.
    static constexpr int kMinGesturePoints = 5;
    // A polygon moved by the move buttons keeps its vertices this far inside the view.
    static constexpr int kPolygonMargin = 3;
    static constexpr int kMaxRadius = 65535;
    // Warnings (text ids).
    static constexpr int kMsgRegionLimit = 1225, kMsgPointLimit = 1226;

    // The edited detection touches act on.
    struct Target {
        DetectionRois& det;
        std::array<int, kMaxRois>& outputNo;  // shared by the detections of the camera
        bool firstDetection = false;          // only detection 0 owns the output numbers
        const SystemParams& params;
    };

    // What a touch or button asks of the editor.
    struct Outcome {
        bool changed = false;     // the detection's regions changed
        bool endDrawing = false;  // the drawing mode ends
        int warning = 0;          // text id to show, 0 none
    };

    int selected() const { return m_selected; }
    int lastSelected() const { return m_lastSelected; }
    // Selection alone: the region stays as it is.
    void select(int k);
    void deselect();
    int handle() const { return m_handle; }
    int moveMode() const { return m_moveMode; }
    int dragState() const { return m_drag; }
    int halfFlag() const { return m_half; }
    void flipHalf() { m_half ^= 1; }
    cv::Point lastTouch() const { return m_last; }
    // The polygon or gesture being drawn.
    const std::vector<cv::Point>& points() const { return m_points; }
    // The rectangle or the circle's box being drawn; empty when none is.
    cv::Rect drawingBox() const;
    // Forgets what is being drawn (drawing mode left from outside).
    void cancelDrawing();

    // Touch events in view coordinates; drawMode 0 select/move, 1 rectangle, 2 polygon
    // or gesture, 4 circle.
    Outcome press(Target t, cv::Point2d p, int drawMode, bool gesture);
    Outcome move(Target t, cv::Point2d p, int drawMode, bool gesture);
    Outcome release(Target t, int drawMode, bool gesture);
    // Closes the polygon or gesture being drawn ("End Polygon").
    Outcome closePolygon(Target t);
    // Places a copy of the selected (or last selected, or last) region at p.
    Outcome copyTo(Target t, cv::Point2d p);
    // Region k was deleted: the selection follows.
    void regionDeleted(int k);

    // "ROI Switch": the next region after the selected one under the last touch.
    bool nextRegion(Target t);
    // The handle button.
    void nextHandle(Target t);
    // The move-all button: full panel, movement only, movement of every region.
    void nextMoveMode();
    // Nudge buttons 0..3: a circle's radius +10, +1, -1, -10 (handle on a radius),
    // otherwise the handle's point y-1, x-1, y+1, x+1.
    bool nudge(Target t, int button);
    // Move buttons: the selected region, or with move mode 2 every region (all or none).
    bool moveBy(Target t, int dx, int dy);

    // Sliders 0..2 set minWH, sensitivity and area of the selected region; spot
    // detection's gray bounds and the white-spot count bounds one half at a time.
    bool setParameter(Target t, int slider, int v);
    // The output channel of the selected region (detection 0 only).
    bool setOutput(Target t, int v);
    // "Func": the next enabled function with its starting values.
    bool nextFunction(Target t);

    // New region k of the detection takes its parameters: those of region k-1, or
    // for the first region the first enabled function's starting values.
    static void newRegionParameters(Target t, int k);

private:
    Outcome append(Target t, RoiEntry e);
    bool shift(RoiEntry& e, int dx, int dy, bool clampIntoView) const;
    bool hits(const RoiEntry& e, cv::Point2d p, int* libHandle) const;

    int m_selected = -1;
    int m_lastSelected = -1;
    int m_handle = 0;
    int m_libHandle = -1;  // library handle dragged (kResizing)
    int m_moveMode = 0;
    int m_drag = kIdle;
    int m_half = 0;
    bool m_moved = false;
    cv::Point m_start, m_corner, m_last;
    std::vector<cv::Point> m_points;
};

// Bounding box of a region in view coordinates.
cv::Rect regionBounds(const RoiEntry& e);

// Keeps a circle's radii within 0 <= inner <= outer <= 65535.
void clampRadii(RoiEntry& e);

// What the parameter panel shows for the selected region.
struct PanelSlider {
    bool shown = false;
    int minimum = 0, maximum = 0, value = 0;
    int label = 0;  // text id
};
struct PanelSpec {
    bool shown = false;  // a region is selected
    std::array<PanelSlider, 3> sliders;
    bool function = false;  // the "Func" label and button
    int functionName = 0;   // text id
    bool paramSwitch = false, handleButton = false, nudge = false, regionSwitch = false;
    bool output = false;
    int outputNo = 0;
    int handleText = 0;  // text id; "Point %1 " takes handleArg
    int handleArg = 0;
    bool radiusNudge = false;  // "+10".."-10" instead of the arrows
    int moveAllText = 0;       // text id
};
// The panel for the selected region of the detection (nothing shown when none is).
PanelSpec panelSpec(const RegionDrawing& dr, const DetectionRois& det, int outputNo, int detection,
                    const SystemParams& p);
