/*
 * Computes camera-view geometry without widgets. cameraViewRects tiles up to eight views on a
 * panel. ViewZoom keeps a zoom and offset that zoom steps adjust around a fixed touch point.
 * ViewToolState steps the tool pad through its three states. decideViewPress turns a press into
 * its effects.
 */
#include "viewlayout.h"

#include "cameraviewstate.h"

#include <algorithm>

QVector<QRect> cameraViewRects(QSize panel, int cameraCount, int shown) {
    const int n = std::clamp(cameraCount, 0, 8);
    QVector<QRect> rects(n);
    const int w = panel.width(), h = panel.height();
    if (n == 0)
        return rects;
    if (n == 1 || (shown >= 0 && shown < n)) {
        rects[n == 1 ? 0 : shown] = QRect(0, 0, w, h);
        return rects;
    }
    if (n == 2) {
        rects[0] = QRect(0, 0, w / 2, h);
        rects[1] = QRect(w / 2, 0, w / 2, h);
        return rects;
    }
    // 2 x 2, 3 x 2 or 4 x 2 tiles; from three columns on, columns start one pixel apart
    const int columns = n <= 4 ? 2 : n <= 6 ? 3 : 4;
    const int tileW = w / columns, tileH = h / 2;
    // Example: w 1024 with seven cameras gives four columns of 256 and a step of 257, so the last
    // column starts at 771 and is cut to 253 to end at the panel's edge.
    const int step = columns == 2 ? tileW : tileW + 1;
    for (int c = 0; c < n; ++c) {
        const int x = (c % columns) * step;
        rects[c] = QRect(x, (c / columns) * tileH, std::min(tileW, w - x), tileH);
    }
    return rects;
}

void ViewZoom::zoomTo(double z) {
    const QPointF p(m_point);
    // Keeps screen point p fixed: p 100, offset 0, zoom 1 to 1.2 gives offset -20, and view point
    // 100 still lands at -20 + 120 = 100.
    m_offset = p - (p - m_offset) / m_zoom * z;
    m_zoom = z;
    if (m_zoom == 1.0)
        m_offset = QPointF();
}

void ViewZoom::set(double zoom, QPointF offset) {
    m_zoom = std::clamp(zoom, 1.0, kMax);
    m_offset = m_zoom == 1.0 ? QPointF() : offset;
}

void ViewZoom::enlarge() {
    zoomTo(std::min(m_zoom * kStep, kMax));
}

void ViewZoom::reduce() {
    const double z = m_zoom / kStep;
    // Example: 1.3 / 1.2 is about 1.08, below 1.1, so the zoom snaps to 1.0 and zoomTo drops the
    // pan.
    zoomTo(z < kSnapToOne ? 1.0 : z);
}

void ViewZoom::reset() {
    m_zoom = 1.0;
    m_offset = QPointF();
}

void ViewZoom::scale(int delta) {
    if (delta > 0)
        enlarge();
    else if (delta < 0)
        reduce();
    else
        reset();
}

void ViewZoom::move(int dx, int dy) {
    if (m_zoom > 1.0)
        m_offset += QPointF(dx, dy) * m_zoom;
}

void ViewToolState::setImageAdjust(bool on) {
    m_imageAdjust = on;
    if (!on)
        m_state = 0;
}

void ViewToolState::show(int s) {
    m_state = m_imageAdjust ? std::clamp(s, 0, 2) : 0;
}

bool ViewToolState::enlargePressed() {
    if (!m_imageAdjust)
        return false;
    if (m_state != 1)
        return true;
    m_state = 2;
    return false;
}

void ViewToolState::timeout() {
    if (m_state == 2 || !m_imageAdjust)
        m_state = m_imageAdjust ? 1 : 0;
}

ViewPress decideViewPress(int alarmState, bool barHidden, bool tiled, int editorSource) {
    ViewPress p;
    if (alarmState < kAlarmStopped && barHidden) {
        p.showBarOnly = true;
        return p;
    }
    if (tiled) {
        p.selectCamera = true;
        p.followEditor = alarmState == kAlarmStopped && editorSource == kSourceLive;
    } else {
        p.setZoomPoint = true;
    }
    return p;
}
