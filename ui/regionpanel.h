#pragma once

#include "regioneditor.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class ColorButton;
class KeyboardHost;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class Slider;

// The small parameter panel next to the selected region of the shown camera:
// three sliders labelled by the region's function, the function, parameter
// switch, output, region switch and handle buttons, the nudge and move buttons
// and the move-all button. It shows what RegionEditor::panel() says and forwards
// every press to the editor slot of the same name; refreshes never write back.
class RegionPanel : public QWidget {
    Q_OBJECT
public:
    // showSize: the camera view area (gShowW x gShowH) the panel lies over.
    RegionPanel(RegionEditor& editor, KeyboardHost& keys, QSize showSize,
                QWidget* parent = nullptr);

    Slider* slider(int i) const { return m_sliders[std::size_t(i)]; }
    QPushButton* functionButton() const;
    QPushButton* paramSwitch() const;
    QPushButton* regionSwitch() const;
    QPushButton* handleButton() const;
    QPushButton* nudgeButton(int i) const;
    QPushButton* moveButton(int i) const;
    QPushButton* moveAllButton() const;
    QComboBox* outputCombo() const { return m_output; }
    QCheckBox* cavityBox(int i) const { return m_cavities[std::size_t(i)]; }

    // Region geometry (view coordinates) to this panel's parent: the shown view's
    // zoom, pan and place. Without it view coordinates are the parent's.
    void setViewToParent(std::function<QRect(const QRect&)> map) { m_toParent = std::move(map); }

public slots:
    // Shows the widgets of the selected region with their ranges, values and texts
    // (signals blocked) and places the panel next to the region. With no region
    // selected only the cavity check boxes stay, when the cavity numbers are shown.
    void SlotRefresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorButton* button(void (RegionEditor::*slot)());
    void place();

    RegionEditor& m_editor;
    QSize m_show;
    QGridLayout* m_grid = nullptr;
    std::array<Slider*, 3> m_sliders{};
    QLabel* m_funcLabel = nullptr;
    ColorButton* m_func = nullptr;
    ColorButton* m_paramSwitch = nullptr;
    QComboBox* m_output = nullptr;
    ColorButton* m_regionSwitch = nullptr;
    ColorButton* m_handle = nullptr;
    std::array<ColorButton*, 4> m_nudge{};
    std::array<ColorButton*, 4> m_move{};
    ColorButton* m_moveAll = nullptr;
    std::array<QCheckBox*, kCavityFlags> m_cavities{};
    std::function<QRect(const QRect&)> m_toParent;
    QWidget* m_cavityStrip = nullptr;
    std::vector<QWidget*> m_regionWidgets;  // everything but the cavity strip
};
