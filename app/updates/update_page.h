#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

class Navigation;

class DownloadTask;
class SystemOpener;
class UpdateService;

// The page behind the banner and the workspace menu: installed and available
// versions, the automatic-check switch, a manual check, and the download of
// the verified installer with progress, cancellation and opening it.
class UpdatePage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the update gate or the workspace menu")
    Q_PROPERTY(QString installedLine READ installedLine NOTIFY changed)
    Q_PROPERTY(bool checksEnabled READ checksEnabled NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString serviceError READ serviceError NOTIFY changed)
    Q_PROPERTY(QString availableLine READ availableLine NOTIFY changed)
    Q_PROPERTY(bool upToDate READ upToDate NOTIFY changed)
    Q_PROPERTY(QString installerLine READ installerLine NOTIFY changed)
    Q_PROPERTY(bool showsDownload READ showsDownload NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(bool showsOpen READ showsOpen NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static inline const QString kDownloadFailed =
        QStringLiteral("Скачивание отменено или файл не прошёл проверку. Установщик не запущен.");
    static inline const QString kOpenFailed =
        QStringLiteral("Не удалось открыть установщик. Проверьте разрешение и совместимость файла.");

    // Without a service the page uses the shared one.
    explicit UpdatePage(UpdateService *service = nullptr, QObject *parent = nullptr,
                        SystemOpener *opener = nullptr);
    ~UpdatePage() override;

    // Starts listening; reads the build and checks once if nothing was read yet.
    void open();

    // Opens a page over the stack; it lives while it is shown, and closing it
    // ends it (and its download). `parent` outlives nothing it must not.
    static UpdatePage *present(Navigation *navigation, UpdateService *service, QObject *parent);

    QString installedLine() const;
    bool checksEnabled() const;
    bool checking() const;
    QString serviceError() const;
    QString availableLine() const;
    bool upToDate() const;
    QString installerLine() const;
    bool showsDownload() const;
    bool downloading() const { return m_downloading; }
    qreal progress() const { return m_progress; }
    bool showsOpen() const { return m_downloadedPath.has_value() && installerLineShown(); }
    QString error() const { return m_error; }
    const std::optional<QString> &downloadedPath() const { return m_downloadedPath; }

    // Megabytes of an installer as the page writes them: one decimal.
    static QString mebibytes(qint64 bytes);

    Q_INVOKABLE void setChecksEnabled(bool enabled);
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void download();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void install();
    Q_INVOKABLE void close();

    QCoro::Task<void> runDownload();

Q_SIGNALS:
    void changed();
    // The back action: whoever opened the page closes it.
    void closeRequested();

private:
    bool installerLineShown() const;

    UpdateService *m_service;
    SystemOpener *m_opener;
    QPointer<DownloadTask> m_task;
    std::optional<QString> m_downloadedPath;
    qreal m_progress = 0;
    bool m_downloading = false;
    QString m_error;
};

}
