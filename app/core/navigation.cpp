/*
 * Holds the stack of view-states above the root screen as a list model the QML window reads. push
 * looks up the QML view for a state's class among the resources, adopts parentless states, appends
 * an entry and watches for the state's destruction. close removes the entry and then emits closed,
 * which pushOwned and file pickers listen to. isCovered maps a screen to the entry holding it
 * through the QObject parent chain. QML reaches the one shared instance through create.
 */
#include "navigation.h"

#include <QDirIterator>
#include <QHash>
#include <QQmlEngine>

namespace kovra {

Navigation::Navigation(QObject *parent) : QAbstractListModel(parent) {}

Navigation *Navigation::instance()
{
    // Created on first use and never deleted.
    static Navigation *shared = new Navigation(nullptr);
    return shared;
}

Navigation *Navigation::create(QQmlEngine *, QJSEngine *)
{
    Navigation *shared = instance();
    // C++ ownership keeps the QML engine from deleting the shared stack.
    QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
    return shared;
}

int Navigation::indexOf(const QObject *state) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // A linear search is enough; push refuses duplicates, so a state sits in at most one
        // entry.
        if (m_entries[i].state == state)
            return int(i);
    }
    return -1;
}

namespace {

// Every "<Type>View.qml" the App's modules carry, by type name. The modules
// sit in the resources under their URI path, below the root module's folder.
const QHash<QString, QUrl> &viewFiles()
{
    static const QHash<QString, QUrl> files = [] {
        QHash<QString, QUrl> found;
        // The resources are scanned once per process, on first use, and the table is kept.
        QDirIterator it(QStringLiteral(":/Kovra"), {QStringLiteral("*View.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // "OrderView.qml" gives the key "Order"; a file of the same name in another module
            // replaces the first one in the table.
            const QString name = it.fileName().chopped(int(qstrlen("View.qml")));
            // A resource path ":/Kovra/..." becomes the URL "qrc:/Kovra/...".
            found.insert(name, QUrl(QStringLiteral("qrc") + path));
        }
        return found;
    }();
    return files;
}

}

QUrl Navigation::viewSource(const QMetaObject *type)
{
    // Walking the base classes lets a subclass without a view of its own use its base's view; no
    // match returns an empty URL, and push still adds the entry.
    for (; type; type = type->superClass()) {
        QString name = QString::fromLatin1(type->className());
        // Drops the namespace: "kovra::FileChooser" becomes "FileChooser"; a name without a colon
        // is kept whole because lastIndexOf returns -1.
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        const auto found = viewFiles().constFind(name);
        if (found != viewFiles().constEnd())
            return *found;
    }
    return {};
}

void Navigation::push(QObject *state, Kind kind)
{
    if (state)
        push(state, viewSource(state->metaObject()), kind);
}

void Navigation::pushOwned(QObject *state, Kind kind)
{
    if (!state)
        return;
    // deleteLater defers the deletion past the emit of closed, so slots connected after this one
    // still see a live object; the state as context drops the connection once it is gone.
    connect(this, &Navigation::closed, state, [state](QObject *closed) {
        if (closed == state)
            state->deleteLater();
    });
    push(state, kind);
}

void Navigation::push(QObject *state, const QUrl &source, Kind kind)
{
    // Pushing a state already on the stack does nothing.
    if (!state || indexOf(state) >= 0)
        return;
    // A state nobody owns belongs to the stack: a stack that goes away (the
    // window closing) takes it along, and whatever waits for it ends.
    if (!state->parent())
        state->setParent(this);
    const int row = depth();
    beginInsertRows({}, row, row);
    m_entries.append(Entry{state, source, kind});
    endInsertRows();
    // A state that goes away takes its entry with it.
    connect(state, &QObject::destroyed, this, [this, state] { close(state); });
    Q_EMIT stackChanged();
}

void Navigation::close(QObject *state)
{
    const int row = indexOf(state);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
    // Drops the connection push made, so a state pushed again later does not end up connected
    // twice.
    disconnect(state, &QObject::destroyed, this, nullptr);
    Q_EMIT stackChanged();
    // closed comes after the row is removed, so its handlers see the stack without the entry.
    Q_EMIT closed(state);
}

bool Navigation::contains(const QObject *state) const
{
    return indexOf(state) >= 0;
}

bool Navigation::isCovered(const QObject *screen) const
{
    int holder = -1; // the root screen's place, below every entry
    for (const QObject *node = screen; node; node = node->parent()) {
        const int row = indexOf(node);
        if (row >= 0) {
            holder = row;
            break;
        }
    }
    // Example with depth 3: a screen held by row 2 is not covered, one held by row 1 is, and one
    // held by no entry (-1) is covered; with an empty stack -1 < -1 is false, so the root is not
    // covered.
    return holder < depth() - 1;
}

int Navigation::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : depth();
}

QVariant Navigation::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= depth())
        return {};
    const Entry &entry = m_entries[index.row()];
    switch (role) {
    case KindRole:
        return QVariant::fromValue(entry.kind);
    case SourceRole:
        return entry.source;
    case StateRole:
        // The view gets a null object when the state has already been destroyed.
        return QVariant::fromValue(entry.state.data());
    default:
        return {};
    }
}

QHash<int, QByteArray> Navigation::roleNames() const
{
    return {{KindRole, "kind"}, {SourceRole, "viewSource"}, {StateRole, "viewState"}};
}

}
