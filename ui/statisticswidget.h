#pragma once

#include <QList>
#include <QWidget>
#include <array>

class ExportTarget;
class Histogram;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabBar;
class ResStatistics;
class StatisticsExporter;

// The counts of one (camera, detection) node of the statistics display, 8 =
// all: the day and night shift with their totals and hourly charts, and the
// whole day's production, NG count and NG rate.
class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    CameraStatisticsWidget(ResStatistics& stats, QWidget* parent = nullptr);
    void setNode(int camera, int detection);
    int camera() const { return m_camera; }
    int detection() const { return m_detection; }
    // Reads the node from the store's display tree.
    void refresh();
    QString valueText(int row, int column) const;  // row 0 day, 1 night, 2 total

protected:
    void showEvent(QShowEvent* e) override;

private:
    ResStatistics& m_stats;
    int m_camera = 8, m_detection = 8;
    std::array<std::array<QLabel*, 3>, 3> m_values{};
    std::array<Histogram*, 2> m_charts{};
};

// The detection pages of one camera tab (camera index 8 = all cameras): a tab
// for all detections, then one per used detection named as the mode names it.
class CamereaTabWidget : public QWidget {
    Q_OBJECT
public:
    CamereaTabWidget(ResStatistics& stats, int systemMode, QWidget* parent = nullptr);
    void setCamera(int camera);
    QTabBar* tabs() { return m_tabs; }
    CameraStatisticsWidget* page() { return m_page; }

private:
    QTabBar* m_tabs;
    CameraStatisticsWidget* m_page;
};

// The statistics screen: the list of days (the running one first, then the
// archive newest first), the camera and detection pages, Return and the
// spreadsheet export. A full-screen child of the main window.
class StatisticsWidget : public QWidget {
    Q_OBJECT
public:
    // exporter may be null (no export button action).
    StatisticsWidget(ResStatistics& stats, int systemMode, StatisticsExporter* exporter,
                     QWidget* parent = nullptr);
    ~StatisticsWidget() override;

    QListWidget* days() { return m_days; }
    QTabBar* cameraTabs() { return m_cameras; }
    CamereaTabWidget* cameraPage() { return m_page; }
    QPushButton* returnButton() { return m_return; }
    QPushButton* exportButton() { return m_export; }
    bool exporting() const { return m_exporting; }

public slots:
    void SlotConfirm();
    void UpdateRecord(QListWidgetItem* item);
    void SlotExportData();
    // Clears the list and fills it anew; shows the running day.
    void refillDays();
    // Refreshes the page shown (after a counted result on the running day).
    void refreshPage();

signals:
    void returned();
    void exportFinished(bool written);

protected:
    void showEvent(QShowEvent* e) override;

private:
    ResStatistics& m_stats;
    StatisticsExporter* m_exporter;
    QListWidget* m_days;
    QTabBar* m_cameras;
    CamereaTabWidget* m_page;
    QPushButton* m_return;
    QPushButton* m_export;
    bool m_exporting = false;
};
