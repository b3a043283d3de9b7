/*
 * Coordinates the eight camera widgets, the tool bar and the index bar. It keeps the camera count
 * and which camera is shown: an index, or the count itself meaning all are tiled. It lays the
 * widgets out through cameraViewRects and pushes m_zoom into the selected view only. Tool-bar
 * signals drive zoom and pan slots, and each of them restarts the single-shot tool timer; when
 * that timer fires, m_tools.timeout() changes the tool state mirrored to the bar. Presses on a
 * view go through decideViewPress, which chooses between showing the bar, selecting a camera and
 * setting a zoom point.
 */
#include "cameradeck.h"

#include "cammerwidget.h"
#include "indexbutton.h"
#include "viewtools.h"

#include <algorithm>

CameraDeck::CameraDeck(std::array<CammerWidget*, 8> views, ViewToolBar* tools, IndexButton* bar,
                       QObject* parent)
    : QObject(parent), m_views(views), m_toolBar(tools), m_bar(bar) {
    // Single-shot and restarted by toolUsed on every tool action, so it fires only after
    // kToolTimeoutMs without any tool use.
    m_toolTimer.setSingleShot(true);
    m_toolTimer.setInterval(kToolTimeoutMs);
    connect(&m_toolTimer, &QTimer::timeout, this, &CameraDeck::MTimerScale);
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kHintMs);
    // One timer serves all views: a hint on any view restarts it, and on expiry every view's hint
    // is cleared, not only the one that showed it.
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        for (CammerWidget* v : m_views)
            if (v)
                v->clearHint();
    });
    for (CammerWidget* v : m_views) {
        // Null entries are allowed; they are also skipped in applyLayout and applyZoom.
        if (!v)
            continue;
        connect(v, &CammerWidget::pressed, this, &CameraDeck::SlotViewPressed);
        connect(v, &CammerWidget::hintShown, this, &CameraDeck::SlotDrawHint);
    }
    if (m_toolBar) {
        connect(m_toolBar, &ViewToolBar::moveUp, this, &CameraDeck::SlotMoveT);
        connect(m_toolBar, &ViewToolBar::moveDown, this, &CameraDeck::SlotMoveB);
        connect(m_toolBar, &ViewToolBar::moveLeft, this, &CameraDeck::SlotMoveL);
        connect(m_toolBar, &ViewToolBar::moveRight, this, &CameraDeck::SlotMoveR);
        connect(m_toolBar, &ViewToolBar::enlarge, this, &CameraDeck::MEnlargeScale);
        connect(m_toolBar, &ViewToolBar::restore, this, &CameraDeck::MRecovery);
        connect(m_toolBar, &ViewToolBar::reduce, this, &CameraDeck::MReductionScale);
    }
}

void CameraDeck::setCameraCount(int n) {
    // Clamped to the eight views, and m_shown is pulled down to stay within 0..count, where count
    // itself means tiled. Example: count 4 tiled (m_shown 4), then setCameraCount(2) gives m_shown
    // 2, which is still tiled.
    m_cameraCount = std::clamp(n, 0, 8);
    if (m_shown > m_cameraCount)
        m_shown = m_cameraCount;
}

void CameraDeck::setImageAdjust(bool on) {
    m_tools.setImageAdjust(on);
    if (m_toolBar)
        m_toolBar->setState(m_tools.state());
}

void CameraDeck::setAlarmState(int alarmState, int editorSource) {
    m_alarmState = alarmState;
    m_editorSource = editorSource;
}

void CameraDeck::applyLayout() {
    const QVector<QRect> rects = cameraViewRects(m_panel, m_cameraCount, m_shown);
    for (int c = 0; c < 8; ++c) {
        CammerWidget* v = m_views[c];
        if (!v)
            continue;
        // A camera index with no rect or an empty rect has its widget hidden, so views beyond what
        // the layout returns disappear.
        const QRect r = c < rects.size() ? rects[c] : QRect();
        if (r.isEmpty()) {
            v->hide();
            continue;
        }
        v->setGeometry(r);
        v->show();
    }
    // Zoom is reapplied after the geometry because the selected view may have changed.
    applyZoom();
}

void CameraDeck::applyZoom() {
    // With one camera, view 0 takes the zoom. When tiled, m_shown equals the count, an index past
    // the shown cameras, so every tiled view is drawn at zoom 1 with no offset.
    const int selected = m_cameraCount == 1 ? 0 : m_shown;
    for (int c = 0; c < 8; ++c)
        if (m_views[c])
            m_views[c]->setViewTransform(c == selected ? m_zoom.zoom() : 1.0,
                                         c == selected ? m_zoom.offset() : QPointF());
}

void CameraDeck::ChangeCammer() {
    // Every change of the shown camera drops zoom and pan; with at most one camera, view 0 is
    // forced.
    m_zoom.reset();
    if (m_cameraCount <= 1) {
        m_shown = 0;
        MShowHide(1);
    }
    applyLayout();
    // Emitted even when the shown camera did not actually change.
    emit shownCameraChanged(m_shown);
}

void CameraDeck::showCamera(int c) {
    // Out-of-range indices are ignored; with a count of 0, every index is.
    if (c < 0 || c >= m_cameraCount)
        return;
    m_shown = c;
    ChangeCammer();
}

void CameraDeck::showAll() {
    m_shown = m_cameraCount;
    ChangeCammer();
}

void CameraDeck::SlotReturn() {
    // An unset m_busy counts as not busy.
    if (m_busy && m_busy())
        return;
    // With one camera there is nothing to tile, so return only undoes zoom and pan.
    if (m_cameraCount <= 1) {
        m_zoom.reset();
        applyZoom();
        return;
    }
    showAll();
}

void CameraDeck::MShowHide(int state) {
    m_tools.show(state);
    if (m_toolBar)
        m_toolBar->setState(m_tools.state());
}

void CameraDeck::MHideAll() {
    MShowHide(0);
}

void CameraDeck::toolUsed() {
    m_toolTimer.start();
}

void CameraDeck::MScale(int delta) {
    toolUsed();
    m_zoom.scale(delta);
    applyZoom();
}

void CameraDeck::MEnlargeScale() {
    toolUsed();
    // Enlarges only when the tool state accepts the press, but the bar state is refreshed either
    // way.
    if (m_tools.enlargePressed())
        m_zoom.enlarge();
    if (m_toolBar)
        m_toolBar->setState(m_tools.state());
    applyZoom();
}

void CameraDeck::MRecovery() {
    toolUsed();
    m_zoom.reset();
    applyZoom();
}

void CameraDeck::MReductionScale() {
    toolUsed();
    m_zoom.reduce();
    applyZoom();
}

void CameraDeck::MTimerScale() {
    m_toolTimer.stop();
    m_tools.timeout();
    if (m_toolBar)
        m_toolBar->setState(m_tools.state());
}

void CameraDeck::SlotMove(int dx, int dy) {
    toolUsed();
    m_zoom.move(dx, dy);
    applyZoom();
}

void CameraDeck::SlotViewPressed(int camera, QPoint pos) {
    // False when there is no bar, so a missing bar never counts as hidden.
    const bool barHidden = m_bar && !m_bar->isVisible();
    const ViewPress press = decideViewPress(m_alarmState, barHidden, tiled(), m_editorSource);
    if (m_bar && press.restartBarTimer)
        m_bar->restartAutoHide();
    if (press.showBarOnly) {
        if (m_bar)
            m_bar->showBar();
        return;
    }
    if (press.selectCamera) {
        showCamera(camera);
        // Emitted after showCamera, so listeners already see the new shown camera.
        if (press.followEditor)
            emit editorCameraFollows(camera);
        return;
    }
    if (press.setZoomPoint) {
        // pos is in the pressed view's coordinates and is mapped into its parent for the zoom
        // point; an out-of-range camera or a null view passes pos through unchanged.
        CammerWidget* v = camera >= 0 && camera < 8 ? m_views[camera] : nullptr;
        m_zoom.setPoint(v ? v->mapToParent(pos) : pos);
    }
}

void CameraDeck::SlotDrawHint() {
    m_hintTimer.start();
}
