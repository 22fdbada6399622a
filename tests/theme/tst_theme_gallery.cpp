/*
 * Checks that the theme's fonts resolve to the bundled families, and that the theme gallery loads,
 * renders and is saved as a screenshot with the theme's colours in its pixels.
 */
#include "theme/kovra_theme.h"

#include "view_harness.h"

#include <QFontInfo>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

class TestThemeGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fontsResolveToTheBundledFaces()
    {
        KovraTheme::install();
        // QFontInfo reports the family actually matched, so a fallback face fails the comparison.
        QCOMPARE(QFontInfo(QFont(KovraTheme::bodyFont())).family(), QStringLiteral("Roboto"));
        QCOMPARE(QFontInfo(QFont(KovraTheme::condensedFont())).family(), QStringLiteral("Roboto Condensed"));
    }

    // Every themed control in its states in one picture; spot checks that
    // the palette reached the pixels.
    void galleryRenders()
    {
        ViewHarness harness;
        QVERIFY2(harness.load(QUrl(QStringLiteral("qrc:/Kovra/Theme/ThemeGalleryView.qml"))),
                 qPrintable(harness.errors()));
        const QImage picture = harness.grab();
        QVERIFY(ViewHarness::save(picture, QStringLiteral("theme-gallery")));
        // The pixel at (3, 3) must equal the theme's background exactly.
        QCOMPARE(picture.pixelColor(3, 3), KovraTheme::background());

        // The primary buttons' gold gradient reached the left panel.
        int gold = 0;
        // A grid every 4 pixels over x 40 to 396 and y 100 to 396 takes 90 × 75 = 6750 samples;
        // more than 100 gold-like ones pass.
        for (int x = 40; x < 400; x += 4) {
            for (int y = 100; y < 400; y += 4) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 0xB0 && c.green() > 0x80 && c.blue() < 0x80)
                    ++gold;
            }
        }
        QVERIFY2(gold > 100, "no gold button surface in the left panel");
    }
};

QTEST_MAIN(TestThemeGallery)
#include "tst_theme_gallery.moc"
