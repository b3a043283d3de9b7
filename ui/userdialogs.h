#pragma once

#include "permissions.h"

#include <QDialog>
#include <QTimer>
#include <array>

class CheckBox;
class ComboBox;
class Edit;
class KeyboardHost;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class UserDataBase;

// The picture of an account class (1 administrator, 2 technician, 3 operator),
// with a tick when checked.
QPixmap accountIcon(int type, bool checked = false, int side = 50);

// The frame every account dialog shares: a title bar with the title, Cancel and
// Confirm, a status line under it for prompts (blue) and refusals (red), and
// the fields in body(). A success shows the store's message and closes the
// dialog half a second later; Confirm does nothing more until the next showing.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    // size is the size in the large layout; the small layout scales it down.
    AccountDialog(const QString& title, QSize size, int titleFontPx, KeyboardHost& keys,
                  QWidget* parent);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString status() const;
    bool statusIsRefusal() const { return m_refusal; }
    // Closes the dialog after a success; tests stand in for its timeout with accept().
    const QTimer& acceptTimer() const { return m_acceptTimer; }
    bool settled() const { return m_settled; }

    // Lengths, fonts and heights scaled for the current layout.
    static int scaled(int largePx);

protected:
    QVBoxLayout* body() const { return m_body; }
    // A text field of the dialog, typed on the keypad; password fields hide their text.
    Edit* makeField(const QString& placeholder, bool password, int largeHeight = 45);
    void setPrompt(const QString& text);
    void setRefusal(const QString& text);
    void succeed(const QString& message);
    // Clears the success latch before the dialog is shown again.
    void rearm();
    // Applies a store answer: success closes, a refusal stays.
    void apply(bool ok, const QString& message);

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void releaseField();

    KeyboardHost& m_keys;
    QSize m_size;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    QLabel* m_status;
    QVBoxLayout* m_body;
    QTimer m_acceptTimer;
    bool m_refusal = false;
    bool m_settled = false;
};

// Log in or switch to another account.
class ChangeUserDialog : public AccountDialog {
    Q_OBJECT
public:
    ChangeUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);
    void refresh();
    ComboBox* users() const { return m_users; }
    Edit* password() const { return m_password; }

public slots:
    void okBtnPressed();

private:
    UserDataBase& m_store;
    ComboBox* m_users;
    Edit* m_password;
};

// Creates a technician or an operator.
class AddUserDialog : public AccountDialog {
    Q_OBJECT
public:
    AddUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);
    void reset();
    QRadioButton* technician() const { return m_technician; }
    QRadioButton* operatorButton() const { return m_operator; }
    Edit* name() const { return m_name; }
    Edit* password() const { return m_password; }
    Edit* again() const { return m_again; }

public slots:
    void okBtnPressed();

private:
    UserDataBase& m_store;
    QRadioButton* m_technician;
    QRadioButton* m_operator;
    Edit* m_name;
    Edit* m_password;
    Edit* m_again;
};

// Changes the current account's password.
class ChangePsdDialog : public AccountDialog {
    Q_OBJECT
public:
    ChangePsdDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);
    void reset();
    Edit* oldPassword() const { return m_old; }
    Edit* newPassword() const { return m_new; }
    Edit* again() const { return m_again; }

public slots:
    void confirmBtnPressed();

private:
    UserDataBase& m_store;
    Edit* m_old;
    Edit* m_new;
    Edit* m_again;
};

// Deletes an account of a lower class.
class DeleteUserDialog : public AccountDialog {
    Q_OBJECT
public:
    DeleteUserDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);
    void refresh();
    ComboBox* users() const { return m_users; }

public slots:
    void okBtnPressed();

private:
    UserDataBase& m_store;
    ComboBox* m_users;
};

// The permission flags of technicians and operators.
class AllocateDialog : public AccountDialog {
    Q_OBJECT
public:
    AllocateDialog(UserDataBase& store, KeyboardHost& keys, QWidget* parent = nullptr);
    void load();
    // column 0 technicians, 1 operators
    CheckBox* box(int column, int flag) const {
        return m_boxes[std::size_t(column)][std::size_t(flag)];
    }

public slots:
    void confirmBtnPressed();

private:
    UserDataBase& m_store;
    std::array<std::array<CheckBox*, kPermissionCount>, 2> m_boxes{};
};

// The warning of a failed permission check. Buttons: kConfirmOnly closes,
// kCancelOnly rejects, kCancelAndLogIn rejects or asks for the log-in dialog.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kConfirmOnly = 0x1, kCancelAndLogIn = 0x10, kCancelOnly = 0x100;

    MessageDialog(const QString& title, const QString& text, int buttons,
                  QWidget* parent = nullptr);
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;

public slots:
    void loginaccept();

signals:
    // Confirm of the log-in form: the owner refreshes and runs the log-in dialog.
    void logInRequested();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_message;
};
