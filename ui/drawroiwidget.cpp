/*
 * Builds a column of buttons and three combo boxes that drive a RegionEditor, and keeps it in step
 * with that editor. The constructor creates each control once, wires it to one editor slot and
 * stores it in m_widgets under its EditorWidget value. SlotChangePage then reads the editor's
 * state to refill the combos, set the button texts and visibility, and size, place and show the
 * column, or hide it when the editor is closed. The column stays hidden until that first refresh.
 */
#include "drawroiwidget.h"

#include "barbutton.h"
#include "display.h"
#include "globals.h"
#include "inputrules.h"
#include "simplewidgets.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

DrawROIWidget::DrawROIWidget(RegionEditor& editor, QSize showSize, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_show(showSize) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(6, 8, 6, 8);
    m_column->setSpacing(largeLayout() ? 6 : 4);
    using W = EditorWidget;
    // The order of these calls sets the top-to-bottom order of the controls in the column.
    addButton(W::DispSwitching, &RegionEditor::SlotShowHide);
    addButton(W::EndSet, &RegionEditor::SlotReturn);
    m_source = addCombo(W::SourceCombo, &RegionEditor::SlotChangeSource);
    m_camera = addCombo(W::CameraCombo, &RegionEditor::SlotChangeCamera);
    m_detection = addCombo(W::DetectionCombo, &RegionEditor::SlotChangeDetect);
    addButton(W::PageButton, &RegionEditor::SlotChangeOp);
    addButton(W::DontDetect, &RegionEditor::SlotNoCheckCur);
    addButton(W::DrawRect, &RegionEditor::SlotDrawRect);
    addButton(W::Previous, &RegionEditor::SlotTempLast);
    addButton(W::AddTemp, &RegionEditor::SlotAddTemp);
    addButton(W::DrawCircle, &RegionEditor::SlotDrawCircle);
    addButton(W::Next, &RegionEditor::SlotTempNext);
    addButton(W::DrawPolygon, &RegionEditor::SlotDrawPloygn);
    addButton(W::DeleteTemp, &RegionEditor::SlotTempDeleteCur);
    addButton(W::DrawGesture, &RegionEditor::SlotDrawHand);
    addButton(W::CopyCurrent, &RegionEditor::SlotCopyArea);
    addButton(W::DeleteRoi, &RegionEditor::SlotDeleteROI);
    addButton(W::ReDetect, &RegionEditor::SlotReCheck);
    addButton(W::DeleteAllRoi, &RegionEditor::SlotDeleteAllROI);
    addButton(W::Help, &RegionEditor::SlotHelp);
    addButton(W::LiveTemp, &RegionEditor::SlotAutoChange);
    hide();
}

void DrawROIWidget::addButton(EditorWidget w, void (RegionEditor::*slot)()) {
    auto* b = new BarButton(this, true);
    b->setFixedHeight(buttonHeight());
    // the editor may relayout, close or open boxes: the press is handled after the click
    RegionEditor* editor = &m_editor;
    connect(b, &QPushButton::clicked, this, [editor, slot] { (editor->*slot)(); });
    m_widgets[std::size_t(w)] = b;
    m_column->addWidget(b);
}

QComboBox* DrawROIWidget::addCombo(EditorWidget w, void (RegionEditor::*slot)(int)) {
    auto* combo = new ComboBox(this);
    combo->setStyleSheet(ComboBox::itemStyle(buttonHeight()));
    combo->setFixedHeight(buttonHeight());
    combo->setFont(pixelFont(kTextFont, buttonFontSize(largeLayout(), 3, language)));
    // only the operator's choices reach the editor, not the refills
    RegionEditor* editor = &m_editor;
    connect(combo, &QComboBox::activated, this, [editor, slot](int i) { (editor->*slot)(i); });
    m_widgets[std::size_t(w)] = combo;
    m_column->addWidget(combo);
    return combo;
}

// The QSignalBlocker stops index changes made here from reaching any listener. The items are
// cleared and re-added only when their texts differ, so an unchanged list is left as it is.
void DrawROIWidget::fill(QComboBox* combo, const QStringList& items, int index) {
    const QSignalBlocker block(combo);
    QStringList now;
    for (int i = 0; i < combo->count(); ++i)
        now << combo->itemText(i);
    if (now != items) {
        combo->clear();
        combo->addItems(items);
    }
    // An index outside the list, for example -1, or 3 when there are 3 items, leaves the combo
    // with no selection.
    combo->setCurrentIndex(index >= 0 && index < items.size() ? index : -1);
}

void DrawROIWidget::SlotChangePage() {
    if (!m_editor.isOpen()) {
        hide();
        return;
    }
    fill(m_source, m_editor.sourceItems(), m_editor.source());
    fill(m_camera, m_editor.cameraItems(), m_editor.selectedCamera());
    fill(m_detection, m_editor.detectionItems(), m_editor.editedDetection());
    // This loop assumes every slot of m_widgets was filled by the constructor. Only push buttons
    // take their text from the editor; the combos keep the items filled above.
    for (std::size_t i = 0; i < m_widgets.size(); ++i) {
        const auto w = static_cast<EditorWidget>(i);
        QWidget* widget = m_widgets[i];
        if (auto* b = qobject_cast<QPushButton*>(widget))
            b->setText(m_editor.text(w));
        widget->setVisible(m_editor.shown(w));
    }
    // only as tall as its buttons: the picture below stays in sight
    const int width = RegionEditor::columnWidth(m_show.width());
    // activate() recomputes the layout, so the size hint counts the controls just shown or hidden.
    // For example, a hint of 900 on a 768-tall view is clamped to 768.
    m_column->activate();
    const int height = std::min(m_column->sizeHint().height(), m_show.height());
    setGeometry(m_editor.columnX(m_show.width()), 0, width, height);
    show();
    // raise() keeps the column above the sibling widgets it is placed over.
    raise();
}

void DrawROIWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With alpha 215 of 255, the picture beneath still faintly shows through.
    p.fillRect(rect(), QColor(0x1d, 0x26, 0x2e, 215));
}
