/*
 * Turns a decoded release manifest into an AppRelease under strict rules, and answers the two
 * questions the updater asks of a release: whether it beats the installed package and which
 * installer suits a platform. Every rule failure goes through reject(), which throws an
 * UpdateFailure of kind Format with one of the releaseReasons texts. As a result, parse() either
 * returns a fully checked release or throws. Installer names must read Kovra-<version>-<ending>,
 * and each address is built from the download area plus the name, never taken from the manifest.
 */
#include "release.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace kovra {

namespace {

[[noreturn]] void reject(const QString &reason)
{
    throw UpdateFailure(UpdateFailure::Kind::Format, reason);
}

// A JSON number with a whole value inside [low, high]. JSON has one number
// type; 21 and 21.0 are the same value, 3.5 is not whole.
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    // Only JSON numbers qualify; a numeric string such as "21" is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // isfinite rejects NaN and infinities, and the floor test rejects fractions, so 21.0 passes
    // while 3.5 does not. Bounds are compared as doubles, and both kMaxBuild and kMaxBytes are
    // exact in a double.
    if (!std::isfinite(number) || number != std::floor(number) || number < double(low) || number > double(high))
        return std::nullopt;
    return qint64(number);
}

bool isLowerHexDigest(const QString &text)
{
    // A valid digest has exactly 64 characters. Upper-case letters are refused, because
    // verifyDigest compares this text with == against lower-case output from Sha256::hex().
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

const QString kEndings = QStringLiteral("(Android\\.apk|macOS-universal\\.zip|Linux-x64\\.(deb|tar\\.gz))");

struct PlatformEnding
{
    const char16_t *key;
    const char16_t *ending;
};

// Maps each platform key to the ending forPlatform looks for. Only the .deb ending is listed for
// linux, so a .tar.gz installer passes parse() but is never the one chosen.
constexpr PlatformEnding kPlatformEndings[] = {
    {u"android", u"-Android.apk"},
    {u"macos", u"-macOS-universal.zip"},
    {u"linux", u"-Linux-x64.deb"},
};

}

void ReleaseFile::verifyDigest(qint64 received, const QString &digest) const
{
    // Both the byte count and the digest must match exactly, and the digest comparison is
    // case-sensitive.
    if (received != bytes || digest != sha256)
        reject(releaseReasons::digestMismatch);
}

std::array<int, 3> AppRelease::parts(const QString &version)
{
    // The pattern is static, so it is compiled once. Because it is anchored, "1.2.3-beta" and
    // "1.2" are refused while "01.2.3" is accepted. At most five digits keep each part within
    // 99999, which toInt handles.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,5})\\.([0-9]{1,5})\\.([0-9]{1,5})")));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        reject(releaseReasons::badVersion);
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

AppRelease AppRelease::parse(const QJsonObject &manifest, const QUrl &downloadArea)
{
    AppRelease release;

    const QJsonValue version = manifest.value(QLatin1String("version"));
    if (!version.isString())
        reject(releaseReasons::badVersion);
    // parts() is called only for its check: a malformed version throws here, before the string is
    // placed into the name pattern.
    parts(version.toString());
    release.version = version.toString();

    // A build of 0, a negative value, a fraction or anything above kMaxBuild leaves build empty.
    const std::optional<qint64> build = wholeNumber(manifest.value(QLatin1String("build")), 1, kMaxBuild);
    const QJsonValue channel = manifest.value(QLatin1String("channel"));
    // The only accepted channels are a missing or null value and the exact string "preview".
    const bool channelOk = channel.isUndefined() || channel.isNull()
        || (channel.isString() && channel.toString() == QLatin1String("preview"));
    if (!build || !channelOk)
        reject(releaseReasons::unsupportedRelease);
    release.build = *build;

    const QJsonValue files = manifest.value(QLatin1String("files"));
    // More than kMaxFiles entries rejects the manifest even when every entry is valid; an empty
    // list is accepted.
    if (!files.isArray() || files.toArray().size() > kMaxFiles)
        reject(releaseReasons::badFileList);

    // The version's full stops are literal; the name must match as a whole.
    const QRegularExpression namePattern(QRegularExpression::anchoredPattern(
        QStringLiteral("Kovra-") + QRegularExpression::escape(release.version) + QStringLiteral("-") + kEndings));
    // downloadArea is expected to end with "/". For example, an area ending ".../releases/" plus
    // "Kovra-1.4.0-Android.apk" gives ".../releases/Kovra-1.4.0-Android.apk".
    const QString area = downloadArea.toString(QUrl::FullyEncoded);
    QSet<QString> seen;
    for (const QJsonValue &entry : files.toArray()) {
        if (!entry.isObject())
            reject(releaseReasons::badInstaller);
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        // A name that appeared earlier in the list rejects the whole manifest rather than being
        // skipped.
        if (!name.isString() || !namePattern.match(name.toString()).hasMatch() || seen.contains(name.toString()))
            reject(releaseReasons::badInstaller);
        const std::optional<qint64> bytes =
            wholeNumber(object.value(QLatin1String("bytes")), 1, ReleaseFile::kMaxBytes);
        const QJsonValue sha256 = object.value(QLatin1String("sha256"));
        if (!bytes || !sha256.isString() || !isLowerHexDigest(sha256.toString()))
            reject(releaseReasons::badInstaller);

        ReleaseFile file;
        file.name = name.toString();
        file.sha256 = sha256.toString();
        file.bytes = *bytes;
        const QString address = area + file.name;
        file.address = QUrl(address, QUrl::StrictMode);

        const QJsonValue url = object.value(QLatin1String("url"));
        // The url field may be absent, null or exactly the derived address string. Anything else
        // rejects the manifest, even another spelling of the same address.
        if (!url.isUndefined() && !url.isNull() && !(url.isString() && url.toString() == address))
            reject(releaseReasons::untrustedAddress);

        seen.insert(file.name);
        release.files.append(file);
    }
    return release;
}

bool AppRelease::newerThan(const QString &installedVersion, qint64 installedBuild) const
{
    std::array<int, 3> mine;
    std::array<int, 3> installed;
    try {
        // If either version cannot be read, the result is false instead of an exception.
        mine = parts(version);
        installed = parts(installedVersion);
    } catch (const UpdateFailure &) {
        return false;
    }
    // Versions are compared part by part: a lower part returns false, a higher part stops the
    // loop, and equal versions fall through. For example, release 1.4.0 build 20 against installed
    // 1.3.9 build 25 breaks at 4 > 3, yet returns false because 20 is not above 25.
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] < installed[i])
            return false;
        if (mine[i] > installed[i])
            break;
    }
    return build > installedBuild;
}

std::optional<ReleaseFile> AppRelease::forPlatform(const QString &platformKey) const
{
    // A key that matches no row gives none. A known key returns the first file with its ending, in
    // manifest order, or none if no file has that ending.
    for (const PlatformEnding &platform : kPlatformEndings) {
        if (platformKey != QStringView(platform.key))
            continue;
        for (const ReleaseFile &file : files) {
            if (file.name.endsWith(QStringView(platform.ending)))
                return file;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QString currentPlatformKey()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QString();
#endif
}

}
