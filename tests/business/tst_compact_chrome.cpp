#include "business/compact_chrome.h"

#include <QtTest>

using namespace kovra;

// A scroll step: position from the top, change, overscroll.
struct Step
{
    qreal position;
    qreal delta;
    bool overscroll = false;
};
Q_DECLARE_METATYPE(QList<Step>)

class TestCompactChrome : public QObject
{
    Q_OBJECT

private slots:
    void thresholds_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("hidden");

        QTest::newRow("36 down hides") << QList<Step>{{20, 20}, {36, 16}} << true;
        QTest::newRow("35 down stays") << QList<Step>{{20, 20}, {35, 15}} << false;
        QTest::newRow("a turn restarts the count") << QList<Step>{{30, 30}, {25, -5}, {40, 15}, {55, 15}} << false;
        QTest::newRow("24 up shows again") << QList<Step>{{100, 40}, {90, -10}, {76, -14}} << false;
        QTest::newRow("23 up stays hidden") << QList<Step>{{100, 40}, {90, -10}, {77, -13}} << true;
        QTest::newRow("down after hiding keeps hidden") << QList<Step>{{100, 40}, {95, -5}, {140, 45}} << true;
        QTest::newRow("near the top shows") << QList<Step>{{100, 40}, {8, -1}} << false;
        QTest::newRow("within the top zone never hides") << QList<Step>{{4, 4}, {8, 40}} << false;
        QTest::newRow("overscroll does not count") << QList<Step>{{60, 50, true}} << false;
        QTest::newRow("no change does not count") << QList<Step>{{100, 30}, {100, 0}, {106, 6}} << true;
    }

    void thresholds()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, hidden);
        CompactChrome chrome;
        for (const Step &step : steps)
            chrome.scrolled(step.position, step.delta, step.overscroll);
        QCOMPARE(chrome.hidden(), hidden);
        QCOMPARE(chrome.panelsHidden(), hidden);
    }

    void sectionChangeAndKeyboardShowPanels()
    {
        CompactChrome chrome;
        chrome.scrolled(100, 40, false);
        QVERIFY(chrome.hidden());
        chrome.setSection(2);
        QVERIFY(!chrome.hidden());
        QCOMPARE(chrome.accumulated(), 0.0);

        chrome.scrolled(100, 40, false);
        QVERIFY(chrome.hidden());
        // The keyboard opens: the top panel shows, the navigation panel goes.
        chrome.setKeyboardOpen(true);
        QVERIFY(!chrome.panelsHidden());
        QVERIFY(!chrome.navigationShown());
        // Scrolling while it is open is ignored.
        chrome.scrolled(300, 200, false);
        QVERIFY(!chrome.hidden());
        chrome.setKeyboardOpen(false);
        QVERIFY(chrome.navigationShown());
    }

    void reducedMotionSlidesAtOnce()
    {
        CompactChrome chrome;
        QCOMPARE(chrome.slideDuration(), 180);
        chrome.setReducedMotion(true);
        QCOMPARE(chrome.slideDuration(), 0);
    }
};

QTEST_MAIN(TestCompactChrome)
#include "tst_compact_chrome.moc"
