/*
 * Tests OtherNetWidget and the package file dialog. The widget loads SystemParams, takes text
 * edits and a product list reply, and storeInto writes them back within the limits of the stored
 * byte fields. Its page buttons act as a group with one button marked. The dialog test checks the
 * button and label texts in each panel language.
 */
#include "globals.h"
#include "keyboardhost.h"
#include "othernetwidget.h"
#include "packagedialog.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include "edit.h"

namespace {

struct OtherRig {
    QWidget window;
    KeyboardHost keys{&window};
    QTemporaryDir dir;
    RecordingCommandRunner commands;
    std::unique_ptr<OtherNetWidget> w;
    OtherRig() {
        OtherNetWidget::Hooks h;
        h.workDir = dir.path();
        // The widget's root path lies inside the temporary folder.
        h.root = RootPath(dir.filePath(QStringLiteral("root")));
        h.commands = &commands;
        w = std::make_unique<OtherNetWidget>(std::move(h), keys, &window);
    }
};

TEST(OtherNetWidget, TextsGoBackWithinTheirStoredForm) {
    OtherRig rig;
    SystemParams p;
    p.cnt_pro_name = "cap";
    rig.w->loadFrom(p);
    rig.w->findChild<Edit*>(QStringLiteral("techName"))->setText(QStringLiteral("李 Wei"));
    // 150 characters for a field that keeps at most 99.
    rig.w->findChild<Edit*>(QStringLiteral("operator"))->setText(QString(150, u'x'));
    const auto numbers = rig.w->findChildren<Edit*>(QStringLiteral("number"));
    ASSERT_EQ(numbers.size(), 3);
    // A non-numeric entry is stored as 0.
    numbers[0]->setText(QStringLiteral("eight"));
    numbers[1]->setText(QStringLiteral("1200"));
    // A product_name of 60 three-byte characters is 180 bytes in UTF-8, well beyond the 99 kept.
    rig.w->SlotGetProductName(
        QJsonDocument::fromJson(
            QStringLiteral(R"({"result":[{"product_name":"%1"},{"product_name":"cap"}]})")
                .arg(QString(60, u'瓶'))
                .toUtf8())
            .object());
    auto* product = rig.w->findChild<ComboBox*>(QStringLiteral("product"));
    ASSERT_EQ(product->count(), 2);  // "cap" kept first, not twice
    product->setCurrentIndex(1);
    rig.w->storeInto(p);
    // A character the stored form cannot hold becomes "?".
    EXPECT_EQ(p.cnt_msg_tech_name, QByteArrayLiteral("? Wei"));
    EXPECT_EQ(p.cnt_operator.size(), 99);
    EXPECT_EQ(p.cnt_net[5], 0);
    EXPECT_EQ(p.cnt_net[6], 1200);
    EXPECT_LE(p.cnt_pro_name.size(), 99);
    // 33 characters of three bytes each fill exactly 99 bytes, so no character is cut in half.
    EXPECT_EQ(QString::fromUtf8(p.cnt_pro_name), QString(33, u'瓶'));  // whole characters only
}

TEST(OtherNetWidget, OnlyTheSelectedPageButtonIsMarked) {
    OtherRig rig;
    rig.w->show();
    auto marked = [&] {
        std::vector<int> on;
        for (int i = 0; i < 7; ++i)
            if (rig.w->findChild<QPushButton*>(QStringLiteral("netPage%1").arg(i))->isChecked())
                on.push_back(i);
        return on;
    };
    EXPECT_EQ(marked(), std::vector<int>{0});
    for (int i : {3, 3, 1}) {  // a second press on the selected page keeps it marked
        auto* b = rig.w->findChild<QPushButton*>(QStringLiteral("netPage%1").arg(i));
        QTest::mouseClick(b, Qt::LeftButton);
        // page() follows the last pressed button.
        EXPECT_EQ(rig.w->page(), i);
        EXPECT_EQ(marked(), std::vector<int>{i});
    }
}

TEST(PackageDialog, SpeaksThePanelsLanguage) {
    QTemporaryDir dir;
    const int was = language;
    // language is global and is restored after the loop.
    for (int lang : {0, 1, 2}) {
        language = lang;
        // The dialog has no parent, so the unique_ptr deletes it at the end of each pass.
        std::unique_ptr<QFileDialog> d(makePackageDialog(nullptr, dir.path()));
        EXPECT_EQ(d->labelText(QFileDialog::Accept), tx(2113));
        EXPECT_EQ(d->labelText(QFileDialog::Reject), tx(2114));
        EXPECT_EQ(d->labelText(QFileDialog::FileName), tx(2111));
        // what is shown: no English caption of the toolkit in the Chinese layouts
        QStringList shown;
        for (const QLabel* l : d->findChildren<QLabel*>())
            shown << l->text();
        for (const QPushButton* b : d->findChildren<QPushButton*>())
            shown << b->text();
        // Language 1 is English, where the toolkit's own captions are allowed.
        if (lang == 1)
            continue;
        for (const QString& t : shown)
            for (const char* english : {"Look in", "File name", "Files of type", "Open", "Cancel"})
                EXPECT_FALSE(t.contains(QLatin1String(english))) << t.toStdString();
    }
    language = was;
}

}  // namespace
