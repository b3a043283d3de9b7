/*
 * Builds the operation-record page: a date list whose first entry is today's live record file and
 * whose other entries are archived files, beside a read-only table of the chosen file's rows.
 * Choosing a date reads the whole file through OperationRecord::readAll and swaps the rows into
 * the table model in one reset. refresh rebuilds the list and then shows today's record.
 */
#include "recordviewer.h"

#include "display.h"
#include "globals.h"
#include "operationrecord.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>

namespace {
// Text ids of the three column titles, looked up through tx.
enum : int { kMsgTime = 1438, kMsgUser = 1439, kMsgContent = 1440 };
}

// The rows of one record file, held as read.
class RecordTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(std::vector<OperationRecord::Row> rows) {
        // A full model reset, because the whole row set is replaced at once rather than edited.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // A flat table: only the invisible root has children, and it has three columns.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        // Each row is indexed by column in header order: time, user, content.
        return m_rows[std::size_t(i.row())][std::size_t(i.column())];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Vertical)
            return section + 1;
        static constexpr int kTitles[3] = {kMsgTime, kMsgUser, kMsgContent};
        return section >= 0 && section < 3 ? tx(kTitles[section]) : QString();
    }

private:
    std::vector<OperationRecord::Row> m_rows;
};

RecordViewer::RecordViewer(const QString& dir, QWidget* parent)
    : QWidget(parent),
      m_dir(dir),
      m_dates(new QListWidget(this)),
      m_table(new QTableView(this)),
      m_model(new RecordTableModel(this)) {
    const QFont font = pixelFont(kTextFont, 14);
    m_dates->setFont(font);
    // The date list is wider on the large layout.
    m_dates->setFixedWidth(largeLayout() ? 160 : 120);
    m_table->setFont(font);
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:30px;}"));
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Rows have a fixed height of 22 pixels and cannot be resized.
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dates);
    layout->addWidget(m_table, 1);
    connect(m_dates, &QListWidget::itemClicked, this, &RecordViewer::UpdateRecord);
}

int RecordViewer::rowCount() const {
    return m_model->rowCount();
}

void RecordViewer::refresh() {
    m_dates->clear();
    m_dates->addItem(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_dates->addItems(OperationRecord::archivedDates(m_dir));
    // Row 0 is always today's date, so the page opens on the live record.
    m_dates->setCurrentRow(0);
    UpdateRecord(m_dates->item(0));
}

void RecordViewer::UpdateRecord(QListWidgetItem* item) {
    if (!item)
        return;
    const int row = m_dates->row(item);
    // Row 0 reads the live RECORD.db. Any other row reads the archived file named after its date
    // text inside the RECORD folder.
    const QString file =
        row == 0 ? m_dir + QStringLiteral("/RECORD.db")
                 : QStringLiteral("%1//%2.db").arg(m_dir + QStringLiteral("/RECORD"), item->text());
    std::vector<OperationRecord::Row> rows;
    OperationRecord::readAll(file, rows);
    m_model->setRows(std::move(rows));
    // Only the time and user columns are fitted, because the content column stretches as the last
    // section.
    m_table->resizeColumnToContents(0);
    m_table->resizeColumnToContents(1);
}
