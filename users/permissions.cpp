/*
 * Converts the seven permission flags between their stored blank-separated text and an array, and
 * decides from the user type alone which account operations and panel buttons a type gets. A
 * smaller type number means a higher privilege, so the add and delete rules reduce to two class
 * tests plus a numeric comparison.
 */
#include "permissions.h"

#include <QStringList>

const std::array<int, kPermissionCount>& permissionLabelIds() {
    // Stop Detection, System Param, Resample, Area Settings, Don't Detect,
    // Add As Temp, Advanced Param
    static const std::array<int, kPermissionCount> ids = {127, 215, 129, 130, 47, 48, 1258};
    return ids;
}

bool parsePermissionFlags(const QString& text, PermissionFlags& flags) {
    // simplified() collapses runs of whitespace, so "1  0\t1" splits into three parts.
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    // Parts beyond seven are ignored. For example, "1 0" sets flags[0]=1 and flags[1]=0, and
    // leaves positions 2 to 6 unchanged.
    for (int i = 0; i < kPermissionCount && i < parts.size(); ++i)
        flags[std::size_t(i)] = parts[i] == QLatin1String("1") ? 1 : 0;
    return true;
}

QString formatPermissionFlags(const PermissionFlags& flags) {
    QStringList parts;
    for (int f : flags)
        parts << (f == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    return parts.join(u' ');
}

namespace {
bool managesAccounts(int current) {
    return current == kAdministrator || current == kTechnician;
}
bool lowerClass(int target) {
    return target == kTechnician || target == kOperator;
}
}  // namespace

bool mayAddAccount(int current, int target) {
    // Administrator (1) adding a technician (2) passes all three tests. Technician (2) adding a
    // technician fails because 2 < 2 is false.
    return managesAccounts(current) && lowerClass(target) && current < target;
}

bool mayDeleteAccount(int current, int target) {
    return managesAccounts(current) && lowerClass(target) && current < target;
}

PanelButtons panelButtons(int current) {
    switch (current) {
        case kAdministrator:
            return {true, true, true, true};
        case kTechnician:
            return {true, true, true, false};
        case kOperator:
            return {false, true, false, false};
        default:
            // Logged-out and unknown types get every optional button hidden.
            return {};
    }
}
