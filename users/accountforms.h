#pragma once

#include "permissions.h"

#include <QList>
#include <QString>

class UserDataBase;

// What the account dialogs decide when Confirm is pressed: the field checks in
// their order, then the store's answer. The dialogs only show the result.
namespace accountforms {

struct Result {
    bool ok = false;
    QString message;
};

struct Account {
    QString name;
    int type = kLoggedOut;
};

// Accounts offered for log-in: every real account, in stored order.
QList<Account> loginChoices(const UserDataBase& store);
// Accounts the current one may delete: the lower classes only.
QList<Account> deleteChoices(const UserDataBase& store);

Result logIn(UserDataBase& store, const QString& name, const QString& password);
Result addAccount(UserDataBase& store, int type, const QString& name, const QString& password,
                  const QString& again);
Result changePassword(UserDataBase& store, const QString& oldPassword, const QString& newPassword,
                      const QString& again);
Result deleteAccount(UserDataBase& store, const QString& name);
Result allocate(UserDataBase& store, const PermissionFlags& technician,
                const PermissionFlags& operatorFlags);

}  // namespace accountforms
