#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class ColorButton;
class QLabel;
class QListWidget;
class RegionReplay;
class ReplayWorker;
struct ReplayEntry;
struct ReplayTally;

// The replay's texts in the current language.
// "3 of 50 OK images would now alarm; 1 of 12 NG images would now pass" (and
// the pictures that could not be judged).
QString replaySummary(const ReplayTally& t);
QString replayProgress(int judged, int total);
// One flipped picture: camera, detection, picture number and time, verdicts.
QString replayEntryText(const ReplayEntry& e, int mode);

// The what-if replay before the save question, beside the camera view: a
// progress line while the stored pictures are judged on a worker thread, then
// one summary line and the list of pictures whose verdict would flip. Tapping
// a row opens that picture in the view (through open). "Skip" (while judging)
// or "Continue" goes on to the save question; "Back to Edit" returns to the
// regions. Modal like the other boxes: the cycle goes on meanwhile.
class ReplayBox : public QDialog {
    Q_OBJECT
public:
    // mode: system_mode, for the detection labels.
    ReplayBox(RegionReplay& replay, int mode, std::function<void(int entry)> open,
              QWidget* parent = nullptr);
    ~ReplayBox() override;

    // Starts judging; judgingDone() when every picture is judged.
    void start();
    // start() and exec(): true to go on to the save question.
    bool run();
    bool judging() const;
    // The screen edge the box stands at (the button column's, as a rule); the
    // side button moves it to the other edge so that a picture stays in sight.
    void setOnLeft(bool left);
    bool onLeft() const { return m_left; }

    QLabel* progressLine() const { return m_progress; }
    QLabel* summaryLine() const { return m_summary; }
    QListWidget* list() const { return m_list; }
    ColorButton* continueButton() const { return m_continue; }
    ColorButton* backButton() const { return m_back; }
    ColorButton* sideButton() const { return m_side; }

signals:
    void judgingDone();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;

private:
    void judged(int index, const ReplayEntry& e);
    void done(bool cancelled);
    void layOut();

    RegionReplay& m_replay;
    int m_mode;
    std::function<void(int)> m_open;
    std::unique_ptr<ReplayWorker> m_worker;
    int m_judged = 0;
    bool m_done = false;
    bool m_left = false;
    QLabel* m_title;
    QLabel* m_progress;
    QLabel* m_summary;
    QListWidget* m_list;
    ColorButton* m_continue;
    ColorButton* m_back;
    ColorButton* m_side;
};
