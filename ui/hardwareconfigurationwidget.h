#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QGridLayout;

// One line of "conf.txt" / "confnext.txt": name TAB value, underscores read as
// spaces; a line without a value is a heading.
struct HardwareLine {
    QString name;
    QString value;
};
std::vector<HardwareLine> parseHardwareLines(const QByteArray& text);

// The read-only hardware configuration viewer: two pages from the files in the
// working directory. The row named "Count" shows the number of cameras found.
class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    HardwareConfigurationWidget(QString dir, std::function<int()> camerasFound,
                                QWidget* parent = nullptr);

    int page() const { return m_page; }
    // The texts of the shown rows, name and value.
    std::vector<HardwareLine> shownLines() const { return m_shown; }

public slots:
    void slotNextpage();
    void slotConfirm();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void fill();

    QString m_dir;
    std::function<int()> m_camerasFound;
    int m_page = 0;
    QWidget* m_grid = nullptr;
    std::vector<HardwareLine> m_shown;
};
