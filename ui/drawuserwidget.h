#pragma once

#include "userdatabase.h"

#include <QWidget>
#include <array>

class AddUserDialog;
class AllocateDialog;
class ChangePsdDialog;
class ChangeUserDialog;
class ColorButton;
class DeleteUserDialog;
class KeyboardHost;
class QLabel;

// The account panel: a column that stands in for the main window's button bar
// while it is open, with the current account on top and the account buttons
// the current class may use. It owns the account dialogs and answers the
// store's permission prompts with the warning dialog.
class DrawUserWidget : public QWidget, public PermissionPrompt {
    Q_OBJECT
public:
    enum Button { kAdd, kModify, kDelete, kSwitch, kAllocate, kReturn, kButtonCount };

    DrawUserWidget(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);

    // Opens the panel (refreshed) at the right edge of the window.
    void open();
    bool isOpen() const { return m_open; }
    // Shows the current account and the buttons of its class.
    void refresh();

    QLabel* userLabel() const { return m_user; }
    ColorButton* button(Button b) const { return m_buttons[std::size_t(b)]; }
    ChangeUserDialog* loginDialog() const { return m_login; }
    AddUserDialog* addDialog() const { return m_add; }
    ChangePsdDialog* passwordDialog() const { return m_password; }
    DeleteUserDialog* deleteDialog() const { return m_delete; }
    AllocateDialog* allocateDialog() const { return m_allocate; }

    // PermissionPrompt
    void askToLogIn() override;
    void refuseAccess() override;

public slots:
    void SlotAddaccount();
    void SlotModaccount();
    void SlotDelaccount();
    void SlotSwiaccount();
    void Slotallocate();
    void SlotReturn();

signals:
    // The panel closed; the main window shows its button bar again.
    void returned();

private:
    void place();

    UserDataBase& m_store;
    QLabel* m_user;
    std::array<ColorButton*, kButtonCount> m_buttons{};
    ChangeUserDialog* m_login;
    AddUserDialog* m_add;
    ChangePsdDialog* m_password;
    DeleteUserDialog* m_delete;
    AllocateDialog* m_allocate;
    bool m_open = false;
};
