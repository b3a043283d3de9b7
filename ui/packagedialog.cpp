#include "packagedialog.h"

#include "display.h"
#include "globals.h"

#include <QFileDialog>
#include <QUrl>

namespace {
constexpr int kMsgChooseFolder = 1599;
}

QFileDialog* makePackageDialog(QWidget* parent, const QString& folder) {
    auto* d = new QFileDialog(parent, tx(kMsgChooseFolder), folder);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setViewMode(QFileDialog::List);
    d->setFileMode(QFileDialog::ExistingFile);
    // the stick only: no way out into the panel's folders
    d->setSidebarUrls({QUrl::fromLocalFile(folder)});
    d->setNameFilter(QStringLiteral("*.[r,t]ar* *.deb"));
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
