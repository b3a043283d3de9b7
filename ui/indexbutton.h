#pragma once

#include <QTimer>
#include <QWidget>
#include <array>

class QComboBox;
class QPushButton;
class QLabel;
class QVBoxLayout;
struct SystemParams;

// The buttons of the main window's bar, in creation order.
enum IndexButtonId {
    kBtnMultiScreen,
    kBtnStartStop,
    kBtnSystemParam,
    kBtnResample,
    kBtnAreaSettings,
    kBtnAccounts,
    kBtnStatistics,
    kBtnSkip,
    kBtnHelp,
    kBtnProductSnapshot,
    kBtnCavitySnapshot,
    kBtnDetectionChooser,
    kBtnSnapshot,
    kBtnAcquisitionMode,
    kIndexButtonCount
};

// Which buttons the bar shows. shown: the buttons-shown flag; statisticsAtStart:
// enable_statistics as it was at start-up.
std::array<bool, kIndexButtonCount> indexButtonVisibility(const SystemParams& p, bool shown,
                                                          bool statisticsAtStart);

// The button bar: a header that folds the buttons away and the buttons below it. It only
// forwards presses; the main window decides. Hides itself after 120 s without a press on a
// camera view.
class IndexButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 230;
    static constexpr int kHeaderHeight = 110;  // presses above this toggle the buttons
    static constexpr int kAutoHideMs = 120000;

    // params is read on every visibility update; it must outlive the bar.
    IndexButton(const SystemParams& params, bool statisticsAtStart, QWidget* parent = nullptr);

    bool buttonsShown() const { return m_shown; }
    // Applies the visibility table with the current flag and texts.
    void updateButtons();
    // Shows the bar with its buttons on top (a plain show() also sets the flag).
    void showBar();
    // The start/stop caption: "Stop Detection" while detecting.
    void setDetecting(bool detecting);
    // The skip caption: "stop skip" while skipping.
    void setSkipping(bool skipping);
    // Detection chosen for the multi-detection snapshot.
    int chosenDetection() const;
    // Restarts the 120 s auto-hide timer (a press on a camera view).
    void restartAutoHide();
    QTimer& autoHideTimer() { return m_hideTimer; }
    QWidget* button(IndexButtonId id) const { return m_buttons[id]; }

public slots:
    void SlotShowHideTimeout();

signals:
    void multiScreenClicked();
    void startStopClicked();
    void systemParamClicked();
    void resampleClicked();
    void areaSettingsClicked();
    void accountsClicked();
    void statisticsClicked();
    void skipClicked();
    void helpClicked();
    void productSnapshotClicked();
    void cavitySnapshotClicked();
    void snapshotClicked(int detection);
    void acquisitionModeClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    // Every show of the bar shows its buttons again.
    void showEvent(QShowEvent* e) override;

private:
    QPushButton* addButton(IndexButtonId id, void (IndexButton::*signal)());

    const SystemParams& m_params;
    bool m_statisticsAtStart = false;
    bool m_shown = true;
    bool m_detecting = true;
    bool m_skipping = false;
    std::array<QWidget*, kIndexButtonCount> m_buttons{};
    QComboBox* m_chooser = nullptr;
    QVBoxLayout* m_column = nullptr;
    QTimer m_hideTimer;
};
