/*
 * Two ChooseBox dialogs are built here, and both size and place their parts by largeLayout().
 * ModifyTimeWidget holds an EditDateTime whose date editor is limited to systemtime's earliest and
 * latest dates. refresh fills it and chosenTime reads it back as one QDateTime. placeEntry runs in
 * the constructor and again on each showing, so the editor follows the width the box has when it
 * appears. ChooseCaliNumWidget puts a three-item list beside the question, prepare resets it to
 * the first item, and points maps the selected index to a count through systemtime.
 */
#include "timedialogs.h"

#include "colorbutton.h"
#include "display.h"
#include "editdatetime.h"
#include "globals.h"
#include "pixmaps.h"
#include "simplewidgets.h"
#include "systemtime.h"

#include <QAbstractItemView>
#include <QDateEdit>
#include <QPainter>
#include <QTimeEdit>

namespace {
constexpr int kMsgConfirm = 121, kMsgCancel = 1246, kMsgHowManyPoints = 1607;
constexpr int kBackgroundPicture = 10;
}  // namespace

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent)
    : ChooseBox(parent), m_entry(new EditDateTime(QString(), this)) {
    yesButton()->setText(tx(kMsgConfirm));
    noButton()->setText(tx(kMsgCancel));
    // The date editor cannot leave systemtime's range, so chosenTime only ever carries a date
    // inside it.
    m_entry->dateEdit()->setDateRange(systemtime::earliestDate(), systemtime::latestDate());
    placeEntry();
}

// Centred over the buttons: the two editors side by side need the box's width
// more than the left edge.
void ModifyTimeWidget::placeEntry() {
    m_entry->adjustSize();
    const QSize s = m_entry->sizeHint();
    const int top = largeLayout() ? 50 : 10;
    // Position and width are both clamped to the box. A 300-wide entry in a 200-wide box is placed
    // at x 0 and is 200 wide, not at x -50.
    m_entry->setGeometry(std::max(0, (width() - s.width()) / 2), top, std::min(s.width(), width()),
                         m_entry->height());
}

void ModifyTimeWidget::refresh(const QDateTime& now) {
    m_entry->refresh(now);
}

QDateTime ModifyTimeWidget::chosenTime() const {
    // Date and time come from two separate editors and are joined here without a time zone
    // argument.
    return QDateTime(m_entry->dateEdit()->date(), m_entry->timeEdit()->time());
}

void ModifyTimeWidget::showEvent(QShowEvent* e) {
    ChooseBox::showEvent(e);
    placeEntry();
}

void ModifyTimeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& back = gPixmaps().numbered[kBackgroundPicture];
    if (back.isNull())
        p.fillRect(rect(), QColor(0x26, 0x32, 0x3d));
    else
        p.drawPixmap(rect(), back);
}

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent)
    : ChooseBox(parent), m_points(new ComboBox(this)) {
    const bool large = largeLayout();
    m_points->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    m_points->setFont(pixelFont(kTextFont, large ? 33 : 16));
    m_points->setStyleSheet(ComboBox::itemStyle(50));
    // beside the question, within the box in both layouts
    const QSize size = large ? QSize(200, 50) : QSize(100, 36);
    m_points->setFixedSize(size);
    // The small layout right-aligns the list 20 px from the edge. In a 400-wide box the list is
    // placed at x = 400 - 100 - 20 = 280.
    const int x = large ? width() / 2 + 100 : width() - size.width() - 20;
    const int y = large ? height() / 4 - 30 : height() / 4 - size.height() / 2;
    m_points->move(x, y);
    prepare();
}

void ChooseCaliNumWidget::prepare() {
    setText(tx(kMsgHowManyPoints));
    m_points->setCurrentIndex(0);
}

int ChooseCaliNumWidget::points() const {
    // Only the index is stored. systemtime turns index 0, 1 or 2 into the count.
    return systemtime::calibrationPoints(m_points->currentIndex());
}

// From the left margin up to the point list, so the question never runs under it.
QRect ChooseCaliNumWidget::messageRect() const {
    // A 10 px gap is left before the list, and the message keeps to the upper half of the box.
    const int right = m_points->x() - 10;
    return QRect(QPoint(largeLayout() ? 50 : 20, 0), QPoint(right, height() / 2 - 1));
}
