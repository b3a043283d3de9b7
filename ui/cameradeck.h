#pragma once

#include "viewlayout.h"

#include <QObject>
#include <QSize>
#include <QTimer>
#include <array>
#include <functional>

class CammerWidget;
class IndexButton;
class ViewToolBar;

// The main window's camera views as one piece: which views show where (one camera alone or
// all tiled), the zoom and pan of the shown view, the view tools with their 30 s timer and
// what a press on a view does. The main window owns the widgets and forwards its slots here.
class CameraDeck : public QObject {
    Q_OBJECT
public:
    static constexpr int kToolTimeoutMs = 30000;
    static constexpr int kHintMs = 3000;

    // views: the eight camera views (children of the window); tools and bar may be null.
    CameraDeck(std::array<CammerWidget*, 8> views, ViewToolBar* tools, IndexButton* bar,
               QObject* parent = nullptr);

    void setPanelSize(QSize s) { m_panel = s; }
    void setCameraCount(int n);
    int cameraCount() const { return m_cameraCount; }
    // The camera shown alone, or cameraCount() when all are tiled.
    int shownCamera() const { return m_shown; }
    bool tiled() const { return m_cameraCount > 1 && m_shown == m_cameraCount; }
    // image_adjust: the view tools are offered only when it is on.
    void setImageAdjust(bool on);
    // True while a screen that blocks the multi-screen button is shown (parameters, regions).
    void setScreenBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    // Alarm state and editor source of the cycle, for presses on the views.
    void setAlarmState(int alarmState, int editorSource);

    const ViewZoom& zoom() const { return m_zoom; }
    const ViewToolState& toolState() const { return m_tools; }
    QTimer& toolTimer() { return m_toolTimer; }
    QTimer& hintTimer() { return m_hintTimer; }

public slots:
    // Shows camera c alone (the camera-selection screen).
    void showCamera(int c);
    // All cameras tiled, unconditionally (the NG alarm).
    void showAll();
    void ChangeCammer();
    void SlotReturn();
    void MShowHide(int state);
    void MHideAll();
    void MScale(int delta);
    void MEnlargeScale();
    void MRecovery();
    void MReductionScale();
    void MTimerScale();
    void SlotMove(int dx, int dy);
    void SlotMoveT() { SlotMove(0, -1); }
    void SlotMoveB() { SlotMove(0, 1); }
    void SlotMoveL() { SlotMove(-1, 0); }
    void SlotMoveR() { SlotMove(1, 0); }
    // A press on a camera view outside region editing.
    void SlotViewPressed(int camera, QPoint pos);
    // A view shows a hint: it is cleared after 3 s.
    void SlotDrawHint();

signals:
    void shownCameraChanged(int camera);
    // In an alarm with the live source, a press on a tiled view selects the editor's camera.
    void editorCameraFollows(int camera);

private:
    void applyLayout();
    void applyZoom();
    void toolUsed();

    std::array<CammerWidget*, 8> m_views;
    ViewToolBar* m_toolBar = nullptr;
    IndexButton* m_bar = nullptr;
    QSize m_panel{1280, 800};
    int m_cameraCount = 1;
    int m_shown = 0;
    int m_alarmState = 0;
    int m_editorSource = -1;
    ViewZoom m_zoom;
    ViewToolState m_tools;
    QTimer m_toolTimer;
    QTimer m_hintTimer;
    std::function<bool()> m_busy;
};
