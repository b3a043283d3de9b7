#pragma once

#include "cameraviewstate.h"
#include "viewtexts.h"

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <QTimer>
#include <QTransform>
#include <QVector>
#include <QWidget>
#include <array>
#include <functional>

class QPainter;

// The view of one camera on the main window: the frame or the editor's source scaled to the
// view, the regions with their verdict colours and values, the status lines, the countdown,
// the counters and the cavity numbers; blinking alarm pixels while the machine is stopped by
// an NG. It paints whatever CameraViewState holds and forwards presses; the cycle, the editor
// and the main window fill the state and decide.
class CammerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 1000;

    explicit CammerWidget(int camera, QWidget* parent = nullptr);

    int camera() const { return m_state.camera; }
    // The state to paint; change it, then update() (or use setState).
    CameraViewState& state() { return m_state; }
    const CameraViewState& state() const { return m_state; }
    void setState(const CameraViewState& s);

    // The colour table of 8-bit frames (the main window's gray table).
    void setGrayTable(const QVector<QRgb>& table) { m_grayTable = table; }
    // Region geometry is in display pixels of this size (gShowW x gShowH); an empty size
    // takes the vision library's globals.
    void setDisplaySpace(QSize s) { m_displaySpace = s; }
    QSizeF displaySpace() const;
    // Zoom and pan of the main window, applied when this is the selected view.
    void setViewTransform(double zoom, QPointF offset);
    // Display pixels to widget pixels (zoom, pan and the scale of the view).
    QTransform displayToWidget() const;

    // Alarm blinking: started by the cycle for every NG camera.
    void startAlarmBlink();
    int blinkPhase() const { return m_blinkPhase; }
    bool blinking() const { return m_blinkTimer.isActive(); }

    // A hint line drawn over the view until clearHint (the main window's 3 s hint timer).
    void showHint(const QString& text);
    void clearHint();

    // Receives every rendered or stamped result image (kind 0 NG, 1 OK), for the saved-image
    // slots of the image saver.
    using ResultSink = std::function<void(int camera, int detect, int kind, const QImage&)>;
    void setResultSink(ResultSink sink) { m_sink = std::move(sink); }
    // The last result image of (detect, kind) (a copy, under gSaveLock).
    QImage resultImage(int detect, int kind) const;

public slots:
    // Blink-timer slot: flips the alarm pixels; stops once the camera is OK again.
    void TimerShowAlarm();
    // Renders the result image of detect from the state's aligned image and regions (the
    // state must hold detect's results); ok 1 = OK image, 0 = NG image.
    void SaveFailImage(int detect, int ok);
    // Stamps the release text of the state's release code of detect on the stored result
    // image of (detect, kind); returns the code afterwards, also written to the state.
    int UpdateFailImage(int detect, int kind);

signals:
    // A press outside region editing (widget pixels).
    void pressed(int camera, QPoint pos);
    // A press while the editor edits regions on the template (display pixels).
    void editorPressed(int camera, QPointF displayPos);
    // The finger moved or lifted after an editor press (display pixels).
    void editorMoved(int camera, QPointF displayPos);
    void editorReleased(int camera);
    void hintShown();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Fonts;
    // Positions of the status rows: status line, countdown and second line.
    struct TextRows {
        ColouredText status;
        QString second, countdown, aver;
        int row1 = 0, countdownX = 0, secondX = 0, secondBase = 0, bandBottom = 0;
        bool verdictShown = false;
        int verdictBase = 0;
        QRect verdictBox;  // where "OK" / "NG" goes
        QRect averBox;     // "Aver %1": at the end of the second row when it fits
    };
    TextRows textRows(const Fonts& f) const;
    void paintImage(QPainter& p, const cv::Mat& image);
    void paintFrameAndOverlays(QPainter& p, const Fonts& f);
    void paintRegions(QPainter& p, const Fonts& f);
    void paintLegend(QPainter& p, const Fonts& f);
    void paintTexts(QPainter& p, const Fonts& f);
    void paintRecords(QPainter& p, const Fonts& f);
    void paintRecentNg(QPainter& p, const Fonts& f);
    void paintReplay(QPainter& p, const Fonts& f);
    void paintDrawingAids(QPainter& p);
    bool regionsShown() const;

    CameraViewState m_state;
    cv::Mat m_reduced;  // the frame reduced to the view's size (reused buffer)
    QVector<QRgb> m_grayTable;
    QSize m_displaySpace;
    bool m_editorTouch = false;  // an editor press not yet released
    double m_zoom = 1.0;
    QPointF m_offset;
    int m_blinkPhase = 0;
    QTimer m_blinkTimer;
    QString m_hint;
    ResultSink m_sink;
    std::array<std::array<QImage, 2>, 8> m_results;  // [detect][kind], under gSaveLock
};
