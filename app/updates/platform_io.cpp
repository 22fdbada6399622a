/*
 * Supplies the platform pieces the updater relies on: the running package's version and build as
 * text, a per-user folder for installers, a one-step rename and an incremental SHA-256. The hash
 * engine sits behind an opaque State, so the header needs neither OpenSSL nor QCryptographicHash.
 * With KOVRA_HAVE_OPENSSL, State wraps an EVP digest context; otherwise it wraps a
 * QCryptographicHash. A Sha256 takes any number of add() calls, and then hex() finishes the
 * digest.
 */
#include "platform_io.h"

#include "core/app_info.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#if KOVRA_HAVE_OPENSSL
#include <openssl/evp.h>
#else
#include <QCryptographicHash>
#endif

namespace kovra {

PackageInfo runningPackage()
{
    return {AppInfo::version(), QString::number(AppInfo::buildNumber())};
}

QString updatesDirectory(const QString &tempRoot)
{
    // An empty tempRoot, including the default argument, falls back to QDir::tempPath(). For
    // example, the root "/tmp" gives "/tmp/kovra-updates".
    const QString root = tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
    return QDir(root).filePath(QStringLiteral("kovra-updates"));
}

bool preparePrivateDirectory(const QString &path)
{
    // ownerOnly is the mode a new folder is created with. others gathers every group and world
    // bit; any one of them being set means the folder must be tightened.
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

    // A dangling link does not "exist" either; creating over it then fails.
    if (!QFileInfo::exists(path)
        && (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QDir().mkdir(path, ownerOnly)))
        return false;
    const QFileInfo folder(path);
    // isDir() follows links, so a link to a folder would pass it; isSymLink() is what rejects the
    // link.
    if (folder.isSymLink() || !folder.isDir())
        return false;
#ifdef Q_OS_UNIX
    // On Unix, a folder owned by another user is refused even when its mode looks private, because
    // that owner could change the mode or the contents.
    if (folder.ownerId() != ::geteuid())
        return false;
#endif
    // Permissions are rewritten only when a group or world bit is set, and a failed rewrite
    // returns false. For example, mode 0755 has ReadGroup set, so it is changed to owner-only.
    return !(folder.permissions() & others) || QFile::setPermissions(path, ownerOnly);
}

// encodeName gives the C call the platform's file-name encoding. Any non-zero result, such as a
// missing source, gives false.
bool replaceFile(const QString &from, const QString &to)
{
    // rename(2) replaces an existing target atomically.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

#if KOVRA_HAVE_OPENSSL

struct Sha256::State
{
    // A null context from EVP_MD_CTX_new is caught by the constructor, so add() and hex() only
    // ever run on a created context.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView data)
{
    if (EVP_DigestUpdate(m_state->context, data.data(), std::size_t(data.size())) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

QString Sha256::hex()
{
    // EVP_MAX_MD_SIZE bounds any digest. For SHA-256, length comes back as 32, which toHex() turns
    // into 64 lower-case hexadecimal digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

#else

struct Sha256::State
{
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView data)
{
    m_state->hash.addData(data);
}

QString Sha256::hex()
{
    // result() gives the same 32 bytes as the OpenSSL path, so both builds produce identical
    // hexadecimal text.
    return QString::fromLatin1(m_state->hash.result().toHex());
}

#endif

}
