#include "recordviewer.h"

#include "display.h"
#include "globals.h"
#include "operationrecord.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

namespace {
enum : int { kMsgTime = 1438, kMsgUser = 1439, kMsgContent = 1440 };
}

RecordViewer::RecordViewer(const QString& dir, QWidget* parent)
    : QWidget(parent),
      m_dir(dir),
      m_dates(new QListWidget(this)),
      m_table(new QTableView(this)),
      m_model(new QStandardItemModel(this)) {
    const QFont font = pixelFont(kTextFont, 14);
    m_dates->setFont(font);
    m_dates->setFixedWidth(largeLayout() ? 160 : 120);
    m_table->setFont(font);
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:30px;}"));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(22);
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
    m_dates->setCurrentRow(0);
    UpdateRecord(m_dates->item(0));
}

void RecordViewer::UpdateRecord(QListWidgetItem* item) {
    if (!item)
        return;
    const int row = m_dates->row(item);
    const QString file =
        row == 0 ? m_dir + QStringLiteral("/RECORD.db")
                 : QStringLiteral("%1//%2.db").arg(m_dir + QStringLiteral("/RECORD"), item->text());
    std::vector<OperationRecord::Row> rows;
    OperationRecord::readAll(file, rows);
    m_model->clear();
    m_model->setHorizontalHeaderLabels({tx(kMsgTime), tx(kMsgUser), tx(kMsgContent)});
    m_model->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < 3; ++c)
            m_model->setItem(r, c, new QStandardItem(rows[std::size_t(r)][std::size_t(c)]));
    m_table->resizeColumnToContents(0);
    m_table->resizeColumnToContents(1);
}
