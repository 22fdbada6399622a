/*
 * Drives CompactChrome with scripted scroll steps and checks when its panels hide and show again.
 * It then checks how a section change and the on-screen keyboard reset the chrome, and how the
 * slide duration follows both the desktop's and the application's reduced-motion setting. It also
 * checks how MotionPreference reads printed gsettings values and an override word, and which
 * conditions stop the CatalogStatusDot pulse. Each test builds its own objects, so nothing carries
 * over between tests. Step holds one call's arguments in the order scrolled takes them.
 */
#include "business/catalog_status_dot.h"
#include "business/compact_chrome.h"
#include "core/application_lifecycle.h"
#include "core/motion_preference.h"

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

        // Downward changes add up and hide the panels at 36: 20 + 16 reaches it, while 20 + 15
        // stops at 35.
        QTest::newRow("36 down hides") << QList<Step>{{20, 20}, {36, 16}} << true;
        QTest::newRow("35 down stays") << QList<Step>{{20, 20}, {35, 15}} << false;
        // Turning upward drops the sum gathered so far. After −5, the next two steps of 15 make
        // only 30, short of 36.
        QTest::newRow("a turn restarts the count") << QList<Step>{{30, 30}, {25, -5}, {40, 15}, {55, 15}} << false;
        // Once hidden, the panels need 24 upward to show: −10 − 14 = −24 shows them, −10 − 13 =
        // −23 does not.
        QTest::newRow("24 up shows again") << QList<Step>{{100, 40}, {90, -10}, {76, -14}} << false;
        QTest::newRow("23 up stays hidden") << QList<Step>{{100, 40}, {90, -10}, {77, -13}} << true;
        // After a small upward step, a downward one of 45 keeps the panels hidden rather than
        // toggling them.
        QTest::newRow("down after hiding keeps hidden") << QList<Step>{{100, 40}, {95, -5}, {140, 45}} << true;
        // Reaching position 8 shows the panels even after a step of only −1, whatever sum was
        // gathered before.
        QTest::newRow("near the top shows") << QList<Step>{{100, 40}, {8, -1}} << false;
        // A downward 40 that ends at position 8 still leaves the panels shown, so 8 lies inside
        // the zone where they never hide.
        QTest::newRow("within the top zone never hides") << QList<Step>{{4, 4}, {8, 40}} << false;
        // The step of 50 is flagged as overscroll, so it is ignored even though it is larger than
        // 36.
        QTest::newRow("overscroll does not count") << QList<Step>{{60, 50, true}} << false;
        // A zero change neither resets nor adds to the sum: 30 + 0 + 6 still reaches 36.
        QTest::newRow("no change does not count") << QList<Step>{{100, 30}, {100, 0}, {106, 6}} << true;
    }

    void thresholds()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, hidden);
        CompactChrome chrome;
        for (const Step &step : steps)
            chrome.scrolled(step.position, step.delta, step.overscroll);
        // The keyboard stays closed in these rows, so hidden and panelsHidden have to agree.
        QCOMPARE(chrome.hidden(), hidden);
        QCOMPARE(chrome.panelsHidden(), hidden);
    }

    void sectionChangeAndKeyboardShowPanels()
    {
        CompactChrome chrome;
        chrome.scrolled(100, 40, false);
        QVERIFY(chrome.hidden());
        // A section change shows the panels and resets the gathered sum to 0. That is why the same
        // 40 step hides them again on the next line.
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
        // Closing the keyboard brings the navigation panel back; the ignored scroll never counted.
        chrome.setKeyboardOpen(false);
        QVERIFY(chrome.navigationShown());
    }

    // slideDuration is 180 normally and drops to 0 as soon as either the desktop preference or
    // setReducedMotion asks for stillness. It follows the desktop preference live and picks up a
    // preference that was already set when the chrome was built.
    void reducedMotionSlidesAtOnce()
    {
        MotionPreference desktop;
        CompactChrome chrome(&desktop, nullptr);
        QCOMPARE(chrome.slideDuration(), 180);
        desktop.set(true);
        QCOMPARE(chrome.slideDuration(), 0);
        desktop.set(false);
        QCOMPARE(chrome.slideDuration(), 180);
        // With the desktop back to normal, the application's own switch alone brings the duration
        // to 0.
        chrome.setReducedMotion(true);
        QCOMPARE(chrome.slideDuration(), 0);

        // A desktop that already asks for stillness when the bars are made.
        MotionPreference still;
        still.set(true);
        QCOMPARE(CompactChrome(&still, nullptr).slideDuration(), 0);
    }

    // Both parsers get the same printed bytes. The animations switch is inverted: "true\n" means
    // animations are on, so motion is not reduced. The override reading takes a boolean as it is
    // and also accepts 1 and NO, ignoring surrounding white space. Empty or other text is unknown
    // to both parsers.
    void desktopMotionSwitches_data()
    {
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("switchKnown");
        QTest::addColumn<bool>("switchReduced");
        QTest::addColumn<bool>("overrideKnown");
        QTest::addColumn<bool>("overrideReduced");
        // gsettings prints the boolean and a newline; the override is a word.
        QTest::newRow("animations on") << QByteArray("true\n") << true << false << true << true;
        QTest::newRow("animations off") << QByteArray("false\n") << true << true << true << false;
        QTest::newRow("override 1") << QByteArray("1") << false << false << true << true;
        QTest::newRow("override NO") << QByteArray(" NO ") << false << false << true << false;
        QTest::newRow("nothing printed") << QByteArray("") << false << false << false << false;
        QTest::newRow("an error text") << QByteArray("No such schema") << false << false << false << false;
    }

    void desktopMotionSwitches()
    {
        QFETCH(QByteArray, printed);
        QFETCH(bool, switchKnown);
        QFETCH(bool, switchReduced);
        QFETCH(bool, overrideKnown);
        QFETCH(bool, overrideReduced);
        // An empty optional means the printed text could not be read, and the caller has to fall
        // back on something else.
        const std::optional<bool> fromSwitch = MotionPreference::reducedFromAnimationsSwitch(printed);
        QCOMPARE(fromSwitch.has_value(), switchKnown);
        if (switchKnown)
            QCOMPARE(*fromSwitch, switchReduced);
        const std::optional<bool> fromOverride = MotionPreference::reducedFromOverride(printed);
        QCOMPARE(fromOverride.has_value(), overrideKnown);
        if (overrideKnown)
            QCOMPARE(*fromOverride, overrideReduced);
    }

    // The pulse runs only while every condition holds; each row breaks one.
    void statusDotPulsesOnlyWhenSeen_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<bool>("pulsing");
        QTest::newRow("all hold") << QString() << true;
        // Each of these rows breaks exactly one condition and expects the pulse to stop.
        for (const char *input : {"offline", "off screen", "muted", "covered page", "animations off",
                                  "desktop still", "background"})
            QTest::newRow(input) << QString::fromLatin1(input) << false;
    }

    void statusDotPulsesOnlyWhenSeen()
    {
        QFETCH(QString, broken);
        QFETCH(bool, pulsing);
        ApplicationLifecycle lifecycle;
        MotionPreference desktop;
        // With a default lifecycle and desktop preference, going online and on screen is enough to
        // start the pulse, so the other conditions already hold by default.
        CatalogStatusDot dot(&lifecycle, &desktop, nullptr);
        dot.setOnline(true);
        dot.setOnScreen(true);
        QVERIFY(dot.pulsing());
        // Let it dim once so a stop has to bring the opacity back.
        QTRY_COMPARE_WITH_TIMEOUT(dot.opacity(), 0.55, CatalogStatusDot::kPeriodMs * 3);

        if (broken == "offline")
            dot.setOnline(false);
        else if (broken == "off screen")
            dot.setOnScreen(false);
        else if (broken == "muted")
            dot.setMuted(true);
        else if (broken == "covered page")
            dot.setPageCurrent(false);
        else if (broken == "animations off")
            dot.setAnimationsDisabled(true);
        else if (broken == "desktop still")
            desktop.set(true);
        else if (broken == "background")
            Q_EMIT lifecycle.activeChanged(false);
        QCOMPARE(dot.pulsing(), pulsing);
        // Every stopped pulse must restore full opacity at once instead of freezing at the dimmed
        // value.
        if (!pulsing)
            QCOMPARE(dot.opacity(), 1.0);
    }
};

QTEST_MAIN(TestCompactChrome)
#include "tst_compact_chrome.moc"
