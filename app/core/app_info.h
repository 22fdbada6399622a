#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The running build's identity, as the build wrote it: the updater compares
// these with the release manifest.
class AppInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)

public:
    explicit AppInfo(QObject *parent = nullptr) : QObject(parent) {}

    static QString version();
    static int buildNumber();
    static QString serviceBase();
    static QString downloadArea();
};

}
