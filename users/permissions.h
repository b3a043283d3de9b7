#pragma once

#include <QString>
#include <array>

// The three privilege classes and the logged-out state. A smaller number is a
// higher privilege.
enum UserType : int {
    kLoggedOut = 0,
    kAdministrator = 1,
    kTechnician = 2,  // permission row 'operator'
    kOperator = 3,    // permission row 'LimitUser'
};

// The seven permission flags of a technician or operator, in stored order:
// Stop Detection, System Param, Resample, Area Settings, Don't Detect,
// Add As Temp, Advanced Param. 1 allows, 0 does not.
inline constexpr int kPermissionCount = 7;
using PermissionFlags = std::array<int, kPermissionCount>;

// Message ids of the flags' labels, in flag order.
const std::array<int, kPermissionCount>& permissionLabelIds();

// Reads the stored text of seven blank-separated flags into flags. Returns
// false and leaves flags alone for an empty text; otherwise every present
// position becomes 1 only for "1" (anything else denies) and missing positions
// keep their values.
bool parsePermissionFlags(const QString& text, PermissionFlags& flags);
// The stored text: seven 0/1 digits separated by single blanks.
QString formatPermissionFlags(const PermissionFlags& flags);

// Whether an account of type current may create, or delete, one of type
// target: only a logged-in administrator or technician, only for the lower
// classes (technicians and operators), never for its own class or higher.
bool mayAddAccount(int current, int target);
bool mayDeleteAccount(int current, int target);

// Which account buttons the panel shows for the current type ("Login" and
// "Return" always show).
struct PanelButtons {
    bool add = false, modifyPassword = false, remove = false, allocate = false;
    bool operator==(const PanelButtons&) const = default;
};
PanelButtons panelButtons(int current);
