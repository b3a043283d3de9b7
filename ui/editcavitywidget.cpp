/*
 * Lays out the cavity name editor as a grid: a camera chooser with cancel and confirm on the top
 * row, then a caption above a field for each cavity, four to a row. The store keeps a working copy
 * per camera slot: changing camera writes the fields into the slot being left before loading the
 * next one, confirm commits and publishes every camera's committed names through the hooks, and
 * cancel only hides. openEditor resets the working copy and refills the chooser before showing.
 * Hiding drops the on-screen keyboards and releases a field that held the keyboard.
 */
#include "editcavitywidget.h"

#include "cavitynames.h"
#include "colorbutton.h"
#include "display.h"
#include "edit.h"
#include "globals.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "simplewidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

namespace {
enum : int { kMsgConfirm = 121, kMsgCancel = 1246, kMsgCamera = 1503, kMsgNotSaved = 2002 };

// Caption ids come in two runs: cavities 0 to 7 use 460 to 467, later ones continue from 596, so k
// = 9 gives 597.
int captionId(int k) {
    return k < 8 ? 460 + k : 596 + k - 8;
}
}  // namespace

EditCavitywidget::EditCavitywidget(CavityNameStore& store, KeyboardHost& keys,
                                   OperatorPrompt& prompt, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_store(store), m_keys(keys), m_prompt(prompt), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("editCavity"));
    // As a top-level window it gets customised decoration with no further hints; as a child it
    // sits inside the parent and centre() places it.
    if (!parent)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
    const bool large = largeLayout();
    const QSize cell(large ? 180 : 130, large ? 60 : 40);
    const int fontPx = large ? 30 : 20;
    auto* grid = new QGridLayout(this);
    grid->setSpacing(large ? 10 : 6);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    m_chooser = new ComboBox(this);
    m_chooser->setObjectName(QStringLiteral("camera"));
    m_chooser->setStyleSheet(ComboBox::itemStyle(cell.height()));
    m_chooser->setFont(pixelFont(kTextFont, fontPx));
    m_chooser->setFixedSize(cell);
    grid->addWidget(m_chooser, 0, 0);
    m_cancel = new ColorButton(tx(kMsgCancel), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_confirm = new ColorButton(tx(kMsgConfirm), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    for (ColorButton* b : {m_cancel, m_confirm})
        b->setFixedSize(cell.width(), large ? 70 : 44);
    grid->addWidget(m_cancel, 0, 2);
    grid->addWidget(m_confirm, 0, 3);

    for (int k = 0; k < CavityNameStore::kCavities; ++k) {
        auto* l = new QLabel(tx(captionId(k)), this);
        l->setFixedSize(cell);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color:yellow;"));
        l->setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, fontPx, l->text(), cell)));
        auto* e = new Edit(m_keys, 6, this);
        e->setObjectName(QStringLiteral("name%1").arg(k));
        e->setFixedSize(cell);
        e->setFont(pixelFont(kTextFont, large ? 24 : 17));  // room for longer names
        e->setMaxLength(32);
        // Row 0 holds the chooser and buttons, so each group of four takes a caption row and a
        // field row below it; k = 5 puts its caption at row 3 and its field at row 4, column 1.
        grid->addWidget(l, 2 * (k / 4) + 1, k % 4);
        grid->addWidget(e, 2 * (k / 4) + 2, k % 4);
        m_captions[std::size_t(k)] = l;
        m_fields[std::size_t(k)] = e;
    }

    // The lambdas use the widget as connection context, so the connections end when the widget is
    // destroyed.
    EditCavitywidget* self = this;
    connect(m_chooser, &QComboBox::currentIndexChanged, self,
            [self](int i) { self->SlotChangeCam(i); });
    connect(m_confirm, &QPushButton::clicked, self, [self] { self->Accept(); });
    connect(m_cancel, &QPushButton::clicked, self, [self] { self->Reject(); });
    fillChooser();
    hide();
}

void EditCavitywidget::fillChooser() {
    // The count stays between 1 and kSlots: a missing hook or a result of 0 still gives one
    // camera.
    const int count =
        std::clamp(m_hooks.cameraCount ? m_hooks.cameraCount() : 1, 1, CavityNameStore::kSlots);
    // Blocking signals keeps clear() and setCurrentIndex() from reaching SlotChangeCam, which
    // would write the fields into a slot.
    const QSignalBlocker block(m_chooser);
    m_chooser->clear();
    for (int c = 0; c < count; ++c)
        m_chooser->addItem(tx(kMsgCamera).arg(c + 1), c);
    // The slot is pulled back into range when the camera count shrank, e.g. slot 3 with two
    // cameras becomes 1.
    m_slot = std::clamp(m_slot, 0, count - 1);
    m_chooser->setCurrentIndex(m_slot);
}

QStringList EditCavitywidget::fieldTexts() const {
    QStringList names;
    for (const Edit* e : m_fields)
        names << e->text();
    return names;
}

void EditCavitywidget::loadFields() {
    // When the store has no names for the slot the fields keep their old texts; value(k) gives an
    // empty text for a short list.
    if (const auto names = m_store.working(m_slot)) {
        for (int k = 0; k < CavityNameStore::kCavities; ++k) {
            m_fields[std::size_t(k)]->setText(names->value(k));
            m_fields[std::size_t(k)]->setCursorPosition(0);  // a long name shows its start
        }
    }
}

void EditCavitywidget::openEditor() {
    fillChooser();
    // A failed reset only warns; the editor still opens on whatever working copy the store
    // returns.
    if (!m_store.resetWorking())
        m_prompt.warn(tx(kMsgNotSaved));
    loadFields();
    show();
    raise();
    centre();
}

void EditCavitywidget::publishNames() {
    if (!m_hooks.namesChanged)
        return;
    // Without the count hook nothing is published; cameras whose committed names are absent are
    // skipped.
    const int count = m_hooks.cameraCount ? m_hooks.cameraCount() : 0;
    for (int c = 0; c < std::min(count, int(CavityNameStore::kSlots)); ++c)
        if (const auto names = m_store.committed(c))
            m_hooks.namesChanged(c, *names);
}

void EditCavitywidget::SlotChangeCam(int index) {
    // Invalid item data or the camera already shown is ignored, which also covers restoring the
    // previous selection.
    const int slot = m_chooser->itemData(index).isValid() ? m_chooser->itemData(index).toInt() : -1;
    if (slot < 0 || slot == m_slot)
        return;
    // The fields belong to the camera being left, so they are stored before m_slot changes; on
    // failure the chooser goes back to that camera with signals blocked so this slot does not run
    // again.
    if (!m_store.setWorking(m_slot, fieldTexts())) {
        // the edits of the camera left stay on screen
        m_prompt.warn(tx(kMsgNotSaved));
        const QSignalBlocker block(m_chooser);
        m_chooser->setCurrentIndex(m_chooser->findData(m_slot));
        return;
    }
    m_slot = slot;
    loadFields();
}

void EditCavitywidget::Accept() {
    // Only the fields on screen are passed here; other cameras' edits reached the store through
    // setWorking when the chooser changed. A failed commit keeps the editor open.
    if (!m_store.commit(m_slot, fieldTexts())) {
        m_prompt.warn(tx(kMsgNotSaved));
        return;
    }
    publishNames();
    hide();
    // Both confirm and cancel call the closed hook only after the editor is hidden.
    if (m_hooks.closed)
        m_hooks.closed();
}

void EditCavitywidget::Reject() {
    hide();
    if (m_hooks.closed)
        m_hooks.closed();
}

void EditCavitywidget::centre() {
    // adjustSize() first, so width() and height() are the final fixed size; e.g. a 1024-wide
    // parent and a 600-wide editor give x = 212.
    adjustSize();
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void EditCavitywidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1E, 0x2B, 0x3A));
    p.setPen(QPen(QColor(0xDC, 0xE4, 0xEC), 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void EditCavitywidget::hideEvent(QHideEvent* e) {
    // Only a field of this editor loses focus and the keyboard target; an edit elsewhere keeps
    // both.
    if (Edit* current = m_keys.currentEdit();
        current && std::find(m_fields.begin(), m_fields.end(), current) != m_fields.end()) {
        current->clearFocus();
        m_keys.setCurrentEdit(nullptr);
    }
    m_keys.hideKeyboards();
    QWidget::hideEvent(e);
}

void EditCavitywidget::mouseReleaseEvent(QMouseEvent* e) {
    // A press on the editor's background dismisses the keyboards; the event still reaches the base
    // class.
    m_keys.hideKeyboards();
    QWidget::mouseReleaseEvent(e);
}
