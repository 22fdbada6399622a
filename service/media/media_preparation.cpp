/*
 * Turns a received upload into the prepared files the service serves. prepareMedia() checks for
 * cancellation, makes the media folder and branches by purpose. Photos, covers and logos are
 * decoded from their bytes, checked for shape and pixel count, scaled, reduced to bare pixels and
 * written as JPEG or PNG with a smaller poster. Videos are probed with ffprobe, checked for
 * container, length and orientation, then copied or re-encoded by ffmpeg into MP4, with a JPEG
 * still as poster. Both paths write under fresh random names, and a Leftovers guard deletes those
 * files unless the result is complete.
 */
#include "media/media_preparation.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUuid>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace kovra::service::media {

namespace {

namespace Code = PreparationError;

// Below this much free space a failed write is the disk's fault, not ours.
constexpr qint64 kLowSpaceBytes = 64LL * 1024 * 1024;

constexpr int kSquareSlack = 2; // pixels a square may be off after the client's rounding
// Longest side of a prepared photo or cover; a cover's width bound is derived from it.
constexpr int kPhotoSide = 1080;
constexpr int kLogoSide = 512;
constexpr int kPosterWidth = 320;
constexpr int kVideoPosterWidth = 720;
constexpr int kVideoLongSide = 1920;
constexpr int kVideoShortSide = 1080;

PreparedMedia failure(const QString &code)
{
    PreparedMedia result;
    result.error = code;
    return result;
}

PreparedMedia cancelledResult()
{
    PreparedMedia result;
    result.cancelled = true;
    return result;
}

// A null cancel pointer means the job cannot be cancelled.
bool cancelled(const PreparationOptions &options)
{
    return options.cancel && options.cancel->load();
}

// A name nobody can guess from the asset's id, so that files are reachable
// only through the addresses the service hands out.
QString freshStem()
{
    // Id128 gives 32 hex digits without braces or dashes, which serve as the shared stem of a file
    // and its poster.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString writeFailure(const QString &dir)
{
    // A failure is blamed on the disk only when under 64 MiB is free; when the volume cannot be
    // read, it is reported as a general preparation failure.
    const QStorageInfo storage(dir);
    return storage.isValid() && storage.bytesAvailable() < kLowSpaceBytes ? Code::storageFull : Code::preparationFailed;
}

// Removes what a failed preparation had written.
struct Leftovers
{
    QStringList paths;
    bool keep = false;
    ~Leftovers()
    {
        // Paths that were never written are removed too; QFile::remove simply fails on them.
        if (!keep) {
            for (const QString &path : paths)
                QFile::remove(path);
        }
    }
};

// ---- photos --------------------------------------------------------------

bool shapeFits(const QString &purpose, QSize size)
{
    // A cover must be portrait 9:16, compared as width*16 against height*9 with 2 px of width
    // slack, scaled by 16. 1080x1920 gives 0; 1082x1920 gives 32 and fits; 1084x1920 gives 64 and
    // is refused.
    if (purpose == "cover"_L1)
        return std::abs(size.width() * 16 - size.height() * 9) <= kSquareSlack * 16;
    // Other purposes must be square within 2 px: 1000x1002 fits, 1000x1003 does not.
    return std::abs(size.width() - size.height()) <= kSquareSlack;
}

QSize largestSize(const QString &purpose, QSize size)
{
    const int side = purpose == "logo"_L1 ? kLogoSide : kPhotoSide;
    // For a cover, the bound is 608 wide (1080*9/16 = 607.5, rounded up) by 1080 high. Logos are
    // bounded to 512x512 and photos to 1080x1080.
    const QSize bound = purpose == "cover"_L1 ? QSize(int(std::lround(side * 9.0 / 16.0)), side) : QSize(side, side);
    // Images within the bound keep their size; they are never enlarged.
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    // expandedTo keeps both sides at least 1 px when scaling rounds a very thin image down to 0.
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The pixels alone, in a new image: no text chunks, comments, EXIF (GPS,
// camera, orientation), colour profile or resolution of the original. JPEG
// results are flattened onto white, as the client does for transparent input.
QImage freshPixels(const QImage &source, bool keepAlpha)
{
    QImage pixels = source;
    // Colours are converted into sRGB before the profile is dropped, so they still look the same
    // without it.
    if (pixels.colorSpace().isValid() && pixels.colorSpace() != QColorSpace(QColorSpace::SRgb))
        pixels.convertToColorSpace(QColorSpace::SRgb);
    const QImage::Format format = keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // When alpha is not kept, a transparent image is converted to premultiplied ARGB so that the
    // loop below can add white under its uncovered part.
    pixels = pixels.convertToFormat(pixels.hasAlphaChannel() && !keepAlpha ? QImage::Format_ARGB32_Premultiplied
                                                                            : format);
    QImage fresh(pixels.size(), format);
    if (fresh.isNull())
        return fresh;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(fresh.scanLine(y));
        if (pixels.format() == QImage::Format_ARGB32_Premultiplied) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb p = from[x];
                const int under = 255 - qAlpha(p);
                // Over white, a premultiplied colour c becomes c + (255 - alpha). Half-transparent
                // red (128,0,0 at alpha 128) becomes (255,127,127), which is opaque.
                to[x] = qRgb(qRed(p) + under, qGreen(p) + under, qBlue(p) + under);
            }
        } else {
            // Both images have the same 32-bit format here, so each row copies word for word; only
            // pixels are copied, and no metadata reaches the new image.
            std::memcpy(to, from, size_t(pixels.width()) * sizeof(QRgb));
        }
    }
    return fresh;
}

bool writeImage(const QImage &image, const QString &path, const QByteArray &format, int quality)
{
    // QSaveFile writes to a temporary file and renames it only on commit(), so a failed write
    // leaves nothing at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    // A quality of -1 keeps the writer's default, which is what PNG logos use.
    if (quality >= 0)
        writer.setQuality(quality);
    if (format == "jpeg")
        writer.setOptimizedWrite(true);
    return writer.write(image) && file.commit();
}

PreparedMedia preparePhoto(const MediaAsset &asset, const QString &uploadPath, const QString &mediaDir)
{
    QFile upload(uploadPath);
    if (!upload.open(QIODevice::ReadOnly))
        return failure(Code::uploadInterrupted);
    // No format hint: the name and the client's claims say nothing; only
    // the bytes do.
    QImageReader reader(&upload);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png" && format != "webp")
        return failure(Code::photoFormatRequired);
    // The size comes from the header before any decoding, so an image with too many pixels is
    // refused before its pixels are allocated.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return failure(Code::photoDecodeFailed);
    // Multiplied in 64 bits, since width times height can overflow int.
    if (qint64(stored.width()) * stored.height() > kMaxPhotoPixels)
        return failure(Code::photoTooLarge);
    // Applies the EXIF orientation while reading, so the shape check and the scaling see the
    // upright image.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failure(Code::photoDecodeFailed);
    if (!shapeFits(asset.purpose, image.size()))
        return failure(asset.purpose == "cover"_L1 ? Code::coverAspectRequired : Code::photoSquareRequired);

    const bool logo = asset.purpose == "logo"_L1;
    const QSize size = largestSize(asset.purpose, image.size());
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage clean = freshPixels(image, logo);
    if (clean.isNull())
        return failure(Code::preparationFailed);
    // A poster is 320 px wide; an image no wider than that is reused as its own poster.
    const QImage poster = clean.width() > kPosterWidth
                              ? clean.scaledToWidth(kPosterWidth, Qt::SmoothTransformation)
                              : clean;

    // Logos keep their transparency, the poster of a logo too.
    const QByteArray fileFormat = logo ? "png" : "jpeg";
    const QString extension = logo ? u".png"_s : u".jpg"_s;
    const QString stem = freshStem();
    PreparedMedia result;
    result.fileName = stem + extension;
    result.posterName = stem + u"-poster"_s + extension;
    const QDir dir(mediaDir);
    // Both paths are registered before either write, so a failure on the second file also removes
    // the first.
    Leftovers written{{dir.filePath(result.fileName), dir.filePath(result.posterName)}};
    // Photos are written at JPEG quality 90 and their posters at 82; logos use the PNG default.
    if (!writeImage(clean, dir.filePath(result.fileName), fileFormat, logo ? -1 : 90)
        || !writeImage(poster, dir.filePath(result.posterName), fileFormat, logo ? -1 : 82))
        return failure(writeFailure(mediaDir));
    result.contentType = logo ? u"image/png"_s : u"image/jpeg"_s;
    result.storedBytes = QFileInfo(dir.filePath(result.fileName)).size() + QFileInfo(dir.filePath(result.posterName)).size();
    result.width = clean.width();
    result.height = clean.height();
    // Set only after every field is filled, so any early return deletes both files.
    written.keep = true;
    return result;
}

// ---- videos --------------------------------------------------------------

struct ToolRun
{
    enum class End { Finished, NotStarted, TimedOut, Cancelled };
    End end = End::NotStarted;
    // Stays -1 unless the tool ran to a normal exit; a crash reads as -1, so succeeded() is false.
    int exitCode = -1;
    QByteArray out;

    bool succeeded() const { return end == End::Finished && exitCode == 0; }
};

// Runs a tool to its end, killing it past `timeoutMs` or when cancelled.
// QProcess buffers its output while it is waited for.
ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs,
                const PreparationOptions &options)
{
    ToolRun run;
    QProcess process;
    // With stdin tied to the null device, a tool that reads input sees end of file at once.
    process.setStandardInputFile(QProcess::nullDevice());
    // The tools run quietly ("-v error"); what they still say is not kept,
    // so that a broken file cannot fill memory with complaints.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A tool that has not started within 10 s is reported as NotStarted.
    if (!process.waitForStarted(10'000))
        return run;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        // Waiting in 100 ms steps lets the timeout and the cancel flag be checked about every
        // tenth of a second.
        if (process.waitForFinished(100))
            break;
        const bool late = clock.elapsed() > timeoutMs;
        if (late || cancelled(options)) {
            process.kill();
            process.waitForFinished(5'000);
            // When both hold, the timeout is reported rather than the cancel.
            run.end = late ? ToolRun::End::TimedOut : ToolRun::End::Cancelled;
            return run;
        }
    }
    run.end = ToolRun::End::Finished;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard output is read only after exit; QProcess has buffered it meanwhile.
    run.out = process.readAllStandardOutput();
    return run;
}

// What the probe tells of a clip.
struct Probe
{
    bool container = false; // an MP4 or MOV
    bool hasVideo = false;
    QString videoCodec;
    QString pixelFormat;
    int width = 0;          // upright
    int height = 0;
    qint64 durationMs = -1;
    QStringList audioCodecs;
};

int rotationOf(const QJsonObject &stream)
{
    double rotation = 0;
    // The rotation in the stream's side data wins; if several entries carry one, the last counts.
    for (const QJsonValue &data : stream.value("side_data_list"_L1).toArray()) {
        if (data[u"rotation"_s].isDouble())
            rotation = data[u"rotation"_s].toDouble();
    }
    const QString tag = stream.value("tags"_L1).toObject().value("rotate"_L1).toString();
    // The older "rotate" tag is used only when the side data gave no rotation, or gave 0.
    if (rotation == 0 && !tag.isEmpty())
        rotation = tag.toDouble();
    return int(std::lround(rotation));
}

qint64 millisecondsOf(const QJsonValue &seconds)
{
    bool ok = false;
    // ffprobe gives durations as strings in seconds, so "12.345" becomes 12345 ms. A non-string,
    // unparsable, infinite or negative value gives -1.
    const double value = seconds.toString().toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 ? qint64(std::llround(value * 1000)) : -1;
}

Probe readProbe(const QByteArray &json)
{
    Probe probe;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject format = root.value("format"_L1).toObject();
    // format_name is a comma-separated list of the names the demuxer answers to; either "mov" or
    // "mp4" counts.
    const QStringList names = format.value("format_name"_L1).toString().split(u',');
    probe.container = names.contains(u"mov"_s) || names.contains(u"mp4"_s);
    probe.durationMs = millisecondsOf(format.value("duration"_L1));
    for (const QJsonValue &value : root.value("streams"_L1).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value("codec_type"_L1).toString();
        if (type == "audio"_L1) {
            // Audio codecs are kept in stream order; audioPlays() looks only at the first, the
            // same stream that "-map 0:a:0?" selects.
            probe.audioCodecs.append(stream.value("codec_name"_L1).toString());
            continue;
        }
        // The first real video stream; a cover picture stored as a stream
        // (attached_pic) is not the clip.
        if (type != "video"_L1 || probe.hasVideo
            || stream.value("disposition"_L1).toObject().value("attached_pic"_L1).toInt() == 1)
            continue;
        probe.hasVideo = true;
        probe.videoCodec = stream.value("codec_name"_L1).toString();
        probe.pixelFormat = stream.value("pix_fmt"_L1).toString();
        probe.width = stream.value("width"_L1).toInt();
        probe.height = stream.value("height"_L1).toInt();
        // Rotations of 90, -90 and 270 turn the frame on its side, so width and height are swapped
        // to their upright values.
        if (std::abs(rotationOf(stream)) % 180 == 90)
            std::swap(probe.width, probe.height);
        if (probe.durationMs < 0)
            probe.durationMs = millisecondsOf(stream.value("duration"_L1));
    }
    return probe;
}

// Whether every player the clients use plays the video stream as it is.
bool videoPlays(const Probe &probe)
{
    // A stream is copied only when it is H.264 in 4:2:0 and fits within 1920 by 1080 in either
    // orientation.
    return probe.videoCodec == "h264"_L1 && (probe.pixelFormat == "yuv420p"_L1 || probe.pixelFormat == "yuvj420p"_L1)
           && std::max(probe.width, probe.height) <= kVideoLongSide
           && std::min(probe.width, probe.height) <= kVideoShortSide;
}

bool audioPlays(const Probe &probe)
{
    // A clip without audio counts as playable, which matches the optional audio map below.
    return probe.audioCodecs.isEmpty() || probe.audioCodecs.first() == "aac"_L1;
}

PreparedMedia failedRun(const ToolRun &run, const QString &code)
{
    switch (run.end) {
    case ToolRun::End::Cancelled: return cancelledResult();
    case ToolRun::End::TimedOut: return failure(Code::preparationTimeout);
    case ToolRun::End::NotStarted: return failure(Code::preparationFailed);
    case ToolRun::End::Finished: break;
    }
    // A tool that finished with a non-zero exit gets the code the caller passed in.
    return failure(code);
}

PreparedMedia prepareVideo(const QString &uploadPath, const QString &mediaDir, const PreparationOptions &options)
{
    if (!QFileInfo::exists(uploadPath))
        return failure(Code::uploadInterrupted);
    // Only the MP4/MOV reader may open an upload: a file that other readers
    // take for a playlist or a concatenation list would make the tools fetch
    // addresses or read files it names.
    const ToolRun probed = runTool(options.ffprobe,
                                   {u"-v"_s, u"error"_s, u"-print_format"_s, u"json"_s, u"-show_format"_s,
                                    u"-show_streams"_s, u"-f"_s, u"mov"_s, u"file:"_s + uploadPath},
                                   options.probeTimeoutMs, options);
    // A probe that ran but failed means the bytes could not be read as MOV/MP4.
    if (!probed.succeeded())
        return failedRun(probed, Code::videoFormatRequired);
    const Probe probe = readProbe(probed.out);
    if (!probe.container || !probe.hasVideo || probe.width <= 0 || probe.height <= 0 || probe.durationMs < 0)
        return failure(Code::videoFormatRequired);
    // Clips slightly longer than the maximum are let through up to the slack.
    if (probe.durationMs > kMaxVideoMs + kVideoDurationSlackMs)
        return failure(Code::videoDuration);
    // Only portrait clips pass, measured on their upright sizes; a square clip is refused as well.
    if (probe.width >= probe.height)
        return failure(Code::videoVerticalRequired);

    const QString stem = freshStem();
    PreparedMedia result;
    result.fileName = stem + u".mp4"_s;
    result.posterName = stem + u"-poster.jpg"_s;
    const QDir dir(mediaDir);
    const QString filePath = dir.filePath(result.fileName);
    const QString posterPath = dir.filePath(result.posterName);
    // ffmpeg writes to ".part" names, which are renamed only after both steps succeed, so a final
    // name never points to a half-written file.
    const QString partFile = dir.filePath(stem + u".part.mp4"_s);
    const QString partPoster = dir.filePath(stem + u"-poster.part.jpg"_s);
    // All four paths are listed, so that a failed rename also removes whichever files were already
    // renamed.
    Leftovers written{{partFile, partPoster, filePath, posterPath}};

    const bool copyVideo = videoPlays(probe);
    const bool copyAudio = audioPlays(probe);
    // Stream copies are quick; whatever is re-encoded is not. When the video
    // is transcoded the decoder turns it upright, and the copy keeps the
    // rotation in its header, so both play upright.
    QStringList arguments = {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"mov"_s, u"-i"_s, u"file:"_s + uploadPath,
                             u"-map"_s, u"0:v:0"_s, u"-map"_s, u"0:a:0?"_s,
                             u"-map_metadata"_s, u"-1"_s, u"-map_chapters"_s, u"-1"_s};
    if (copyVideo) {
        arguments << u"-c:v"_s << u"copy"_s;
    } else {
        // The width is the short side because only portrait clips get this far. min() caps each
        // side without enlarging: a 1440x2560 clip becomes 1080x1920. The divisible-by-2 option
        // keeps both sides even.
        arguments << u"-vf"_s
                  << u"scale=w='min(%1,iw)':h='min(%2,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2"_s
                         .arg(kVideoShortSide)
                         .arg(kVideoLongSide)
                  << u"-c:v"_s << u"libx264"_s << u"-preset"_s << u"veryfast"_s << u"-crf"_s << u"23"_s
                  << u"-pix_fmt"_s << u"yuv420p"_s;
    }
    // Audio that is not AAC is re-encoded to stereo AAC at 128 kbit/s.
    if (copyAudio)
        arguments << u"-c:a"_s << u"copy"_s;
    else
        arguments << u"-c:a"_s << u"aac"_s << u"-b:a"_s << u"128k"_s << u"-ac"_s << u"2"_s;
    // faststart moves the MP4 index to the front of the file, so playback can start before the
    // whole file has arrived.
    arguments << u"-movflags"_s << u"+faststart"_s << u"-f"_s << u"mp4"_s << partFile;
    // The shorter copy timeout applies only when both streams are copied.
    const ToolRun converted = runTool(options.ffmpeg, arguments,
                                      copyVideo && copyAudio ? options.copyTimeoutMs : options.transcodeTimeoutMs,
                                      options);
    if (!converted.succeeded()) {
        const QString cause = writeFailure(mediaDir);
        // A failed conversion is blamed on the disk only when space is low; a cancel or a timeout
        // still takes precedence in failedRun().
        return failedRun(converted, cause == Code::storageFull ? cause : Code::videoDecodeFailed);
    }

    // The still picture comes from the prepared file, a moment in (the first
    // frame is often black), upright.
    const double at = std::min(1.0, probe.durationMs / 3000.0);
    const ToolRun still = runTool(options.ffmpeg,
                                  {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-ss"_s, QString::number(at, 'f', 3),
                                   u"-f"_s, u"mov"_s, u"-i"_s, u"file:"_s + partFile, u"-frames:v"_s, u"1"_s, u"-map_metadata"_s, u"-1"_s,
                                   u"-vf"_s, u"scale=w='min(%1,iw)':h=-2"_s.arg(kVideoPosterWidth), u"-q:v"_s,
                                   u"3"_s, u"-f"_s, u"image2"_s, u"-update"_s, u"1"_s, partPoster},
                                  options.probeTimeoutMs, options);
    // A run that succeeded but wrote an empty still counts as a decode failure.
    if (!still.succeeded() || QFileInfo(partPoster).size() == 0)
        return failedRun(still, Code::videoDecodeFailed);
    if (!QFile::rename(partFile, filePath) || !QFile::rename(partPoster, posterPath))
        return failure(writeFailure(mediaDir));

    result.contentType = u"video/mp4"_s;
    result.storedBytes = QFileInfo(filePath).size() + QFileInfo(posterPath).size();
    // The sizes are the probe's upright sizes.
    result.width = probe.width;
    result.height = probe.height;
    result.durationMs = probe.durationMs;
    written.keep = true;
    return result;
}

} // namespace

QString mediaFolder(const QString &dataDir)
{
    // Absolute paths, so the result does not depend on the working directory.
    return QDir(dataDir).absoluteFilePath(u"media"_s);
}

QString receivedFolder(const QString &mediaDir)
{
    return QDir(mediaDir).absoluteFilePath(u"received"_s);
}

MediaAsset PreparedMedia::applyTo(MediaAsset asset) const
{
    // Copies only the preparation's results onto the given asset; its other fields, status
    // included, are left unchanged.
    asset.fileName = fileName;
    asset.posterName = posterName;
    asset.contentType = contentType;
    asset.storedBytes = storedBytes;
    asset.width = width;
    asset.height = height;
    asset.durationMs = durationMs;
    return asset;
}

PreparedMedia prepareMedia(const MediaAsset &asset, const QString &uploadPath, const QString &mediaDir,
                           const PreparationOptions &options)
{
    // A job cancelled before it starts returns before any folder or file is touched.
    if (cancelled(options))
        return cancelledResult();
    // Demo data is prepared before the service has made its folders.
    if (!QDir().mkpath(mediaDir))
        return failure(Code::preparationFailed);
    if (asset.purpose == "video"_L1)
        return prepareVideo(uploadPath, mediaDir, options);
    if (asset.purpose == "photo"_L1 || asset.purpose == "cover"_L1 || asset.purpose == "logo"_L1)
        return preparePhoto(asset, uploadPath, mediaDir);
    // Any purpose that is not video, photo, cover or logo fails without reading the upload.
    return failure(Code::preparationFailed);
}

} // namespace kovra::service::media
