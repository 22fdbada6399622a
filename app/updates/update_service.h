#pragma once

#include "download_task.h"
#include "platform_io.h"
#include "release.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class SecretStore;

// Finds out whether a newer release exists, remembers the user's two update
// preferences, and tells the update gate and page when anything changes
// (`changed`). One instance serves the whole process (`shared`); tests build
// their own with injected parts. The manifest comes from the download area,
// never through the service client and never with credentials.
class UpdateService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("UpdateService.shared() is the one instance")
    Q_PROPERTY(QString installedVersion READ installedVersion NOTIFY changed)
    Q_PROPERTY(qint64 installedBuild READ installedBuild NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString dismissed READ dismissed NOTIFY changed)
    Q_PROPERTY(bool hasLatest READ hasLatest NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    Q_PROPERTY(qint64 latestBuild READ latestBuild NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool latestDismissed READ latestDismissed NOTIFY changed)

public:
    static inline const QString kCheckKey = QStringLiteral("kovra.update.check");
    static inline const QString kDismissedKey = QStringLiteral("kovra.update.dismissed");
    static inline const QString kCheckFailed =
        QStringLiteral("Не удалось проверить новую версию. Приложение продолжает работать.");

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Limits
    {
        std::chrono::milliseconds head{15'000};     // until the manifest's response head
        std::chrono::milliseconds chunkGap{15'000}; // longest pause inside its body
        qint64 manifestBytes = 32'768;
        std::chrono::milliseconds throttle{300'000}; // between automatic checks
    };

    struct Dependencies
    {
        std::shared_ptr<SecretStore> secrets;
        QUrl downloadArea; // absolute; a missing final "/" is added
        std::function<PackageInfo()> package;
        Clock clock;
        Limits limits;
        DownloadTask::Config downloads; // its area is taken from `downloadArea`

        // The system keyring, the build's download area and identity, the
        // monotonic clock, the standard limits.
        static Dependencies fromBuild();
    };

    // The process-wide service, created on first use.
    static UpdateService *shared();

    explicit UpdateService(Dependencies dependencies, QObject *parent = nullptr);
    ~UpdateService() override;

    // Reads the running version and build and the two stored preferences. A
    // failure ends it silently, keeping what was already read.
    QCoro::Task<void> initialize();
    // Fetches and validates the manifest. Returns at once while a check runs,
    // when checks are off (unless forced), without an installed version, or
    // (unless forced) within the throttle of the last check. Never throws.
    QCoro::Task<void> check(bool force = false);
    // Changes and stores the automatic-check preference; switching it on
    // checks at once.
    QCoro::Task<void> setEnabled(bool enabled);
    // Closes the banner for the latest release, also across restarts.
    QCoro::Task<void> dismiss();

    // A task for one installer download from this service's download area.
    DownloadTask *createDownloadTask(QObject *parent = nullptr) const;

    const QString &installedVersion() const { return m_installedVersion; }
    qint64 installedBuild() const { return m_installedBuild; }
    bool enabled() const { return m_enabled; }
    bool checking() const { return m_checking; }
    const QString &error() const { return m_error; } // empty: none
    const QString &dismissed() const { return m_dismissed; } // empty: none
    const std::optional<AppRelease> &latestRelease() const { return m_latest; }
    bool hasLatest() const { return m_latest.has_value(); }
    QString latestVersion() const;
    qint64 latestBuild() const;
    // A latest release exists and is newer than the installed client.
    bool available() const;
    // The latest release is the one whose banner was closed.
    bool latestDismissed() const;
    // The latest release's installer for the running platform.
    std::optional<ReleaseFile> installer() const;
    const QUrl &downloadArea() const { return m_area; }
    const Limits &limits() const { return m_limits; }
    void setLimits(const Limits &limits) { m_limits = limits; }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SecretStore> m_secrets;
    QUrl m_area;
    std::function<PackageInfo()> m_package;
    Clock m_clock;
    Limits m_limits;
    DownloadTask::Config m_downloads;

    QString m_installedVersion;
    qint64 m_installedBuild = 0;
    std::optional<AppRelease> m_latest;
    bool m_enabled = true;
    bool m_checking = false;
    QString m_error;
    QString m_dismissed;
    std::optional<std::chrono::steady_clock::time_point> m_lastCheck;
};

}
