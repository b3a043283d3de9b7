#include "packagedialog.h"

#include "display.h"
#include "globals.h"

#include <QFileDialog>
#include <QUrl>

namespace {
constexpr int kMsgChooseFolder = 1599;
constexpr int kMsgLookIn = 2110, kMsgFileName = 2111, kMsgFileType = 2112, kMsgOpen = 2113,
              kMsgCancel = 2114, kMsgPackages = 2115;
}  // namespace

QFileDialog* makePackageDialog(QWidget* parent, const QString& folder) {
    auto* d = new QFileDialog(parent, tx(kMsgChooseFolder), folder);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setViewMode(QFileDialog::List);
    d->setFileMode(QFileDialog::ExistingFile);
    // the stick only: no way out into the panel's folders; nothing is
    // created, renamed or deleted there
    d->setSidebarUrls({QUrl::fromLocalFile(folder)});
    d->setOption(QFileDialog::ReadOnly);
    d->setOption(QFileDialog::HideNameFilterDetails);
    // the side bar would only repeat the stick, in a clipped column
    if (auto* side = d->findChild<QWidget*>(QStringLiteral("sidebar")))
        side->hide();
    d->setNameFilter(tx(kMsgPackages) + QStringLiteral(" (*.[r,t]ar* *.deb)"));
    // the panel's language, not the toolkit's English
    d->setLabelText(QFileDialog::LookIn, tx(kMsgLookIn));
    d->setLabelText(QFileDialog::FileName, tx(kMsgFileName));
    d->setLabelText(QFileDialog::FileType, tx(kMsgFileType));
    d->setLabelText(QFileDialog::Accept, tx(kMsgOpen));
    d->setLabelText(QFileDialog::Reject, tx(kMsgCancel));
    const int w = displaySize().width, h = displaySize().height;
    d->setFixedSize(w - 50, h - 100);
    d->setFont(pixelFont(QStringLiteral("wqy-microhei"), w < 801 ? 20 : 30));
    return d;
}

QString choosePackage(QWidget* parent, const QString& folder) {
    QFileDialog* d = makePackageDialog(parent, folder);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    QString chosen;
    if (d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty())
        chosen = d->selectedFiles().constFirst();
    delete d;
    return chosen;
}
