/*
 * Password hashing and random secrets: PBKDF2-SHA256 password hashes in a self-describing text
 * format, random tokens stored only as SHA-256 hashes, six-digit confirmation codes, and a
 * comparison that does not stop at the first differing byte. All randomness comes from the system
 * generator.
 */
#include "crypto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace kovra::service::crypto {

namespace {
constexpr int kPbkdf2Iterations = 120'000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr QLatin1StringView kScheme("pbkdf2-sha256");

QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kKeyBytes);
}
} // namespace

QByteArray randomBytes(int count)
{
    // The generator fills whole 32-bit words, so the count is rounded up: 5 bytes take 2 words, 8
    // bytes, of which the first 5 are kept. A count of 0 gives an empty array.
    std::vector<quint32> words(size_t(count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), count);
}

QString base64Url(const QByteArray &bytes)
{
    // URL-safe alphabet without padding: 32 bytes become 43 characters.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    return QMessageAuthenticationCode::hash(data.toByteArray(), key.toByteArray(), QCryptographicHash::Sha256);
}

// Differing lengths return at once; equal lengths are always compared over every byte, with no
// early exit.
bool equalConstantTime(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QString newToken()
{
    return base64Url(randomBytes(32));
}

QByteArray tokenHash(QByteArrayView token)
{
    return sha256(token);
}

QString newConfirmationCode()
{
    // bounded gives 0 to 999999, padded to six digits, so 42 becomes "000042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10,
                                    QLatin1Char('0'));
}

QString hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(kSaltBytes);
    const QByteArray key = deriveKey(password, salt, kPbkdf2Iterations);
    // Stored as scheme$iterations$salt$key with standard base64 for salt and key, for example
    // "pbkdf2-sha256$120000$…$…".
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kPbkdf2Iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    // The iteration count is read from the stored text, so hashes made with another count still
    // verify.
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    // A salt that decodes empty or a key that is not 32 bytes makes the password fail rather than
    // compare.
    if (salt.isEmpty() || expected.size() != kKeyBytes)
        return false;
    return equalConstantTime(deriveKey(password, salt, iterations), expected);
}

const QString &decoyPasswordHash()
{
    // Computed once on the first call from a random password that is never kept, then reused.
    static const QString decoy = hashPassword(base64Url(randomBytes(24)));
    return decoy;
}

} // namespace kovra::service::crypto
