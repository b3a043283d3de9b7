#pragma once

#include <QByteArray>
#include <QString>

// Passwords as the account store keeps them: a marker, a random salt and a
// PBKDF2-HMAC-SHA256 digest, together exactly as long as the password column
// (32 characters). Values without the marker are passwords of older
// installations in plain text.
namespace passwords {

inline constexpr int kColumnLength = 32;  // varchar(32) of the stored columns
inline const QString kMarker = QStringLiteral("$p1$");
inline constexpr int kSaltBytes = 9;     // 12 characters in base64
inline constexpr int kDigestBytes = 12;  // 16 characters in base64
inline constexpr int kIterations = 10000;

// PBKDF2 with HMAC-SHA256 (RFC 8018) giving length bytes.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length);

// The stored form of plain with the given salt (kSaltBytes; a random one when empty).
QString hash(const QString& plain, QByteArray salt = {});
// Whether a stored value is in the hashed form.
bool isHashed(const QString& stored);
// Whether typed is the password behind stored: hashed values are compared by
// digest, older plain values literally ("0123" is not "123").
bool matches(const QString& stored, const QString& typed);

}  // namespace passwords
