// The service's media preparation on the files a phone sends at most: a
// 12-megapixel photo (square, as posts want it) and a 30-second 720x1280 clip,
// once in H.264/AAC (copied with the index moved to the front) and once in
// the older MPEG-4 Visual codec (transcoded). Each case runs in a process of its own, exactly
// as the worker runs it (prepareMedia), so that its peak memory is its own:
// printed are the input size, the wall time, the process's peak resident
// memory before and after, and the largest ffmpeg/ffprobe it ran.
//
// kovra-media-bench [--keep DIR]

#include "media/media_preparation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace kovra::service::media;
using namespace Qt::StringLiterals;

namespace {

qint64 peakKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(u"VmHWM:\\s*(\\d+) kB"_s);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Child: prepares one file and prints one line of figures.
int prepareOne(const QString &purpose, const QString &input, const QString &mediaDir)
{
    MediaAsset asset;
    asset.id = u"bench"_s;
    asset.purpose = purpose;
    const qint64 before = peakKb();
    QElapsedTimer clock;
    clock.start();
    const PreparedMedia result = prepareMedia(asset, input, mediaDir);
    const qint64 wallMs = clock.elapsed();
    rusage children = {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%s %lld %lld %lld %lld %lld\n", result.ok() ? "ready" : qPrintable(result.error),
                static_cast<long long>(wallMs), static_cast<long long>(before),
                static_cast<long long>(peakKb()), static_cast<long long>(children.ru_maxrss),
                static_cast<long long>(result.storedBytes));
    return result.ok() ? 0 : 1;
}

bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A photo with detail everywhere, so that the JPEG is as large as a camera's.
bool writePhoto(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 27);
            line[x] = qRgb((x * 255 / side + grain) & 255, (y * 255 / side + grain) & 255, ((x ^ y) + grain) & 255);
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    return writer.write(image);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments.at(1) == "--one"_L1)
        return prepareOne(arguments.at(2), arguments.at(3), arguments.at(4));

    QTemporaryDir scratch;
    QString work = scratch.path();
    if (arguments.size() == 3 && arguments.at(1) == "--keep"_L1) {
        work = arguments.at(2);
        QDir().mkpath(work);
    }
    const QDir dir(work);
    QDir().mkpath(dir.filePath(u"media"_s));

    std::printf("making the inputs...\n");
    std::fflush(stdout);
    const QString photo = dir.filePath(u"photo-12mp.jpg"_s);
    const QString copied = dir.filePath(u"clip-h264.mp4"_s);
    const QString transcoded = dir.filePath(u"clip-mpeg4.mp4"_s);
    const QStringList source = {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=720x1280:rate=30"_s,
                                u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=44100"_s,
                                u"-t"_s, u"30"_s};
    if (!writePhoto(photo, 3464)
        || !ffmpeg(source + QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-pix_fmt"_s,
                                        u"yuv420p"_s, u"-c:a"_s, u"aac"_s, copied})
        || !ffmpeg(source + QStringList{u"-c:v"_s, u"mpeg4"_s, u"-q:v"_s, u"5"_s, u"-c:a"_s, u"aac"_s, transcoded})) {
        std::fprintf(stderr, "cannot make the inputs\n");
        return 1;
    }

    struct Case
    {
        const char *name;
        QString purpose;
        QString input;
    };
    const QList<Case> cases = {{"photo 3464x3464 (12 MP) JPEG", u"photo"_s, photo},
                               {"clip 720x1280 30 s H.264/AAC (copy)", u"video"_s, copied},
                               {"clip 720x1280 30 s MPEG-4/AAC (transcode)", u"video"_s, transcoded}};
    std::printf("%-42s %10s %9s %10s %12s %12s %10s %s\n", "case", "input", "wall ms", "base MiB", "peak MiB",
                "tools MiB", "out", "result");
    for (const Case &one : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--one"_s, one.purpose, one.input, dir.filePath(u"media"_s)});
        child.waitForFinished(-1);
        const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(u' ');
        if (figures.size() != 6) {
            std::printf("%-42s failed to run\n", one.name);
            continue;
        }
        const auto mib = [](const QString &kb) { return QString::number(kb.toDouble() / 1024.0, 'f', 1); };
        std::printf("%-42s %8.1fMB %9s %10s %12s %12s %8.1fMB %s\n", one.name,
                    QFileInfo(one.input).size() / 1e6, qPrintable(figures.at(1)), qPrintable(mib(figures.at(2))),
                    qPrintable(mib(figures.at(3))), qPrintable(mib(figures.at(4))), figures.at(5).toDouble() / 1e6,
                    qPrintable(figures.at(0)));
        std::fflush(stdout);
    }
    return 0;
}
