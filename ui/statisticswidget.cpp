/*
 * Builds the statistics screen from three nested widgets over one shared ResStatistics.
 * StatisticsWidget holds the day list and the camera tabs. CamereaTabWidget adds the detection
 * tabs. CameraStatisticsWidget shows one (camera, detection) node. Picking a day switches the
 * store's shown day and refreshes the page. Tabs map index 0 to 8 (all) and index i to i − 1
 * before setNode() refreshes. Export runs on a child QThread while the screen is hidden, and the
 * destructor waits for such threads.
 */
#include "statisticswidget.h"

#include "barbutton.h"
#include "display.h"
#include "globals.h"
#include "histogram.h"
#include "resstatistics.h"
#include "statisticsexporter.h"
#include "viewtexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kMsgAllCameras = 1126, kMsgCameraN = 1543, kMsgAllDetections = 1544;
constexpr int kMsgDetectionN = 1545, kMsgMorning = 1546, kMsgOkTotal = 1547;
constexpr int kMsgNgTotal = 1548, kMsgNight = 1549, kMsgTotal = 1550, kMsgProduced = 1551;
constexpr int kMsgReturn = 1507, kMsgExport = 1429;

int textPx() {
    return largeLayout() ? 20 : 14;
}

QString tabStyle() {
    return QStringLiteral(
               "QTabBar::tab{min-width: %1px; height: %2px; font-size: %3px; padding: 0 %4px;"
               " color: #dde6ee; background: #2b3a47; border: 1px solid #3d6f98;}"
               "QTabBar::tab:selected{background: #3d6f98;}")
        .arg(largeLayout() ? 130 : 70)
        .arg(largeLayout() ? 44 : 30)
        .arg(largeLayout() ? 20 : 13)
        .arg(largeLayout() ? 10 : 5);
}

QLabel* caption(const QString& text, QWidget* parent, const char* style = "color:#dde6ee;") {
    auto* l = new QLabel(text, parent);
    l->setFont(pixelFont(kTextFont, textPx()));
    l->setStyleSheet(QLatin1String(style));
    return l;
}

}  // namespace

CameraStatisticsWidget::CameraStatisticsWidget(ResStatistics& stats, QWidget* parent)
    : QWidget(parent), m_stats(stats) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(largeLayout() ? 16 : 6);
    grid->setVerticalSpacing(2);
    const QSize valueSize = largeLayout() ? QSize(120, 36) : QSize(70, 24);
    auto value = [&](const char* style) {
        QLabel* l = caption(QString(), this, style);
        l->setMinimumSize(valueSize);
        return l;
    };
    // Each shift row is followed by its chart row, so the grid rows are day 0, chart 1, night 2,
    // chart 3 and total 4.
    const int titles[3] = {kMsgMorning, kMsgNight, kMsgTotal};
    for (int r = 0; r < 3; ++r) {
        const int row = r * 2;
        QLabel* title = caption(tx(titles[r]), this, "color:#dde6ee; font-weight:bold;");
        title->setMinimumWidth(largeLayout() ? 150 : 80);
        grid->addWidget(title, row, 0);
        // Shift rows label their first count as the OK total; the total row labels it as produced.
        grid->addWidget(caption(tx(r < 2 ? kMsgOkTotal : kMsgProduced), this), row, 1);
        m_values[std::size_t(r)][0] = value(r < 2 ? "color:green;" : "color:#dde6ee;");
        grid->addWidget(m_values[std::size_t(r)][0], row, 2);
        grid->addWidget(caption(tx(kMsgNgTotal), this), row, 3);
        m_values[std::size_t(r)][1] = value("color:red;");
        grid->addWidget(m_values[std::size_t(r)][1], row, 4);
        // The total row gets the NG rate in column 5 instead of a chart.
        if (r == 2) {
            m_values[2][2] = value("color:red;");
            grid->addWidget(m_values[2][2], row, 5);
        } else {
            auto* chart = new Histogram(this);
            m_charts[std::size_t(r)] = chart;
            // The chart spans all seven columns and its row takes the extra height.
            grid->addWidget(chart, row + 1, 0, 1, 7);
            grid->setRowStretch(row + 1, 1);
        }
    }
    // Column 6 absorbs the spare width so the values stay packed to the left.
    grid->setColumnStretch(6, 1);
}

void CameraStatisticsWidget::setNode(int camera, int detection) {
    m_camera = camera;
    m_detection = detection;
    refresh();
}

void CameraStatisticsWidget::refresh() {
    const int c = m_camera, d = m_detection;
    // kind indexes the store as the rows do: 0 day shift, 1 night shift; the total (2) is handled
    // below.
    for (int kind = 0; kind < 2; ++kind) {
        const auto k = std::size_t(kind);
        m_values[k][0]->setText(QString::number(m_stats.value(kind, true, c, d)));
        m_values[k][1]->setText(QString::number(m_stats.value(kind, false, c, d)));
        m_charts[k]->setData(statHours(kind), m_stats.hourSeries(kind, true, c, d),
                             m_stats.hourSeries(kind, false, c, d));
    }
    const int ok = m_stats.value(2, true, c, d), ng = m_stats.value(2, false, c, d);
    // Produced is OK + NG, summed as qint64 so two int counts cannot overflow; e.g. ok 90 and ng
    // 10 show 100.
    m_values[2][0]->setText(QString::number(qint64(ok) + ng));
    m_values[2][1]->setText(QString::number(ng));
    m_values[2][2]->setText(ngRateText(ok, ng));
}

QString CameraStatisticsWidget::valueText(int row, int column) const {
    // Out-of-range cells and unbuilt labels give an empty string.
    if (row < 0 || row > 2 || column < 0 || column > 2)
        return {};
    const QLabel* l = m_values[std::size_t(row)][std::size_t(column)];
    return l ? l->text() : QString();
}

void CameraStatisticsWidget::showEvent(QShowEvent* e) {
    refresh();
    QWidget::showEvent(e);
}

CamereaTabWidget::CamereaTabWidget(ResStatistics& stats, int systemMode, QWidget* parent)
    : QWidget(parent), m_tabs(new QTabBar(this)), m_page(new CameraStatisticsWidget(stats, this)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_tabs->setStyleSheet(tabStyle());
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->addTab(tx(kMsgAllDetections));
    for (int d = 0; d < stats.detections(); ++d)
        m_tabs->addTab(tx(kMsgDetectionN).arg(detectionLabel(systemMode, d)));
    v->addWidget(m_tabs);
    v->addWidget(m_page, 1);
    CameraStatisticsWidget* page = m_page;
    connect(m_tabs, &QTabBar::currentChanged, page,
            [page](int index) { page->setNode(page->camera(), index == 0 ? 8 : index - 1); });
}

void CamereaTabWidget::setCamera(int camera) {
    const int index = m_tabs->currentIndex();
    // Index −1 (no tab) also maps to all detections.
    m_page->setNode(camera, index <= 0 ? 8 : index - 1);
}

StatisticsWidget::StatisticsWidget(ResStatistics& stats, int systemMode,
                                   StatisticsExporter* exporter, QWidget* parent)
    : QWidget(parent),
      m_stats(stats),
      m_exporter(exporter),
      m_days(new QListWidget(this)),
      m_cameras(new QTabBar(this)),
      m_page(new CamereaTabWidget(stats, systemMode, this)),
      m_return(new BarButton(this)),
      m_export(new BarButton(this)) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1d, 0x26, 0x2e));
    setPalette(pal);

    m_days->setFont(pixelFont(kTextFont, textPx()));
    m_days->setFixedWidth(largeLayout() ? 200 : 130);
    m_days->setStyleSheet(
        QStringLiteral(
            "QListWidget{color:#dde6ee; background:#24313c; border:1px solid #3d6f98;}"
            "QListWidget::item{height:%1px;} QListWidget::item:selected{background:#3d6f98;}")
            .arg(largeLayout() ? 40 : 28));

    m_cameras->setStyleSheet(tabStyle());
    m_cameras->setExpanding(false);
    m_cameras->setUsesScrollButtons(true);
    m_cameras->addTab(tx(kMsgAllCameras));
    for (int c = 0; c < stats.cameras(); ++c)
        m_cameras->addTab(tx(kMsgCameraN).arg(c + 1).trimmed());

    const QSize button = largeLayout() ? QSize(240, 50) : QSize(150, 36);
    for (auto [b, id] : {std::pair{m_return, kMsgReturn}, std::pair{m_export, kMsgExport}}) {
        b->setText(tx(id));
        b->setFixedSize(button);
        // The text is fitted to the button less 12×6 pixels of padding.
        b->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, largeLayout() ? 22 : 15, tx(id),
                                                         button - QSize(12, 6), 8)));
    }

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(m_cameras);
    right->addWidget(m_page, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_return);
    buttons->addSpacing(20);
    buttons->addWidget(m_export);
    right->addLayout(buttons);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(6, 6, 6, 6);
    h->addWidget(m_days);
    h->addLayout(right, 1);

    CamereaTabWidget* page = m_page;
    connect(m_cameras, &QTabBar::currentChanged, page,
            [page](int index) { page->setCamera(index == 0 ? 8 : index - 1); });
    connect(m_days, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);
    connect(m_return, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    connect(m_export, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);
    // Opens on all cameras and all detections.
    m_page->setCamera(8);
}

StatisticsWidget::~StatisticsWidget() {
    // an export still writing finishes before the screen goes
    for (QThread* t : findChildren<QThread*>())
        t->wait();
}

void StatisticsWidget::showEvent(QShowEvent* e) {
    refillDays();
    QWidget::showEvent(e);
}

void StatisticsWidget::SlotConfirm() {
    hide();
    m_stats.showToday();
    emit returned();
}

void StatisticsWidget::refillDays() {
    m_days->clear();
    // Row 0 is always the running day; the archive is added in reverse order of archivedDays().
    m_days->addItem(m_stats.currentDate());
    const QStringList archived = m_stats.archivedDays();
    for (auto it = archived.crbegin(); it != archived.crend(); ++it)
        m_days->addItem(*it);
    m_days->setCurrentRow(0);
    // setCurrentRow() does not emit itemClicked, so the record is loaded directly.
    UpdateRecord(m_days->item(0));
}

void StatisticsWidget::UpdateRecord(QListWidgetItem* item) {
    if (!item)
        return;
    // Row 0 means the running day; other rows pass their text as the archived day's name.
    if (m_days->row(item) == 0)
        m_stats.showToday();
    else
        m_stats.showArchivedDay(item->text());  // unreadable: the display stays
    refreshPage();
}

void StatisticsWidget::refreshPage() {
    m_page->page()->refresh();
}

void StatisticsWidget::SlotExportData() {
    if (!m_exporter || m_exporting)
        return;
    // The screen is hidden while the exporter prepares and shown again if no job comes back.
    hide();
    const auto job = m_exporter->prepare();
    if (!job) {
        show();
        return;
    }
    // the workbook is written off the GUI thread; the cycle goes on meanwhile
    m_exporting = true;
    m_export->setEnabled(false);
    struct Result {
        bool ok = false;
        QString why;
    };
    // The shared result outlives the worker thread and is read by the finished handler.
    auto result = std::make_shared<Result>();
    QThread* worker = QThread::create([job = *job, result] { result->ok = job.run(&result->why); });
    // Parenting lets the destructor find and wait for the thread.
    worker->setParent(this);
    StatisticsExporter* exporter = m_exporter;
    QPushButton* button = m_export;
    // With this as context, the handler runs in this widget's thread, where the button, the
    // exporter and show() are used.
    connect(worker, &QThread::finished, this, [this, worker, exporter, button, result] {
        worker->deleteLater();
        m_exporting = false;
        button->setEnabled(true);
        exporter->finish(result->ok, result->why);
        show();
        emit exportFinished(result->ok);
    });
    worker->start();
}
