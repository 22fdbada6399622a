/*
 * Supplies the service's cryptographic helpers: random bytes and tokens, SHA-256 and HMAC digests,
 * a constant-time comparison, six-digit codes and salted PBKDF2 password hashes. hashPassword
 * reads the shared iteration count, draws a 16-byte salt, derives a 32-byte key from the UTF-8
 * password and joins scheme, count, salt and key with '$'. verifyPassword splits that text back
 * apart and derives again with the stored count and salt. The count lives in an atomic, so
 * setPasswordIterations affects only hashes made after it.
 */
#include "auth/crypto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/evp.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace kovra::service::crypto {

namespace {
// Shared by every thread that hashes passwords, and atomic so a test may lower it while workers
// read it. A stored hash carries its own count, so changing this never breaks verification of
// older hashes.
std::atomic<int> g_iterations{kDefaultPasswordIterations};
constexpr int kSaltBytes = 16;
// verifyPassword demands a stored key of exactly this size, so changing it makes every existing
// hash fail that check.
constexpr int kKeyBytes = 32;
constexpr QLatin1StringView kScheme("pbkdf2-sha256");

} // namespace

// OpenSSL's PBKDF2 is about four times as fast here as Qt's, for the same
// bytes: stored hashes stay valid, and a sign-in costs a quarter of the time.
QByteArray derivePbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations)
{
    // Left uninitialised because OpenSSL fills all kKeyBytes bytes on success; on failure the
    // function throws instead of returning them.
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

void setPasswordIterations(int iterations)
{
    // Clamped to at least one round: 0 or -5 becomes 1. PBKDF2 needs a positive count, and
    // verifyPassword rejects counts below one.
    g_iterations.store(iterations < 1 ? 1 : iterations);
}

int passwordIterations()
{
    return g_iterations.load();
}

namespace {

// The password is encoded as UTF-8 here, so hashPassword and verifyPassword must both come through
// this function to derive the same bytes.
QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations)
{
    return derivePbkdf2Sha256(password.toUtf8(), salt, iterations);
}
} // namespace

QByteArray randomBytes(int count)
{
    // fillRange fills 32-bit words, so the count is rounded up to whole words. A count of 16 gives
    // 4 words; a count of 5 gives 2 words (8 bytes), and only the first 5 bytes are kept.
    std::vector<quint32> words(size_t(count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), count);
}

QString base64Url(const QByteArray &bytes)
{
    // Gives base64url with no '=' padding: 32 bytes become 43 characters, all Latin-1, so toLatin1
    // turns the text back into the same bytes.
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

bool equalConstantTime(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Each byte pair's XOR is ORed in, so any mismatch leaves a nonzero bit, and every byte is
    // visited wherever the first mismatch lies. Only a length difference returns early.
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
    // bounded(1'000'000) yields 0 to 999999, and padding to width 6 with '0' keeps leading zeros,
    // so 42 becomes "000042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10,
                                    QLatin1Char('0'));
}

QString hashPassword(const QString &password)
{
    const int iterations = passwordIterations();
    const QByteArray salt = randomBytes(kSaltBytes);
    const QByteArray key = deriveKey(password, salt, iterations);
    // Salt and key use standard base64, whose alphabet has no '$', so verifyPassword can split the
    // four fields back cleanly.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A text with another scheme or a different number of '$' fields is refused, not guessed at.
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    // The key must decode to exactly 32 bytes, so a truncated or altered stored hash fails here
    // before any costly derivation.
    if (salt.isEmpty() || expected.size() != kKeyBytes)
        return false;
    // Derives with the stored count, not the current setting, so hashes made before the count
    // changed still verify.
    return equalConstantTime(deriveKey(password, salt, iterations), expected);
}

const QString &decoyPasswordHash()
{
    // Made once on the first call, from a random password, and then kept. Initialisation of a
    // function-local static runs only once, even with concurrent callers.
    static const QString decoy = hashPassword(base64Url(randomBytes(24)));
    return decoy;
}

} // namespace kovra::service::crypto
