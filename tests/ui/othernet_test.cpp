#include "globals.h"
#include "keyboardhost.h"
#include "othernetwidget.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QTemporaryDir>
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
    rig.w->findChild<Edit*>(QStringLiteral("operator"))->setText(QString(150, u'x'));
    const auto numbers = rig.w->findChildren<Edit*>(QStringLiteral("number"));
    ASSERT_EQ(numbers.size(), 3);
    numbers[0]->setText(QStringLiteral("eight"));
    numbers[1]->setText(QStringLiteral("1200"));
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
    EXPECT_EQ(p.cnt_msg_tech_name, QByteArrayLiteral("? Wei"));
    EXPECT_EQ(p.cnt_operator.size(), 99);
    EXPECT_EQ(p.cnt_net[5], 0);
    EXPECT_EQ(p.cnt_net[6], 1200);
    EXPECT_LE(p.cnt_pro_name.size(), 99);
    EXPECT_EQ(QString::fromUtf8(p.cnt_pro_name), QString(33, u'瓶'));  // whole characters only
}

}  // namespace
