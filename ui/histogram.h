#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// Bar chart of hourly OK (green) and NG (red) counts: one slot per hour with
// its label under the base line and the two bars side by side.
class Histogram : public QWidget {
    Q_OBJECT
public:
    explicit Histogram(QWidget* parent = nullptr);
    // The bar count is the shortest of the three lists.
    void setData(QList<int> hours, QList<int> ok, QList<int> ng);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<int> m_hours, m_ok, m_ng;
};
