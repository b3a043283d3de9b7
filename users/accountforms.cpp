/*
 * Checks the account dialogs' inputs and turns them into Results. Each form function runs its own
 * field checks in a fixed order and returns the first one that fails as a refusal, without calling
 * the user store. When every check passes, the store's success flag and message become the Result.
 * The listing helpers read every user from the store once and filter the list by type.
 */
#include "accountforms.h"

#include "globals.h"
#include "userdatabase.h"

namespace accountforms {

namespace {
constexpr int kMsgEnterPassword = 1526, kMsgEnterName = 1528, kMsgEnterPasswordAgain = 1529;
constexpr int kMsgPasswordsDiffer = 1530, kMsgEnterOldPassword = 1532;
constexpr int kMsgEnterNewPassword = 1533;

// A refusal carries ok false and the text tx gives for the message number; the store is never
// consulted.
Result refused(int message) {
    return {false, tx(message)};
}

QList<Account> accounts(const UserDataBase& store, int below) {
    QStringList names;
    QList<int> types;
    store.listUsers(names, types);
    QList<Account> out;
    // The loop is bounded by both lists, so a shorter types list is never read past its end. It
    // keeps types strictly greater than below and at most kOperator, in the store's order.
    for (qsizetype i = 0; i < names.size() && i < types.size(); ++i)
        if (types[i] > below && types[i] <= kOperator)
            out.append({names[i], types[i]});
    return out;
}
}  // namespace

QList<Account> loginChoices(const UserDataBase& store) {
    return accounts(store, kLoggedOut);
}

QList<Account> deleteChoices(const UserDataBase& store) {
    // With nobody logged in nothing is offered. Otherwise only types greater than the current one
    // qualify, so an account never lists its own class.
    if (store.currentType() == kLoggedOut)
        return {};
    return accounts(store, store.currentType());
}

Result logIn(UserDataBase& store, const QString& name, const QString& password) {
    if (password.isEmpty())
        return refused(kMsgEnterPassword);
    Result r;
    r.ok = store.login(name, password, r.message);
    return r;
}

Result addAccount(UserDataBase& store, int type, const QString& name, const QString& password,
                  const QString& again) {
    // A name of spaces only counts as blank and is reported before any password problem; the name
    // itself reaches the store untrimmed.
    if (name.trimmed().isEmpty())
        return refused(kMsgEnterName);
    if (password.isEmpty())
        return refused(kMsgEnterPassword);
    if (again.isEmpty())
        return refused(kMsgEnterPasswordAgain);
    if (password != again)
        return refused(kMsgPasswordsDiffer);
    Result r;
    r.ok = store.addUser(type, name, password, r.message);
    return r;
}

Result changePassword(UserDataBase& store, const QString& oldPassword, const QString& newPassword,
                      const QString& again) {
    if (oldPassword.isEmpty())
        return refused(kMsgEnterOldPassword);
    if (newPassword.isEmpty())
        return refused(kMsgEnterNewPassword);
    // With a non-empty new password, an empty repeat also ends here with the mismatch message.
    if (again != newPassword)
        return refused(kMsgPasswordsDiffer);
    Result r;
    r.ok = store.changePassword(oldPassword, newPassword, r.message);
    return r;
}

Result deleteAccount(UserDataBase& store, const QString& name) {
    Result r;
    r.ok = store.deleteUser(name, r.message);
    return r;
}

Result allocate(UserDataBase& store, const PermissionFlags& technician,
                const PermissionFlags& operatorFlags) {
    Result r;
    r.ok = store.setPermissions(technician, operatorFlags, r.message);
    return r;
}

}  // namespace accountforms
