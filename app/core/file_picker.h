#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

class Navigation;

// A group of file types a picker offers, e.g. "Excel .xlsx" with the
// extension "xlsx". Content types are kept for systems that filter by them.
struct FileTypeGroup
{
    QString label;
    QStringList extensions;
    QStringList contentTypes;

    // The dialog's filter text: "Excel .xlsx (*.xlsx)".
    QString nameFilter() const;
};

// The system's "open file" dialog. The real one shows the platform dialog
// over the window; tests answer with a path of their own.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // The local path of the one file chosen, or none when the user closed
    // the dialog without choosing.
    virtual QCoro::Task<std::optional<QString>> pickFile(QList<FileTypeGroup> groups) = 0;
};

// What the file dialog's view shows and reports back: the filters and the
// chosen file. Pushed on the window's stack as a dialog while it is open.
class FileChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by a file picker")
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    explicit FileChooser(QList<FileTypeGroup> groups, QObject *parent = nullptr);

    QStringList nameFilters() const;
    // Where the dialog opens: the user's documents, else the home folder.
    QUrl startFolder() const;
    const std::optional<QString> &chosen() const { return m_chosen; }

    // A file chosen in the dialog; anything that is not a local file counts
    // as nothing chosen.
    Q_INVOKABLE void choose(const QUrl &file);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void finished();

private:
    void finish();

    QList<FileTypeGroup> m_groups;
    std::optional<QString> m_chosen;
    bool m_done = false;
};

// The platform file dialog shown through the window's stack.
class DialogFilePicker : public FilePicker
{
public:
    explicit DialogFilePicker(Navigation *navigation = nullptr);
    QCoro::Task<std::optional<QString>> pickFile(QList<FileTypeGroup> groups) override;

private:
    Navigation *m_navigation;
};

}
