#include "app_entry.h"

#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "theme/kovra_theme.h"

Q_IMPORT_QML_PLUGIN(Kovra_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kovra_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kovra_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_UpdatesPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_MapPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_PerformersPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_FeedPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_CommercePlugin)
Q_IMPORT_QML_PLUGIN(Kovra_OrdersPlugin)
Q_IMPORT_QML_PLUGIN(Kovra_BusinessPlugin)
Q_IMPORT_QML_PLUGIN(KovraPlugin)

namespace kovra {

void prepareEngine(QQmlEngine &engine)
{
    // The themed controls build on the Basic style; the look is ours.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    KovraTheme::install();
    // The area modules live in the library's resources under their URI path.
    engine.addImportPath(QStringLiteral("qrc:/"));
}

QQuickWindow *mountRoot(QQmlApplicationEngine &engine)
{
    // Every text of the client is a Russian literal; the toolkit's own few
    // labels and number formats stay those of English (United States).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    prepareEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Kovra/Main.qml")));
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

}
