/*
 * Hosts one QML view for tests: the constructor prepares engine and window, load creates the root
 * item from a source, and showsText, grab and save inspect and record what it shows.
 */
#include "view_harness.h"

#include "app_entry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>

namespace kovra::test {

ViewHarness::ViewHarness(QSize size) : m_view(std::make_unique<QQuickView>())
{
    kovra::prepareEngine(*m_view->engine());
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(size);
    m_view->setColor(QColor(0x08, 0x0B, 0x0D));
}

bool ViewHarness::load(const QUrl &source, const QVariantMap &properties)
{
    // Initial properties must be set before setSource, which creates the root object with them.
    m_view->setInitialProperties(properties);
    m_view->setSource(source);
    if (m_view->status() != QQuickView::Ready) {
        for (const auto &error : m_view->errors())
            m_errors += error.toString() + QLatin1Char('\n');
        return false;
    }
    m_view->show();
    return QTest::qWaitForWindowExposed(m_view.get());
}

QQuickItem *ViewHarness::root() const
{
    return m_view->rootObject();
}

bool ViewHarness::showsText(const QString &text, bool prefix) const
{
    // Delegates and popups are not QObject children of the view: walk items.
    QList<QQuickItem *> pending{m_view->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        // Hidden items are skipped together with all their children, so text inside a closed popup
        // does not count.
        if (!item->isVisible())
            continue;
        const QString shown = item->property("text").toString();
        if (!shown.isEmpty() && (prefix ? shown.startsWith(text) : shown == text))
            return true;
        pending.append(item->childItems());
    }
    return false;
}

QImage ViewHarness::grab()
{
    // A short wait runs pending events so that late bindings reach the grabbed frame.
    QTest::qWait(50);
    return m_view->grabWindow();
}

bool ViewHarness::save(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(KOVRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}
