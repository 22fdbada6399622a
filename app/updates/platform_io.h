#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace kovra {

// The running client's package information, as text: the updater reads the
// build number as a decimal integer and falls back to 0.
struct PackageInfo
{
    QString version;
    QString build;
};

PackageInfo runningPackage();

// The folder installers are written to: "kovra-updates" inside `tempRoot`
// (the platform's temporary folder unless given).
QString updatesDirectory(const QString &tempRoot = QString());

// Creates `path` (and its parents) when missing and makes sure it is a real
// folder that only this user can reach: in a shared temporary folder nobody
// else may plant or swap an installer. False when that cannot be ensured.
bool preparePrivateDirectory(const QString &path);

// Moves `from` over `to` in one step where the platform allows it, so that a
// file of that name is either the old one or the new one, never missing.
bool replaceFile(const QString &from, const QString &to);

// An incremental SHA-256. Installers are hashed as they arrive; the
// platform's optimised implementation keeps that cheaper than receiving them.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(QByteArrayView data);
    // The digest as lower-case hexadecimal text; the hash is finished.
    QString hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
