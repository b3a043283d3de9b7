#pragma once

#include "permissions.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;

// How the store asks the operator when a permission check fails; the account
// screens implement it with their message dialog.
class PermissionPrompt {
public:
    virtual ~PermissionPrompt() = default;
    // Nobody is logged in: offers the log-in dialog.
    virtual void askToLogIn() = 0;
    // The current class lacks the permission.
    virtual void refuseAccess() = 0;
};

// The answer of a permission check, before anyone is asked.
enum class PermissionAnswer { Allowed, LogInFirst, NoAccess, Refused };

// The named accounts in UserDataBase.db (tables user_table and
// permission_table) and the one logged-in account of the running program.
// Passwords are stored hashed; rows of older installations in plain text are
// accepted once and stored hashed at their next log-in. Every operation that
// reports to the operator fills message from the text table and returns
// whether it succeeded; a refusal leaves the logged-in state as it was.
class UserDataBase {
public:
    struct Settings {
        QString dir = QStringLiteral(".");  // working directory holding UserDataBase.db
        QString connection = QStringLiteral("sql_user_database_connection");
        Clock* clock = nullptr;  // null: the system clock
        // The administrator's service code valid at a time; empty: none.
        std::function<QString(const QDateTime&)> serviceCode;
        // The operation record (a damaged file set aside is recorded there).
        std::function<void(const QString&)> record;
    };
    static constexpr const char* kFileName = "UserDataBase.db";

    // Opens (and when needed creates or recreates) the database.
    explicit UserDataBase(Settings settings);
    ~UserDataBase();
    UserDataBase(const UserDataBase&) = delete;
    UserDataBase& operator=(const UserDataBase&) = delete;

    bool login(const QString& name, const QString& password, QString& message);
    bool addUser(int type, const QString& name, const QString& password, QString& message);
    bool deleteUser(const QString& name, QString& message);
    // Changes the current account's password.
    bool changePassword(const QString& oldPassword, const QString& newPassword, QString& message);
    // Every row (type 0 included) in the order SQLite returns them.
    void listUsers(QStringList& names, QList<int>& types) const;
    // The flags of technicians (selector 1) or operators (any other); flags keep
    // their values when the row is missing or empty.
    void permissions(int selector, PermissionFlags& flags) const;
    // Only a logged-in administrator may change the flags.
    bool setPermissions(const PermissionFlags& technician, const PermissionFlags& operatorFlags,
                        QString& message);

    PermissionAnswer permissionFor(int flag) const;
    // Whether the current account may do the action of flag 0..6; tells the
    // operator why not through the prompt.
    bool checkPermission(int flag);
    void setPrompt(PermissionPrompt* prompt) { m_prompt = prompt; }

    int currentType() const { return m_type; }
    bool isAdmin() const { return m_type == kAdministrator; }
    QString currentName() const { return m_name; }
    void logout();

    QString filePath() const;
    // Where a damaged file was moved at opening (empty when it was healthy).
    QString setAside() const { return m_setAside; }

private:
    void open();
    bool healthy();
    void createMissingTables();
    bool isServiceCode(const QString& password) const;
    // Stores a new password for name (both password columns that hold one).
    bool storePassword(const QString& name, const QString& plain);
    int adminCount() const;

    Settings m_settings;
    std::unique_ptr<Clock> m_ownClock;
    Clock* m_clock = nullptr;
    QSqlDatabase m_db;
    PermissionPrompt* m_prompt = nullptr;
    int m_type = kLoggedOut;
    QString m_name = QStringLiteral(" ");
    QString m_setAside;
};
