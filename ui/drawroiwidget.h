#pragma once

#include "regioneditor.h"

#include <QWidget>
#include <array>

class QComboBox;
class QVBoxLayout;

// The region editor's button column over the edge of the camera views: it
// shows the buttons and combos the editor's layout asks for and forwards each
// press to the editor slot of the same name.
class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    // showSize: the camera view area (gShowW x gShowH) the column lies over.
    DrawROIWidget(RegionEditor& editor, QSize showSize, QWidget* parent = nullptr);

    QWidget* widget(EditorWidget w) const { return m_widgets[std::size_t(w)]; }
    QComboBox* sourceCombo() const { return m_source; }
    QComboBox* cameraCombo() const { return m_camera; }
    QComboBox* detectionCombo() const { return m_detection; }

public slots:
    // Shows the widgets of the current source, page and alarm state with their
    // texts, refills the combos and places the column.
    void SlotChangePage();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QComboBox* addCombo(EditorWidget w, void (RegionEditor::*slot)(int));
    void addButton(EditorWidget w, void (RegionEditor::*slot)());
    static void fill(QComboBox* combo, const QStringList& items, int index);

    RegionEditor& m_editor;
    QSize m_show;
    QVBoxLayout* m_column = nullptr;
    std::array<QWidget*, std::size_t(EditorWidget::Count)> m_widgets{};
    QComboBox* m_source = nullptr;
    QComboBox* m_camera = nullptr;
    QComboBox* m_detection = nullptr;
};
