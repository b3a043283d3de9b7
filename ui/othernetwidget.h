#pragma once

#include "boxes.h"
#include "rootpath.h"

#include <QJsonObject>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

class CheckBox;
class ColorButton;
class ComboBox;
class CommandRunner;
class Edit;
class EditIP;
class KeyboardHost;
class OperatorPrompt;
class QLabel;
class QTableWidget;
struct SystemParams;

// "Other network settings": alarm messages, NG video, product data, Wi-Fi, the
// plant servers, the reminder list and the interface link test, one page each.
class OtherNetWidget : public ChooseBox {
    Q_OBJECT
public:
    struct Hooks {
        QString workDir;
        RootPath root;
        CommandRunner* commands = nullptr;
        OperatorPrompt* prompt = nullptr;
        bool* serversUpdated = nullptr;                // the server-updated mark of the save
        std::function<bool()> linkConnected;           // the plant link is enabled and connected
        std::function<void(int request)> sendRequest;  // 14 product names, 17 reminders
        std::function<void()> reloadRecords;           // the plant link reloads its records
    };
    OtherNetWidget(Hooks hooks, KeyboardHost& keys, QWidget* parent = nullptr);

    // Fills the fields from the edit copy / writes them back (on Confirm).
    void loadFrom(const SystemParams& edit);
    void storeInto(SystemParams& edit) const;
    int page() const { return m_page; }

public slots:
    void SlotTel();
    void SlotNgVideo();
    void SlotStatistics();
    void SlotWifi();
    void SlotServer();
    void SlotRemind();
    void SlotStartChk();
    // replies 14 and 17 of the plant link, parsed
    void SlotGetProductName(const QJsonObject& reply);
    void SlotGetRemindList(const QJsonObject& reply);
    void SlotResetStatistics();
    void SlotUpdateWifi();
    void SlotUpdateServer();
    void SlotCloseWgt();
    void SlotTimerChk();

protected:
    void showEvent(QShowEvent* e) override;
    QRect messageRect() const override { return {}; }

private:
    void showPage(int page);
    QLabel* label(int text);

    Hooks m_hooks;
    int m_page = 0;
    std::array<ColorButton*, 7> m_pageButtons{};
    std::array<std::vector<QWidget*>, 7> m_pageWidgets;
    CheckBox* m_sms = nullptr;
    Edit* m_techName = nullptr;
    Edit* m_techPhone = nullptr;
    CheckBox* m_ngVideo = nullptr;
    ComboBox* m_product = nullptr;
    Edit* m_operator = nullptr;
    std::array<Edit*, 3> m_numbers{};  // cavity, expected capacity, product batch
    Edit* m_ssid = nullptr;
    Edit* m_psk = nullptr;
    EditIP* m_infoIp = nullptr;
    EditIP* m_fileIp = nullptr;
    Edit* m_infoPort = nullptr;
    Edit* m_filePort = nullptr;
    QTableWidget* m_reminders = nullptr;
    QLabel* m_ports = nullptr;
    QTimer m_chkTimer;
    std::vector<std::pair<QString, qint64>> m_rx;
};
