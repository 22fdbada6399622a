#pragma once

#include "media/media_store.h"

#include <QString>

#include <atomic>

namespace kovra::service::media {

// Where a service keeps its media: prepared files (and their posters) lie in
// the media folder under the names the asset rows give them; received uploads
// wait in its "received" subfolder until they are prepared. Both are in the
// data folder, on the file system of the uploads in progress, so that taking
// a finished upload is a rename.
QString mediaFolder(const QString &dataDir);
QString receivedFolder(const QString &mediaDir);

// Why a preparation failed: the asset's `error`. The client has a phrase for
// each of the first group; the others it shows as a request to try another
// file, which is what they mean.
namespace PreparationError {
inline const QString photoFormatRequired = QStringLiteral("photo_format_required");
inline const QString photoDecodeFailed = QStringLiteral("photo_decode_failed");
inline const QString photoSquareRequired = QStringLiteral("photo_square_required");
inline const QString videoFormatRequired = QStringLiteral("video_format_required");
inline const QString videoDuration = QStringLiteral("video_duration_60");
inline const QString videoVerticalRequired = QStringLiteral("video_vertical_required");
inline const QString uploadInterrupted = QStringLiteral("upload_interrupted");
inline const QString storageFull = QStringLiteral("media_storage_full");

inline const QString photoTooLarge = QStringLiteral("photo_too_large");         // over kMaxPhotoPixels
inline const QString coverAspectRequired = QStringLiteral("cover_9_16_required");
inline const QString videoDecodeFailed = QStringLiteral("video_decode_failed"); // readable head, unreadable frames
inline const QString preparationTimeout = QStringLiteral("preparation_timeout");
inline const QString preparationFailed = QStringLiteral("preparation_failed");  // our own fault: a tool missing...
} // namespace PreparationError

// Pictures larger than this are refused from their header, before decoding.
inline constexpr qint64 kMaxPhotoPixels = 20'000'000;
// Clips longer than a minute are refused; the slack covers the audio priming
// and rounding that make a 60-second recording a few milliseconds longer.
inline constexpr qint64 kMaxVideoMs = 60'000;
inline constexpr qint64 kVideoDurationSlackMs = 250;

struct PreparationOptions
{
    QString ffprobe = QStringLiteral("ffprobe");
    QString ffmpeg = QStringLiteral("ffmpeg");
    // Each run of a tool is killed when it takes longer.
    int probeTimeoutMs = 30'000;
    int copyTimeoutMs = 120'000;
    int transcodeTimeoutMs = 600'000;
    // Set from another thread to stop a preparation under way (the service
    // is stopping); the asset is then left as it was, to be prepared again.
    const std::atomic_bool *cancel = nullptr;
};

// The outcome of one preparation: the prepared file's fields, or the code.
struct PreparedMedia
{
    QString error;          // empty when prepared
    bool cancelled = false; // stopped by PreparationOptions::cancel; nothing written
    QString fileName;       // in the media folder
    QString posterName;
    QString contentType;
    qint64 storedBytes = 0; // the file and its poster
    int width = 0;          // upright
    int height = 0;
    qint64 durationMs = 0;  // videos

    bool ok() const { return error.isEmpty() && !cancelled; }
    // `asset` with the prepared fields filled in, for MediaStore::prepared.
    MediaAsset applyTo(MediaAsset asset) const;
};

// Prepares the received file `uploadPath` as `asset.purpose` asks, writing
// the results into `mediaDir` under fresh names; this is all the preparation
// worker does with a file, and it may run on any thread (it touches no
// database). Photos, covers and logos: the format is read from the bytes
// (JPEG, PNG or WebP), the pixel count from the header, then the picture is
// decoded upright, checked for its shape (square, or 9:16 for a cover),
// shrunk to its largest size and written afresh without any of the original's
// metadata (JPEG; logos PNG), with a small poster. Videos (MP4 or MOV): probed
// for a video stream, the length and the upright orientation, then copied
// with the index at the front when the streams play everywhere (H.264 and
// AAC), else transcoded, without metadata, with a still picture as poster.
// The upload itself is never changed or removed; on a failure nothing is left
// in `mediaDir` (which is made when missing).
PreparedMedia prepareMedia(const MediaAsset &asset, const QString &uploadPath, const QString &mediaDir,
                           const PreparationOptions &options = {});

} // namespace kovra::service::media
