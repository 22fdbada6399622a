#pragma once

#include "release.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kovra {

// Downloads one installer from the download area into "kovra-updates" in the
// temporary folder, hashing it while it arrives, and hands back the path of
// the verified file. Every failure (untrusted address, cancel, size, time-out,
// connection, digest, file system) is an UpdateFailure and leaves no partial
// file behind. One task serves one download; it can be cancelled at any time.
class DownloadTask : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for one download by the update page")
    Q_PROPERTY(qint64 received READ received NOTIFY progressChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY cancelledChanged)

public:
    struct Limits
    {
        std::chrono::milliseconds connect{20'000}; // until the request is sent
        std::chrono::milliseconds head{30'000};    // until the response head arrives
        std::chrono::milliseconds chunkGap{30'000}; // longest pause inside the body
    };

    struct Config
    {
        QUrl downloadArea;  // absolute, ends with "/"
        QString tempRoot;   // empty: the platform's temporary folder
        Limits limits;

        // The build's download area, the temporary folder, the standard limits.
        static Config fromBuild();
    };

    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit DownloadTask(QObject *parent = nullptr);
    explicit DownloadTask(Config config, QObject *parent = nullptr);
    // A running download is cancelled; its clean-up still happens.
    ~DownloadTask() override;

    // The path of the verified installer, named exactly as `file`. An older
    // file of that name is replaced only once the new one has been verified.
    QCoro::Task<QString> download(ReleaseFile file, Progress progress = {});

    // Stops the download as soon as possible: before the request, on the next
    // chunk, or by closing the connection while it waits.
    Q_INVOKABLE void cancel();

    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    bool running() const;
    bool cancelled() const;
    const Config &config() const { return m_config; }

    // Whether `file` may be fetched from `downloadArea`: same scheme, host and
    // port, no user information, query or fragment, and exactly the area's
    // path followed by the file's plain name.
    static bool isInDownloadArea(const ReleaseFile &file, const QUrl &downloadArea);

Q_SIGNALS:
    void progressChanged(qint64 received, qint64 total);
    void runningChanged();
    void cancelledChanged();

private:
    struct State;

    void report(qint64 received, qint64 total);

    Config m_config;
    std::shared_ptr<State> m_state;
    qint64 m_received = 0;
    qint64 m_total = 0;
};

}
