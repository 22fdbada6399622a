#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kovra {

// The one place that knows the stack of pages, dialogs and sheets above the
// root screen. Each entry is a view-state and the QML view that shows it; the
// window shows the entries in order. Screens ask it whether they are covered.
class Navigation : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    enum class Kind { Page, Dialog, Sheet };
    Q_ENUM(Kind)
    enum Role { KindRole = Qt::UserRole + 1, SourceRole, StateRole };

    // No default: Qt 6.4 would build QML its own instance instead of calling create().
    explicit Navigation(QObject *parent);

    // The window's stack. Tests make their own instances.
    static Navigation *instance();
    static Navigation *create(QQmlEngine *, QJSEngine *);

    // Shows `state` with the view of its type: the `<Type>View.qml` of the
    // App's QML modules, found by the class name (or a base class's).
    void push(QObject *state, Kind kind);
    // As push, and the state is deleted once it is closed: for pages that
    // live exactly as long as they are shown.
    void pushOwned(QObject *state, Kind kind);
    static QUrl viewSource(const QMetaObject *type);
    Q_INVOKABLE void close(QObject *state);
    bool contains(const QObject *state) const;
    int depth() const { return int(m_entries.size()); }

    // True when a page or dialog lies over the one that holds `screen` (the
    // screen itself or its nearest registered ancestor; the root when none).
    bool isCovered(const QObject *screen) const;
    Q_INVOKABLE bool isTopmost(QObject *screen) const { return !isCovered(screen); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void stackChanged();
    void closed(QObject *state);

private:
    struct Entry
    {
        QPointer<QObject> state;
        QUrl source;
        Kind kind;
    };
    int indexOf(const QObject *state) const;
    void push(QObject *state, const QUrl &source, Kind kind);
    QList<Entry> m_entries;
};

}
