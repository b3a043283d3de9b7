#pragma once

#include "netsettings.h"

#include <QWidget>
#include <functional>

class CheckBox;
class ColorButton;
class ComboBox;
class CommandRunner;
class Edit;
class EditIP;
class KeyboardHost;
class QLabel;
struct SystemParams;

// The network page of the parameter screen: the plant-link switch and values,
// the pending addresses of the interfaces, the host name and the connectivity
// check. Edits go into the edit copy and the pending tables; the save
// procedure applies them (netsettings::saveNetParam).
class NetworkPage : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        SystemParams* edit = nullptr;
        netsettings::NetworkState* state = nullptr;
        CommandRunner* commands = nullptr;
        std::function<bool()> linkConnected;  // the plant link is up
        std::function<void()> otherSettings;  // opens "Other network settings"; none: disabled
    };
    NetworkPage(Hooks hooks, KeyboardHost& keys, QWidget* parent);

    // The connectivity check's last result lines.
    QString checkText() const;
    // The check itself, without the page: the default gateway of "ip route
    // show", a ping to it and to a public host (seconds: not on the GUI thread),
    // and the plant link's state; the lines to show.
    static QStringList connectivityLines(CommandRunner& run, bool linkConnected);

public slots:
    void InitCntNetWidget();
    void SlotCBoxIsUseCntNet(int state);
    void SlotCmbCard(int index);
    void SlotClickCmbCard();
    void SlotCntName(int state);
    void SlotCntClick();
    void SlotCheckPing();
    void SlotNetOthers();
    void SlotIpTimelyModify(const QString& text);
    void SlotMaskTimelyModify(const QString& text);
    void SlotWayTimelyModify(const QString& text);

private:
    void modify(const QString& text, QString netsettings::Address::*field);
    void showLinkControls();
    QString selectedCard() const;

    Hooks m_hooks;
    CheckBox* m_useNet = nullptr;
    ComboBox* m_cards = nullptr;
    EditIP* m_ip = nullptr;
    EditIP* m_mask = nullptr;
    EditIP* m_gateway = nullptr;
    Edit* m_hostName = nullptr;
    QLabel* m_hostCaption = nullptr;
    ComboBox* m_video = nullptr;
    ComboBox* m_fps = nullptr;
    QLabel* m_videoCaption = nullptr;
    QLabel* m_fpsCaption = nullptr;
    CheckBox* m_useCard = nullptr;
    ColorButton* m_check = nullptr;
    ColorButton* m_others = nullptr;
    QLabel* m_result = nullptr;
    bool m_cardTouched = false;
};
