#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace kovra::test {

// One QML view in an offscreen window of the product's size, loaded the way
// the application loads its screens, ready to be grabbed.
class ViewHarness
{
public:
    explicit ViewHarness(QSize size = QSize(1280, 800));

    // Loads the view with its initial properties (the view-state among them);
    // returns false and keeps the errors when the component fails.
    bool load(const QUrl &source, const QVariantMap &properties = {});
    QString errors() const { return m_errors; }
    QQuickItem *root() const;
    QQuickView &window() { return *m_view; }

    // Whether an item showing exactly this text (or starting with it, when
    // `prefix`) is visible anywhere in the window, popups included.
    bool showsText(const QString &text, bool prefix = false) const;

    // Lets pending bindings and frames settle, then grabs the window.
    QImage grab();
    // Writes the picture under the build's screenshot folder for a person to look at.
    static bool save(const QImage &image, const QString &name);

private:
    std::unique_ptr<QQuickView> m_view;
    QString m_errors;
};

}
