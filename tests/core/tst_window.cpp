#include "app_entry.h"
#include "core/app_info.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

#include <build_info.h>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The root mounts the final structure and shows it in one 1280 x 800
    // window titled "Kovra"; the picture is kept for a person to look at.
    void rootWindow()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = kovra::mountRoot(engine);
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Kovra"));
        QCOMPARE(window->size(), QSize(1280, 800));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const QImage picture = window->grabWindow();
        QCOMPARE(picture.size(), QSize(1280, 800));
        // The dark window background, not an empty or white frame.
        QCOMPARE(picture.pixelColor(5, 5), QColor(0x08, 0x0B, 0x0D));
        const QString folder = QStringLiteral(KOVRA_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        QVERIFY(picture.save(folder + QStringLiteral("/window.png")));
    }

    void versionComesFromTheBuild()
    {
        QCOMPARE(kovra::AppInfo::version(), QString::fromUtf8(kovra::build::version));
        QVERIFY(kovra::AppInfo::version().count(QLatin1Char('.')) == 2);
        QVERIFY(kovra::AppInfo::buildNumber() >= 1);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
