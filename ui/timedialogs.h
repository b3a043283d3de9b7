#pragma once

#include "boxes.h"

#include <QDateTime>

class ComboBox;
class EditDateTime;

// The time-setting dialog: a date and a time editor over the background
// picture, Confirm and Cancel. The dates it offers are those the panel's
// hardware clock keeps.
class ModifyTimeWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ModifyTimeWidget(QWidget* parent = nullptr);

    // Both editors show now.
    void refresh(const QDateTime& now);
    // The date and time the editors hold.
    QDateTime chosenTime() const;
    EditDateTime* entry() const { return m_entry; }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void placeEntry();

    EditDateTime* m_entry;
};

// The calibration dialog: how many points ("4", "9", "25") the touchscreen
// calibration uses.
class ChooseCaliNumWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ChooseCaliNumWidget(QWidget* parent = nullptr);

    // Sets the question and selects the first item.
    void prepare();
    // The points of the selected item: 4, 9 or 25.
    int points() const;
    ComboBox* pointList() const { return m_points; }

protected:
    QRect messageRect() const override;
    int messageAlignment() const override { return Qt::AlignLeft | Qt::AlignVCenter; }

private:
    ComboBox* m_points;
};
