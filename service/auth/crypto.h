#pragma once

#include <QByteArray>
#include <QString>

namespace kovra::service::crypto {

// Bytes from the operating system's CSPRNG.
QByteArray randomBytes(int count);

// Unpadded base64url text.
QString base64Url(const QByteArray &bytes);

QByteArray sha256(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);

// Compares without an early exit, so the time taken does not tell how many
// leading bytes matched.
bool equalConstantTime(QByteArrayView a, QByteArrayView b);

// A bearer token: 256 random bits as base64url text.
QString newToken();

// The storage form of a token: only its SHA-256 is ever written down.
QByteArray tokenHash(QByteArrayView token);

// A six-digit registration code.
QString newConfirmationCode();

// New password hashes use this many PBKDF2 rounds; a stored hash keeps the
// count it was made with. The product keeps the slow default; tests lower it.
constexpr int kDefaultPasswordIterations = 120'000;
void setPasswordIterations(int iterations);
int passwordIterations();

// PBKDF2-HMAC-SHA256 with a 32-byte key.
QByteArray derivePbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations);

// Salted PBKDF2-HMAC-SHA256 in the text form
// "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>". Both functions are
// slow on purpose and safe to call from worker threads.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);

// A stored hash of a password nobody knows, so that a sign-in to an unknown
// account costs as much time as one to a known account.
const QString &decoyPasswordHash();

} // namespace kovra::service::crypto
