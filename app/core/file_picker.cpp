/*
 * Shows a file-open dialog through the window's navigation stack and waits for its answer as a
 * coroutine. DialogFilePicker creates a FileChooser, pushes it as a Dialog and awaits its finished
 * signal. The QML view answers with choose or cancel, and a close of the entry from outside the
 * stack is turned into cancel. After the wait the picker reads the chosen path, closes the entry
 * and schedules the chooser for deletion.
 */
#include "file_picker.h"

#include "coroutine_lifetime.h"
#include "navigation.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace kovra {

QString FileTypeGroup::nameFilter() const
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    // Example: label "Excel" with extensions xlsx and xls gives "Excel (*.xlsx *.xls)".
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

FileChooser::FileChooser(QList<FileTypeGroup> groups, QObject *parent) : QObject(parent), m_groups(std::move(groups)) {}

QStringList FileChooser::nameFilters() const
{
    QStringList filters;
    for (const FileTypeGroup &group : m_groups)
        filters.append(group.nameFilter());
    return filters;
}

QUrl FileChooser::startFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty or missing documents location falls back to the home folder.
    return QUrl::fromLocalFile(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath());
}

void FileChooser::choose(const QUrl &file)
{
    // m_done makes finished fire at most once; any choose or cancel after the first answer is
    // ignored.
    if (m_done)
        return;
    // A non-local URL or an empty path leaves m_chosen empty, so the caller gets nullopt exactly
    // as for cancel.
    if (file.isLocalFile() && !file.toLocalFile().isEmpty())
        m_chosen = file.toLocalFile();
    finish();
}

void FileChooser::cancel()
{
    if (!m_done)
        finish();
}

void FileChooser::finish()
{
    m_done = true;
    Q_EMIT finished();
}

DialogFilePicker::DialogFilePicker(Navigation *navigation)
    : m_navigation(navigation ? navigation : Navigation::instance())
{
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickFile(QList<FileTypeGroup> groups)
{
    Navigation *navigation = m_navigation;
    auto *chooser = new FileChooser(std::move(groups));
    const QPointer<FileChooser> guard(chooser);
    navigation->push(chooser, Navigation::Kind::Dialog);
    // Closed from outside (the window going away): nothing chosen.
    QObject::connect(navigation, &Navigation::closed, chooser, [chooser](QObject *state) {
        if (state == chooser)
            chooser->cancel();
    });
    auto finished = signalOrGone(chooser, &FileChooser::finished);
    co_await finished;
    std::optional<QString> chosen;
    // The chooser has no parent, so push makes it a child of the stack; if the stack goes away
    // during the wait, the chooser goes too and nullopt is returned without touching it.
    if (guard) {
        chosen = chooser->chosen();
        // close emits closed, whose handler above calls cancel, which does nothing now that m_done
        // is set.
        navigation->close(chooser);
        chooser->deleteLater();
    }
    co_return chosen;
}

}
