#pragma once

#include <QWidget>

class QListWidget;
class QListWidgetItem;
class RecordTableModel;
class QTableView;

// The operation-record page: the list of record dates (today first, then the
// archived files) and the rows of the selected one, read-only. Rows are read
// whole through a short read-only connection, so the record stays writable.
class RecordViewer : public QWidget {
    Q_OBJECT
public:
    // dir: the working directory with RECORD.db and the archive folder RECORD.
    RecordViewer(const QString& dir, QWidget* parent = nullptr);

    QListWidget* dates() const { return m_dates; }
    QTableView* table() const { return m_table; }
    int rowCount() const;

public slots:
    // Fills the date list and shows the first row.
    void refresh();
    void UpdateRecord(QListWidgetItem* item);

private:
    QString m_dir;
    QListWidget* m_dates;
    QTableView* m_table;
    RecordTableModel* m_model;
};
