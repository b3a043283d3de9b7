#include "networkpage.h"
#include "editip.h"
#include "globals.h"
#include "keyboardhost.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace {

struct PageRig {
    QWidget window;
    KeyboardHost keys{&window};
    SystemParams edit;
    netsettings::NetworkState state;
    RecordingCommandRunner commands;
    std::unique_ptr<NetworkPage> page;
    PageRig() {
        edit.cnt_net[0] = 1;
        state.addresses[QStringLiteral("eth0")] = {};
        state.addresses[QStringLiteral("wlan0")] = {};
        state.pendingAddresses = state.addresses;
        NetworkPage::Hooks h;
        h.edit = &edit;
        h.state = &state;
        h.commands = &commands;
        h.linkConnected = [] { return true; };
        page = std::make_unique<NetworkPage>(std::move(h), keys, &window);
        page->InitCntNetWidget();
    }
    template <typename T>
    T* find(const char* name) {
        return page->findChild<T*>(QLatin1String(name));
    }
};

TEST(NetworkPage, AddressEditsGoToThePendingTableExceptForTheWirelessCard) {
    PageRig rig;
    auto* cards = rig.find<ComboBox>("cards");
    cards->setCurrentIndex(cards->findText(QStringLiteral("eth0")));
    rig.find<EditIP>("ip0")->setText(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(rig.state.pendingAddresses[QStringLiteral("eth0")].address,
              QStringLiteral("10.0.0.7"));
    cards->setCurrentIndex(cards->findText(QStringLiteral("wlan0")));
    rig.find<EditIP>("ip0")->setText(QStringLiteral("10.0.0.8"));
    EXPECT_EQ(rig.state.pendingAddresses[QStringLiteral("wlan0")].address,
              QStringLiteral("0.0.0.0"));
    EXPECT_EQ(rig.state.addresses[QStringLiteral("eth0")].address, QStringLiteral("0.0.0.0"));
}

TEST(NetworkPage, TheCardCheckBoxNamesTheCardOnlyWhenTouched) {
    PageRig rig;
    auto* use = rig.find<CheckBox>("useCard");
    use->click();
    EXPECT_EQ(rig.edit.cnt_use_name, QByteArrayLiteral("eth0"));
    use->click();
    EXPECT_EQ(rig.edit.cnt_use_name, QByteArrayLiteral("null"));
}

TEST(NetworkPage, TheCheckStopsWithoutAGateway) {
    PageRig rig;
    rig.commands.answer(QStringLiteral("ip"), [](const QStringList&) {
        return CommandResult{true, false, 0, false, "10.0.0.0/8 dev eth0 scope link\n"};
    });
    rig.page->SlotCheckPing();
    EXPECT_EQ(rig.page->checkText(), tx(1591));
    EXPECT_TRUE(rig.commands.commands().filter(QStringLiteral("ping")).isEmpty());
}

}  // namespace
