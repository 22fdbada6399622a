/*
 * Registers the bundled font files from resources, maps the theme's family names onto the families
 * those files declare, and makes the body face at 14 pixels the application font.
 */
#include "kovra_theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace kovra {

void KovraTheme::install()
{
    // A function-local static flag makes every call after the first return at once, so the fonts
    // are registered only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    auto load = [](const char *file) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Kovra/Theme/fonts/") + QLatin1String(file));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    };
    QString body;
    // Each pass overwrites body, so it ends as the family reported for the last file in the list,
    // or empty when that file failed to load.
    for (const char *file : {"KovraBody-Regular.ttf", "KovraBody-Medium.ttf", "KovraBody-Bold.ttf"})
        body = load(file);
    QString condensed;
    for (const char *file : {"KovraCondensed-Regular.ttf", "KovraCondensed-Medium.ttf", "KovraCondensed-Bold.ttf"})
        condensed = load(file);
    // The theme speaks of its own family names; the files carry their own.
    if (!body.isEmpty())
        QFont::insertSubstitution(bodyFont(), body);
    if (!condensed.isEmpty())
        QFont::insertSubstitution(condensedFont(), condensed);

    // The application font is set only under a QGuiApplication; under a plain QCoreApplication
    // only the substitutions are made.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font(bodyFont());
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
    }
}

}
