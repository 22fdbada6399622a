// Scrolling a feed of 500 posts offscreen, every third one a clip:
//   - the median and the worst frame while the list scrolls to the end and
//     back (each frame rendered and grabbed, delegates made on the way);
//   - the most clip players alive at once, and how many at the end;
//   - the peak resident memory of the process after the round trip, and the
//     memory at the end.
// A local server hands out the posters, photos and the clip (recorded once
// with ffmpeg) the way the service serves post media: without a token, with
// byte ranges. Options: --step <px> scroll per frame (default 120).

#include "app_entry.h"
#include "core/order_api.h"
#include "core/secret_store.h"
#include "feed/feed_context.h"
#include "feed/live_clip_players.h"
#include "feed/post_list.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace kovra;

namespace {

// Every index divisible by three becomes a clip, so 500 posts give (500 + 2) / 3 = 167 clips, the
// count printed in the summary.
constexpr int kPosts = 500;

// A secret store that holds nothing: reads yield no value and writes and removals do nothing, so
// the api runs with no keyring and no stored token.
class NoSecrets : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Post media over HTTP/1.1: "*.mp4" is the clip, anything else the picture.
class MediaServer : public QObject
{
public:
    // Listens on a free local port (0 lets the system choose). Each accepted socket is parented to
    // the server, is answered on every readyRead, and deletes itself once the peer disconnects.
    MediaServer(QByteArray clip, QByteArray picture) : m_clip(std::move(clip)), m_picture(std::move(picture))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }

private:
    // Collects bytes per socket until the blank line that ends the request head, then answers that
    // single request and closes the connection; anything after the head is ignored.
    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // Until the head is complete, the partial bytes wait in m_buffers for the next readyRead.
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.clear();
        // The target is the request line's second word, e.g. "/kovra/api/media/files/clip-3.mp4";
        // a malformed line yields an empty target and is served the picture.
        const QByteArray target = head.split(' ').value(1);
        const bool clip = target.endsWith(".mp4");
        const QByteArray &file = clip ? m_clip : m_picture;
        qint64 first = 0;
        qint64 last = file.size() - 1;
        // The Range header is matched case-insensitively. For "bytes=0-99" on a 1000-byte file
        // this gives 206 with "Content-Range: bytes 0-99/1000" and a 100-byte body; an open end
        // such as "bytes=100-" runs to the last byte, and an end past the file is clamped to it.
        const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("(?i)range: bytes=(\\d+)-(\\d*)"))
                                                  .match(QString::fromLatin1(head));
        QByteArray status = "200 OK";
        QByteArray extra;
        if (range.hasMatch()) {
            first = range.captured(1).toLongLong();
            if (!range.captured(2).isEmpty())
                last = qMin(last, range.captured(2).toLongLong());
            status = "206 Partial Content";
            extra = "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                + QByteArray::number(file.size()) + "\r\n";
        }
        // The body spans first through last, both inclusive, hence the +1.
        const QByteArray body = file.mid(first, last - first + 1);
        // Every response closes its connection, so each socket carries exactly one request; that
        // is why its buffer can be dropped below.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + (clip ? "video/mp4" : "image/png")
                      + "\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra
                      + "Connection: close\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    QByteArray m_clip;
    QByteArray m_picture;
    // Partial request heads, keyed by the socket they arrived on.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// One 720x1280 PNG, a solid fill with a band across the middle, is served for every poster and
// photo.
QByteArray picture()
{
    QImage image(QSize(720, 1280), QImage::Format_RGB32);
    image.fill(QColor(0x2d, 0x4b, 0x5e));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 520, 720, 240), QColor(0xcc, 0xa3, 0x5b));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Encodes a 4-second 360x640 test pattern with a sine tone as an H.264/AAC MP4, with faststart so
// the index comes first. Returns empty if ffmpeg takes longer than 120 s, exits nonzero or leaves
// no readable file; main then stops.
QByteArray recordClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=360x640:rate=25:duration=4", "-f", "lavfi",
                  "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-threads", "1", "-shortest", "-movflags",
                  "+faststart", "-f", "mp4", path});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds kPosts post maps with relative media paths. photo_source is the absolute URL that
// api.mediaUrl makes from the media's own url, which for a clip is the clip itself.
QList<QVariantMap> posts(OrderApi &api)
{
    QList<QVariantMap> list;
    for (int i = 0; i < kPosts; ++i) {
        const QString n = QString::number(i);
        QVariantMap media;
        if (i % 3 == 0) {
            media = {{"purpose", "video"},
                     {"url", "media/files/clip-" + n + ".mp4"},
                     {"poster_url", "media/files/poster-" + n + ".png"}};
        } else {
            media = {{"purpose", "photo"}, {"url", "media/files/photo-" + n + ".png"}};
        }
        list.append({{"id", "post-" + n},
                     {"object_id", "o1"},
                     {"caption", "Публикация " + n},
                     {"media", QVariantList{media}},
                     {"photo_source", api.mediaUrl(media.value("url").toString())}});
    }
    return list;
}

// Peak resident set of the whole process so far; on Linux ru_maxrss is in kilobytes.
long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Current resident memory from a line such as "VmRSS:   123456 kB", giving 123456. Returns 0 if
// the file or the line is absent.
long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Nearest rank by floor(share * n), clamped to the last index. With 10 values, 0.5 picks index 5
// (the upper of the two middle values) and 0.99 picks index 9. An empty list gives 0.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int step = 120;
    const QStringList args = app.arguments();
    // A missing value keeps 120; zero, negative or non-numeric values become 1.
    if (const qsizetype at = args.indexOf(QStringLiteral("--step")); at >= 0 && at + 1 < args.size())
        step = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir folder;
    const QByteArray clip = recordClip(folder.filePath(QStringLiteral("clip.mp4")));
    if (clip.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not record the clip\n");
        return 1;
    }
    MediaServer server(clip, picture());
    // The api's base points at the media server, so every media URL the feed asks for is answered
    // locally, with no token.
    OrderApi api(QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(server.port()), std::make_shared<NoSecrets>());
    PostList list(&api, FeedContext{});
    // The posts are in place and active before the view loads, so the first frame already shows
    // them.
    list.replace(posts(api));
    list.setActive(true);

    QQuickView view;
    prepareEngine(*view.engine());
    view.setInitialProperties({{"posts", QVariant::fromValue(&list)}, {"api", QVariant::fromValue(&api)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setSource(QUrl(QStringLiteral("qrc:/FeedProbe.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.show();
    auto *listView = view.rootObject()->property("list").value<QQuickItem *>();
    // One untimed render first, so the starting memory includes the first screen of delegates.
    view.grabWindow();
    const long startKib = residentKib();

    // One frame: move, let the clips react to what they see (players start
    // and stop on the event loop), render and grab.
    std::vector<double> frames;
    std::vector<double> startingFrames; // frames in which a clip made its player
    int mostPlayers = 0;
    QElapsedTimer clock;
    const auto frame = [&](qreal contentY) {
        // A frame counts as making a player when the shared player count rose during it.
        const quint64 madeBefore = LiveClipPlayers::shared().made();
        clock.restart();
        listView->setProperty("contentY", contentY);
        // Players start and stop on the event loop, so this turn is part of the measured frame.
        QCoreApplication::processEvents();
        // Delegates that left the list are deleted later; this loop stands
        // for the event loop that would do it between frames.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.grabWindow();
        frames.push_back(clock.nsecsElapsed() / 1e6);
        if (LiveClipPlayers::shared().made() != madeBefore)
            startingFrames.push_back(frames.back());
        // The peak is sampled once per frame, after that frame's players have settled.
        mostPlayers = std::max(mostPlayers, LiveClipPlayers::shared().live());
    };

    // The content's height grows as delegates are made: go down until the
    // list is at its end, then back to the top.
    qreal y = 0;
    const auto atEnd = [&] {
        // A positive content height is required as well, so a list that has not yet laid anything
        // out does not count as already at its end.
        return listView->property("atYEnd").toBool() && listView->property("contentHeight").toReal() > 0;
    };
    while (!atEnd()) {
        y += step;
        frame(y);
        // The next step starts from where the list actually is rather than from the value that was
        // requested.
        y = listView->property("contentY").toReal();
    }
    // The farthest point reached, printed as the distance scrolled.
    const qreal bottom = y;
    while (y > 0) {
        // Clamped so the last frame lands exactly at the top; e.g. from 250 with a step of 120:
        // 130, 10, 0.
        y = std::max<qreal>(0, y - step);
        frame(y);
    }
    // Let the last clips settle before counting what stays alive.
    QElapsedTimer settle;
    settle.start();
    // For 1.5 s, events and deferred deletions keep running so players of delegates that are gone
    // can stop before the count at rest.
    while (settle.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::printf("feed bench: %d posts (%d clips), scrolled %.0f px down and back in %zu frames of %d px\n", kPosts,
                (kPosts + 2) / 3, bottom, frames.size(), step);
    std::printf("  frame, median                %8.2f ms\n", percentile(frames, 0.5));
    std::printf("  frame, 99th percentile       %8.2f ms\n", percentile(frames, 0.99));
    std::printf("  frame, worst                 %8.2f ms\n", *std::max_element(frames.begin(), frames.end()));
    std::printf("  frames making a player       %8zu     median %.2f ms, worst %.2f ms\n", startingFrames.size(),
                percentile(startingFrames, 0.5),
                startingFrames.empty() ? 0.0 : *std::max_element(startingFrames.begin(), startingFrames.end()));
    std::printf("  clip players made            %8llu\n",
                static_cast<unsigned long long>(LiveClipPlayers::shared().made()));
    std::printf("  clip players alive, most     %8d     (limit %d)\n", mostPlayers, LiveClipPlayers::shared().limit());
    std::printf("  clip players alive, at rest  %8d\n", LiveClipPlayers::shared().live());
    std::printf("  resident memory              %8.1f MiB at the start, %.1f MiB at the end\n", startKib / 1024.0,
                residentKib() / 1024.0);
    std::printf("  peak RSS                     %8.1f MiB\n", peakKib() / 1024.0);
    return 0;
}
