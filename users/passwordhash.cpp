/*
 * Builds and checks stored password values. pbkdf2Sha256 derives the digest; hash joins the
 * marker, the base64 salt and the base64 digest; matches splits a stored value at fixed offsets
 * from base64Length and recomputes the digest from the typed text.
 */
#include "passwordhash.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace passwords {

namespace {
constexpr auto kBase64 = QByteArray::Base64Encoding;

int base64Length(int bytes) {
    // Length of padded base64 for a byte count: 9 bytes give (11/3)*4 = 12 characters, 12 bytes
    // give 16.
    return (bytes + 2) / 3 * 4;
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray out;
    // Each block is the HMAC of the salt plus the 4-byte big-endian block number, XORed with the
    // chained HMACs that follow. With 32-byte SHA-256 output, length 12 needs one block, which is
    // then truncated. A length of 0 or less yields an empty result.
    for (quint32 block = 1; out.size() < length; ++block) {
        QByteArray first = salt;
        first.append(char(block >> 24)).append(char(block >> 16));
        first.append(char(block >> 8)).append(char(block));
        mac.reset();
        mac.addData(first);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

QString hash(const QString& plain, QByteArray salt) {
    // Any salt that is not exactly kSaltBytes long is replaced by random bytes, not only an empty
    // one.
    if (salt.size() != kSaltBytes) {
        salt.resize(kSaltBytes);
        QRandomGenerator* random = QRandomGenerator::system();
        for (char& c : salt)
            c = char(random->bounded(256));
    }
    const QByteArray digest = pbkdf2Sha256(plain.toUtf8(), salt, kIterations, kDigestBytes);
    // 4 marker + 12 salt + 16 digest characters = 32, the exact length isHashed requires.
    return kMarker + QString::fromLatin1(salt.toBase64(kBase64)) +
           QString::fromLatin1(digest.toBase64(kBase64));
}

bool isHashed(const QString& stored) {
    return stored.size() == kColumnLength && stored.startsWith(kMarker);
}

bool matches(const QString& stored, const QString& typed) {
    if (!isHashed(stored))
        return stored == typed;
    const int saltChars = base64Length(kSaltBytes);
    const auto salt = QByteArray::fromBase64Encoding(
        stored.mid(kMarker.size(), saltChars).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto digest = QByteArray::fromBase64Encoding(
        stored.mid(kMarker.size() + saltChars).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Bad base64 or wrong decoded sizes reject the value rather than falling back to a plain
    // comparison.
    if (!salt || !digest || salt.decoded.size() != kSaltBytes ||
        digest.decoded.size() != kDigestBytes)
        return false;
    return sameBytes(pbkdf2Sha256(typed.toUtf8(), *salt, kIterations, kDigestBytes), *digest);
}

}  // namespace passwords
