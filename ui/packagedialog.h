#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The file dialog of "Update PG": lists the update packages in folder (the
// stick), sized to the panel.
QFileDialog* makePackageDialog(QWidget* parent, const QString& folder);
// Runs it modally; the chosen file or empty.
QString choosePackage(QWidget* parent, const QString& folder);
