/*
 * Checks the release manifest rules and the helpers around AppRelease without any network. JSON
 * text is assembled by the entry, manifest, urlKey and quoted helpers, turned into an object by
 * objectOf, and handed to AppRelease::parse against a fixed download area through reasonOf, which
 * reduces the outcome to a reason string. The parse rows are grouped by rule, and several break
 * two rules at once to pin down which rule is checked first. The remaining tests cover version
 * parsing, the newer-than comparison, choosing a file for a platform, the running platform key and
 * digest verification.
 */
#include "updates/release.h"

#include <QJsonDocument>
#include <QtTest>

using namespace kovra;

namespace {

// Area every parse derives file addresses from and checks url keys against.
const QUrl kArea(QStringLiteral("https://kovra.kg/downloads/kovra/"));
// 64 lower-case hexadecimal characters, the digest form entries must have.
const QString kDigest = QString(64, QLatin1Char('a'));

// A file entry as manifest text.
QString entry(const QString &name, const QString &bytes = QStringLiteral("1024"), const QString &sha256 = kDigest,
              const QString &extra = QString())
{
    // Values go in raw, so bytes can be a number, a decimal or quoted text, and extra is spliced
    // in before the closing brace. The multi-argument arg fills all four markers in one pass, so a
    // value containing %2 is not substituted again.
    return QStringLiteral(R"({"name":"%1","bytes":%2,"sha256":"%3"%4})").arg(name, bytes, sha256, extra);
}

QString manifest(const QString &version, const QString &build, const QStringList &files,
                 const QString &extra = QString())
{
    // version and build are also inserted raw: callers wrap a version with quoted() to make it a
    // string, or pass it bare to test a number.
    return QStringLiteral(R"({"version":%1,"build":%2,"files":[%3]%4})")
        .arg(version, build, files.join(QLatin1Char(',')), extra);
}

// The optional `url` key of a file entry. (Kept out of raw strings: moc reads
// the "//" of an address in one as a comment.)
QString urlKey(const QString &url)
{
    return QStringLiteral(",\"url\":\"") + url + QLatin1Char('"');
}

QString quoted(const QString &text)
{
    // Adds quotes only and escapes nothing, so callers pass text that is already valid inside a
    // JSON string.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QJsonObject objectOf(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A broken fixture aborts the run with qFatal instead of reaching parse, so a typo in a row
    // cannot pass as an expected rejection.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad fixture JSON: %s", qPrintable(text));
    return document.object();
}

// The reason a parse failed with, or "" when it passed.
QString reasonOf(const QJsonObject &object, AppRelease *out = nullptr)
{
    // Only UpdateFailure is caught; any other exception escapes and fails the test. out is written
    // only when parsing succeeds.
    try {
        const AppRelease release = AppRelease::parse(object, kArea);
        if (out)
            *out = release;
        return QString();
    } catch (const UpdateFailure &failure) {
        return failure.reason();
    }
}

}

class TestRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::addColumn<int>("files");

        using namespace releaseReasons;
        const QString v = quoted(QStringLiteral("1.2.3"));
        const QString deb = entry(QStringLiteral("Kovra-1.2.3-Linux-x64.deb"));
        const QString zip = entry(QStringLiteral("Kovra-1.2.3-macOS-universal.zip"));
        const QString apk = entry(QStringLiteral("Kovra-1.2.3-Android.apk"));
        const QString tgz = entry(QStringLiteral("Kovra-1.2.3-Linux-x64.tar.gz"));

        // Accepted.
        QTest::newRow("every platform") << manifest(v, "21", {apk, zip, deb, tgz}) << "" << 4;
        QTest::newRow("no files") << manifest(v, "21", {}) << "" << 0;
        // 00001 is five digits, within the limit; the digit count is bounded, leading zeros are
        // not.
        QTest::newRow("five-digit groups with leading zeros")
            << manifest(quoted("00001.0.0"), "1", {}) << "" << 0;
        // 2147483647 is the largest 32-bit signed value; one more is rejected below.
        QTest::newRow("largest build") << manifest(v, "2147483647", {deb}) << "" << 1;
        QTest::newRow("channel null") << manifest(v, "21", {deb}, R"(,"channel":null)") << "" << 1;
        QTest::newRow("channel preview") << manifest(v, "21", {deb}, R"(,"channel":"preview")") << "" << 1;
        // 1 and 262144000 (250 * 1024 * 1024) are the smallest and largest sizes accepted.
        QTest::newRow("bytes at both bounds")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "1"),
                                  entry("Kovra-1.2.3-Android.apk", "262144000")})
            << "" << 2;
        // A url key is allowed when it equals the address derived from the area and the name, or
        // when it is null.
        QTest::newRow("url equal to the derived address")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                        urlKey("https://kovra.kg/downloads/kovra/Kovra-1.2.3-Linux-x64.deb"))})
            << "" << 1;
        QTest::newRow("url null") << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                                              R"(,"url":null)")})
                                  << "" << 1;

        // Rule 1: the version.
        QTest::newRow("two groups") << manifest(quoted("1.2"), "21", {}) << badVersion << 0;
        QTest::newRow("four groups") << manifest(quoted("1.2.3.4"), "21", {}) << badVersion << 0;
        QTest::newRow("a group of seven digits") << manifest(quoted("01.2.3456789"), "21", {}) << badVersion << 0;
        QTest::newRow("a group of six digits") << manifest(quoted("1.2.100000"), "21", {}) << badVersion << 0;
        // The doubled backslash leaves a JSON newline escape, so the version string itself ends in
        // a newline character.
        QTest::newRow("trailing newline") << manifest(quoted("1.2.3\\n"), "21", {}) << badVersion << 0;
        // Digits outside ASCII are rejected even though they are digits.
        QTest::newRow("non-ASCII digits") << manifest(quoted("١.٢.٣"), "21", {}) << badVersion << 0;
        // Bare 1.2 is a JSON number, not a string.
        QTest::newRow("version as a number") << manifest("1.2", "21", {}) << badVersion << 0;
        QTest::newRow("no version") << R"({"build":21,"files":[]})" << badVersion << 0;
        // Bad version and build 0 together report badVersion, so the version rule runs before the
        // build rule.
        QTest::newRow("version before build") << manifest(quoted("1.2"), "0", {}) << badVersion << 0;

        // Rule 2: build and channel.
        QTest::newRow("build 0") << manifest(v, "0", {}) << unsupportedRelease << 0;
        QTest::newRow("build -1") << manifest(v, "-1", {}) << unsupportedRelease << 0;
        // 2147483648 is one past the 32-bit signed maximum.
        QTest::newRow("build 2147483648") << manifest(v, "2147483648", {}) << unsupportedRelease << 0;
        QTest::newRow("build 3.5") << manifest(v, "3.5", {}) << unsupportedRelease << 0;
        QTest::newRow("build as text") << manifest(v, quoted("21"), {}) << unsupportedRelease << 0;
        QTest::newRow("no build") << R"({"version":"1.2.3","files":[]})" << unsupportedRelease << 0;
        // Only a null or preview channel is accepted; stable and non-string values fail with the
        // build rule's reason.
        QTest::newRow("channel stable") << manifest(v, "21", {}, R"(,"channel":"stable")") << unsupportedRelease << 0;
        QTest::newRow("channel as a number") << manifest(v, "21", {}, R"(,"channel":1)") << unsupportedRelease << 0;
        // Build 0 with no files key fails on the build, so rule 2 comes before the list rule.
        QTest::newRow("build before files") << R"({"version":"1.2.3","build":0})" << unsupportedRelease << 0;

        // Rule 3: the list. Thirteen entries fail here even though they would
        // also fail as repeats; twelve reach the entry rules.
        QStringList thirteen;
        // Thirteen copies of one entry: the length limit of twelve fires before any duplicate
        // check.
        for (int i = 0; i < 13; ++i)
            thirteen << deb;
        QTest::newRow("13 files") << manifest(v, "21", thirteen) << badFileList << 0;
        // Twelve copies pass the length rule and then fail as repeated names.
        QTest::newRow("12 files reach the entry rules") << manifest(v, "21", thirteen.mid(1)) << badInstaller << 0;
        QTest::newRow("no files key") << R"({"version":"1.2.3","build":21})" << badFileList << 0;
        QTest::newRow("files as an object") << R"({"version":"1.2.3","build":21,"files":{}})" << badFileList << 0;

        // Rule 4: each entry.
        QTest::newRow("a file of another version")
            << manifest(v, "21", {deb, entry("Kovra-1.2.2-macOS-universal.zip")}) << badInstaller << 0;
        // The full stops of the version are matched literally, not as any character.
        QTest::newRow("full stops are literal")
            << manifest(v, "21", {entry("Kovra-1x2x3-Linux-x64.deb")}) << badInstaller << 0;
        QTest::newRow("unknown ending") << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.rpm")}) << badInstaller
                                        << 0;
        QTest::newRow("name with a folder")
            << manifest(v, "21", {entry("x/Kovra-1.2.3-Linux-x64.deb")}) << badInstaller << 0;
        // A newline after the ending is refused, so the name check covers the whole string.
        QTest::newRow("name with a trailing newline")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb\\n")}) << badInstaller << 0;
        QTest::newRow("repeated name") << manifest(v, "21", {deb, zip, deb}) << badInstaller << 0;
        QTest::newRow("bytes 0") << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "0")}) << badInstaller
                                 << 0;
        // 262144001 is one byte over 250 MiB.
        QTest::newRow("bytes above 250 MiB")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "262144001")}) << badInstaller << 0;
        QTest::newRow("bytes 1.5") << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "1.5")})
                                   << badInstaller << 0;
        QTest::newRow("bytes as text") << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", quoted("10"))})
                                       << badInstaller << 0;
        // Digests must be exactly 64 lower-case hexadecimal characters: upper case, 63 characters
        // and a non-hex letter all fail.
        QTest::newRow("upper-case digest")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", QString(64, QLatin1Char('A')))})
            << badInstaller << 0;
        QTest::newRow("63-digit digest")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", QString(63, QLatin1Char('a')))})
            << badInstaller << 0;
        QTest::newRow("non-hexadecimal digest")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", QString(63, QLatin1Char('a')) + "g")})
            << badInstaller << 0;
        QTest::newRow("entry not an object") << manifest(v, "21", {quoted("Kovra-1.2.3-Linux-x64.deb")})
                                             << badInstaller << 0;
        // bytes 0 together with a foreign url fails as badInstaller, so entry checks run before
        // the url check.
        QTest::newRow("entry checks come before the url")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "0", kDigest, urlKey("https://evil.example/"))})
            << badInstaller << 0;

        // Rule 4, the address.
        QTest::newRow("url to another host")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                        urlKey("https://mirror.example/downloads/kovra/Kovra-1.2.3-Linux-x64.deb"))})
            << untrustedAddress << 0;
        QTest::newRow("url to another path")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                        urlKey("https://kovra.kg/files/Kovra-1.2.3-Linux-x64.deb"))})
            << untrustedAddress << 0;
        QTest::newRow("url with a query")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                        urlKey("https://kovra.kg/downloads/kovra/Kovra-1.2.3-Linux-x64.deb?x=1"))})
            << untrustedAddress << 0;
        // Only the scheme is upper-cased, and the row still expects rejection.
        QTest::newRow("url differing only in case")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest,
                                        urlKey("HTTPS://kovra.kg/downloads/kovra/Kovra-1.2.3-Linux-x64.deb"))})
            << untrustedAddress << 0;
        // A url that is neither a string nor null is refused as an untrusted address.
        QTest::newRow("url as a number")
            << manifest(v, "21", {entry("Kovra-1.2.3-Linux-x64.deb", "10", kDigest, R"(,"url":1)")})
            << untrustedAddress << 0;
    }

    void parse()
    {
        QFETCH(QString, json);
        QFETCH(QString, reason);
        QFETCH(int, files);

        AppRelease release;
        // Accepted rows also compare the number of files; rejected rows compare only the reason.
        QCOMPARE(reasonOf(objectOf(json), &release), reason);
        if (reason.isEmpty())
            QCOMPARE(release.files.size(), files);
    }

    // What an accepted manifest becomes: its fields in manifest order, and
    // every address derived from the name in the download area.
    void parsedRelease()
    {
        // Two entries, the second with the default digest, plus a preview channel.
        const QString json = manifest(quoted("1.4.0"), "21",
                                      {entry("Kovra-1.4.0-Linux-x64.deb", "5000", QString(64, QLatin1Char('b'))),
                                       entry("Kovra-1.4.0-macOS-universal.zip", "7000")},
                                      R"(,"channel":"preview")");
        AppRelease release;
        QCOMPARE(reasonOf(objectOf(json), &release), QString());
        QCOMPARE(release.version, QStringLiteral("1.4.0"));
        QCOMPARE(release.build, qint64(21));
        // key() joins version and build with a plus sign: 1.4.0 and 21 give 1.4.0+21.
        QCOMPARE(release.key(), QStringLiteral("1.4.0+21"));
        QCOMPARE(release.files.size(), 2);
        QCOMPARE(release.files[0].name, QStringLiteral("Kovra-1.4.0-Linux-x64.deb"));
        QCOMPARE(release.files[0].bytes, qint64(5000));
        QCOMPARE(release.files[0].sha256, QString(64, QLatin1Char('b')));
        // Each address is the area followed by the file name, kept in manifest order.
        QCOMPARE(release.files[0].address, QUrl("https://kovra.kg/downloads/kovra/Kovra-1.4.0-Linux-x64.deb"));
        QCOMPARE(release.files[1].address,
                 QUrl("https://kovra.kg/downloads/kovra/Kovra-1.4.0-macOS-universal.zip"));

        // A local download area derives local addresses.
        const AppRelease local =
            AppRelease::parse(objectOf(json), QUrl("http://127.0.0.1:8787/downloads/kovra/"));
        QCOMPARE(local.files[0].address, QUrl("http://127.0.0.1:8787/downloads/kovra/Kovra-1.4.0-Linux-x64.deb"));
    }

    void parts_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");

        QTest::newRow("plain") << "1.4.0" << true << 1 << 4 << 0;
        // Leading zeros parse as the number: 00001 gives 1.
        QTest::newRow("leading zeros") << "00001.0.0" << true << 1 << 0 << 0;
        // Five nines is the largest group the rule allows.
        QTest::newRow("largest groups") << "99999.99999.99999" << true << 99999 << 99999 << 99999;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0;
        QTest::newRow("empty group") << "1..0" << false << 0 << 0 << 0;
        QTest::newRow("sign") << "+1.0.0" << false << 0 << 0 << 0;
        QTest::newRow("suffix") << "1.0.0-beta" << false << 0 << 0 << 0;
    }

    void parts()
    {
        QFETCH(QString, version);
        QFETCH(bool, valid);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);

        // Stays empty when parts throws, so has_value tells success from failure.
        std::optional<std::array<int, 3>> numbers;
        QString reason;
        try {
            numbers = AppRelease::parts(version);
        } catch (const UpdateFailure &failure) {
            reason = failure.reason();
        }
        QCOMPARE(numbers.has_value(), valid);
        if (!valid) {
            // Every invalid version fails with the same badVersion reason parse uses.
            QCOMPARE(reason, releaseReasons::badVersion);
            return;
        }
        QCOMPARE(numbers->at(0), major);
        QCOMPARE(numbers->at(1), minor);
        QCOMPARE(numbers->at(2), patch);
    }

    void newerThan_data()
    {
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<int>("installedBuild");
        QTest::addColumn<QString>("releaseVersion");
        QTest::addColumn<int>("releaseBuild");
        QTest::addColumn<bool>("newer");

        // Per these rows a release is newer only when its build is strictly higher and its version
        // is not lower; a higher version with the same or a lower build is not newer.
        QTest::newRow("same version, higher build") << "1.4.0" << 20 << "1.4.0" << 21 << true;
        QTest::newRow("higher version, same build") << "1.4.0" << 20 << "1.5.0" << 20 << false;
        QTest::newRow("lower version, higher build") << "1.4.0" << 20 << "1.3.9" << 30 << false;
        QTest::newRow("higher version, higher build") << "1.4.0" << 20 << "1.4.1" << 21 << true;
        QTest::newRow("higher major, lower build") << "1.4.0" << 20 << "2.0.0" << 19 << false;
        QTest::newRow("the installed release") << "1.4.0" << 20 << "1.4.0" << 20 << false;
        // Groups compare as numbers: 10 is above 9, though 1.10.0 sorts below 1.9.0 as text.
        QTest::newRow("numbers, not text") << "1.9.0" << 20 << "1.10.0" << 21 << true;
        QTest::newRow("higher patch, lower minor") << "1.4.0" << 20 << "1.3.10" << 21 << false;
        QTest::newRow("leading zeros compare as numbers") << "1.0.0" << 1 << "00001.0.0" << 2 << true;
        // An installed build of 0 still takes part: build 1 over 0 at the same version counts as
        // newer.
        QTest::newRow("unknown build installed") << "1.4.0" << 0 << "1.4.0" << 1 << true;
        // An installed version that does not parse, or is empty, never reports an update, however
        // high the release.
        QTest::newRow("unreadable installed version") << "dev" << 20 << "9.0.0" << 99 << false;
        QTest::newRow("no installed version") << "" << 20 << "9.0.0" << 99 << false;
    }

    void newerThan()
    {
        QFETCH(QString, installedVersion);
        QFETCH(int, installedBuild);
        QFETCH(QString, releaseVersion);
        QFETCH(int, releaseBuild);
        QFETCH(bool, newer);

        AppRelease release;
        release.version = releaseVersion;
        release.build = releaseBuild;
        // newerThan is called on a hand-built release without parse, so its values need not meet
        // manifest rules.
        QCOMPARE(release.newerThan(installedVersion, installedBuild), newer);
    }

    void forPlatform_data()
    {
        QTest::addColumn<QStringList>("endings");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("chosen"); // empty: none

        // Endings become names with the 1.2.3 prefix, so every name matches the manifest version.
        const QStringList all{"Android.apk", "macOS-universal.zip", "Linux-x64.tar.gz", "Linux-x64.deb"};
        // linux picks the deb even though a Linux tar.gz is listed too; a tar.gz alone is never
        // picked.
        QTest::newRow("linux takes the deb") << all << "linux" << "Kovra-1.2.3-Linux-x64.deb";
        QTest::newRow("macos takes the zip") << all << "macos" << "Kovra-1.2.3-macOS-universal.zip";
        QTest::newRow("android takes the apk") << all << "android" << "Kovra-1.2.3-Android.apk";
        QTest::newRow("unknown platform") << all << "windows" << "";
        // Platform keys are compared with case, so Linux matches nothing.
        QTest::newRow("keys are lower case") << all << "Linux" << "";
        QTest::newRow("tar.gz only, linux") << QStringList{"Linux-x64.tar.gz"} << "linux" << "";
        QTest::newRow("tar.gz only, macos") << QStringList{"Linux-x64.tar.gz"} << "macos" << "";
        QTest::newRow("no macOS file") << QStringList{"Android.apk", "Linux-x64.deb"} << "macos" << "";
    }

    void forPlatform()
    {
        QFETCH(QStringList, endings);
        QFETCH(QString, platform);
        QFETCH(QString, chosen);

        QStringList files;
        for (const QString &ending : endings)
            files << entry(QStringLiteral("Kovra-1.2.3-") + ending);
        // Parsed through the real rules, so only valid entries reach forPlatform.
        const AppRelease release = AppRelease::parse(objectOf(manifest(quoted("1.2.3"), "21", files)), kArea);
        const std::optional<ReleaseFile> file = release.forPlatform(platform);
        QCOMPARE(file ? file->name : QString(), chosen);
    }

    void runningPlatform()
    {
#if defined(Q_OS_LINUX)
        // On other systems neither branch compiles and the test passes without checks.
        QCOMPARE(currentPlatformKey(), QStringLiteral("linux"));
#elif defined(Q_OS_MACOS)
        QCOMPARE(currentPlatformKey(), QStringLiteral("macos"));
#endif
    }

    void verifyDigest_data()
    {
        // received is the byte count actually downloaded, compared with the declared size of 4.
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("passes");

        const QString good = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        QTest::newRow("size and digest match") << qint64(4) << good << true;
        // A size off by one in either direction fails with the digest mismatch reason, not a
        // separate size reason.
        QTest::newRow("one byte short") << qint64(3) << good << false;
        QTest::newRow("one byte more") << qint64(5) << good << false;
        QTest::newRow("another digest") << qint64(4) << QString(64, QLatin1Char('0')) << false;
        // The declared digest is lower case and an upper-case copy of it fails, so the comparison
        // is case-sensitive.
        QTest::newRow("upper-case digest") << qint64(4) << good.toUpper() << false;
    }

    void verifyDigest()
    {
        QFETCH(qint64, received);
        QFETCH(QString, digest);
        QFETCH(bool, passes);

        ReleaseFile file;
        file.name = QStringLiteral("Kovra-1.2.3-Linux-x64.deb");
        // Declared size 4, the received count of the passing row.
        file.bytes = 4;
        file.sha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        try {
            // Returns normally on a match and throws UpdateFailure otherwise; the passes column
            // decides which branch must run.
            file.verifyDigest(received, digest);
            QVERIFY(passes);
        } catch (const UpdateFailure &failure) {
            QVERIFY(!passes);
            QCOMPARE(failure.reason(), releaseReasons::digestMismatch);
        }
    }
};

QTEST_GUILESS_MAIN(TestRelease)
#include "tst_release.moc"
