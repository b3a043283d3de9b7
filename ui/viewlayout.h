#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QVector>

// The arithmetic of the main window's camera views: tiling, zoom and pan, the view tools'
// states and what a press on a view does. No widgets here.

// Rectangles of the views of cameras 0..cameraCount-1 on a panel of the given size. shown is
// the camera shown alone, or cameraCount for all cameras tiled (left to right, top row
// first). A camera that is not on screen gets an empty rectangle. With three and four
// columns the columns start one pixel apart; the last column ends at the panel's edge.
QVector<QRect> cameraViewRects(QSize panel, int cameraCount, int shown);

// Zoom and pan of the selected view. A view point v appears on screen at offset + zoom * v.
class ViewZoom {
public:
    static constexpr double kStep = 1.2;
    static constexpr double kMax = 32.0;
    static constexpr double kSnapToOne = 1.1;  // a reduction below this gives exactly 1.0

    double zoom() const { return m_zoom; }
    QPointF offset() const { return m_offset; }
    QPoint point() const { return m_point; }
    // The zoom point: the last touch point, kept fixed on screen by zoom steps.
    void setPoint(QPoint p) { m_point = p; }

    // Restores a zoom and pan (zoom 1.0 .. 32.0; the pan is dropped at 1.0).
    void set(double zoom, QPointF offset);
    // x 1.2 up to 32.0 around the zoom point.
    void enlarge();
    // / 1.2 around the zoom point; below 1.1 exactly 1.0 with the pan reset.
    void reduce();
    // Offset 0, zoom 1.0.
    void reset();
    // delta > 0 enlarges, delta < 0 reduces, 0 resets.
    void scale(int delta);
    // Pans by (dx, dy) times the zoom; nothing at zoom 1.0.
    void move(int dx, int dy);

private:
    void zoomTo(double z);

    double m_zoom = 1.0;
    QPointF m_offset;
    QPoint m_point;
};

// The view tools: 0 hidden, 1 only the enlarge button, 2 all seven buttons. They are
// offered only when image adjustment (image_adjust) is on.
class ViewToolState {
public:
    int state() const { return m_state; }
    void setImageAdjust(bool on);
    bool imageAdjust() const { return m_imageAdjust; }
    // MShowHide(s): with image adjustment off every request hides the tools.
    void show(int s);
    // The enlarge button: from state 1 it only opens the tools (false); otherwise true when
    // it should zoom (image adjustment on).
    bool enlargePressed();
    // 30 s without tool use.
    void timeout();

private:
    int m_state = 0;
    bool m_imageAdjust = false;
};

// What a press on a camera view does outside region editing.
struct ViewPress {
    bool restartBarTimer = true;  // always: the bar's 120 s inactivity timer
    bool showBarOnly = false;     // the bar was hidden: the press only shows it
    bool selectCamera = false;    // tiled: the pressed camera becomes the single view
    bool followEditor = false;    // alarm with the live source: the editor's camera follows
    bool setZoomPoint = false;    // single view: the press point is the zoom point
};
ViewPress decideViewPress(int alarmState, bool barHidden, bool tiled, int editorSource);
