#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <stdexcept>

namespace kovra {

// Why an update step failed. The reason is the short Russian text the release
// rules give (empty where they give none, e.g. a time-out); it is never shown
// as such: the update page shows one general message for every failure.
class UpdateFailure : public std::runtime_error
{
public:
    enum class Kind {
        Format,           // the manifest or a digest did not pass the release rules
        UntrustedAddress, // the installer's address is not in the download area
        Cancelled,
        SizeMismatch,     // status or announced length is not the expected one
        SizeExceeded,     // more bytes arrived than the release file has
        TimedOut,
        Transport,        // connection, TLS or protocol failure
        FileSystem,
    };

    UpdateFailure(Kind kind, QString reason, const char *detail = "")
        : std::runtime_error(reason.isEmpty() ? std::string(detail) : reason.toStdString()),
          m_kind(kind), m_reason(std::move(reason))
    {
    }

    Kind kind() const noexcept { return m_kind; }
    const QString &reason() const noexcept { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};

namespace releaseReasons {
inline const QString badVersion = QStringLiteral("Некорректная версия");
inline const QString unsupportedRelease = QStringLiteral("Неподдерживаемый выпуск");
inline const QString badFileList = QStringLiteral("Некорректный список файлов");
inline const QString badInstaller = QStringLiteral("Некорректный установщик");
inline const QString untrustedAddress = QStringLiteral("Недоверенный адрес");
inline const QString digestMismatch = QStringLiteral("Установщик не прошёл проверку размера/SHA-256");
}

// One installer of a release. Its address is always derived from its name in
// the download area; the manifest can confirm it but never point elsewhere.
class ReleaseFile
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString sha256 MEMBER sha256 CONSTANT)
    Q_PROPERTY(qint64 bytes MEMBER bytes CONSTANT)
    Q_PROPERTY(QUrl address MEMBER address CONSTANT)

public:
    static constexpr qint64 kMaxBytes = 262'144'000; // 250 MiB

    QString name;
    QString sha256; // 64 lower-case hexadecimal digits
    qint64 bytes = 0;
    QUrl address;

    // Throws UpdateFailure (Format) unless exactly `received` bytes arrived and
    // their digest, in lower-case hexadecimal, is this file's.
    void verifyDigest(qint64 received, const QString &digest) const;

    friend bool operator==(const ReleaseFile &, const ReleaseFile &) = default;
};

// The release a manifest describes: its version, build and installers in
// manifest order.
class AppRelease
{
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(qint64 build MEMBER build CONSTANT)

public:
    static constexpr qint64 kMaxBuild = 2'147'483'647;
    static constexpr qsizetype kMaxFiles = 12;

    QString version;
    qint64 build = 0;
    QList<ReleaseFile> files;

    // Validates a decoded manifest strictly; the first rule that fails rejects
    // the whole manifest with its reason (UpdateFailure, Kind::Format).
    // Installer addresses are derived in `downloadArea` (an absolute address
    // ending with "/").
    static AppRelease parse(const QJsonObject &manifest, const QUrl &downloadArea);

    // The three numbers of "major.minor.patch", each one to five digits.
    static std::array<int, 3> parts(const QString &version);

    // Whether this release should be offered over the installed one: its
    // version is not lower and its build is higher. An installed version that
    // cannot be read is never offered anything.
    bool newerThan(const QString &installedVersion, qint64 installedBuild) const;

    // The installer for a platform key ("android", "macos", "linux"), first in
    // manifest order; none for any other key.
    std::optional<ReleaseFile> forPlatform(const QString &platformKey) const;

    // version + "+" + build: how a closed banner remembers this release.
    QString key() const { return version + QLatin1Char('+') + QString::number(build); }

    friend bool operator==(const AppRelease &, const AppRelease &) = default;
};

// The running system's platform key: "linux" on Linux, "macos" on macOS.
QString currentPlatformKey();

}
