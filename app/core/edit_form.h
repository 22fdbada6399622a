#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kovra {

class Navigation;

// One text input of an edit form: lines > 1 gives a multi-line input.
struct Field
{
    QString key;
    QString label;
    QString value;
    int lines = 1;
};

// One drop-down of an edit form: its value key and its options in order.
struct Choice
{
    QString key;
    QList<QPair<QString, QString>> options; // value, label
};

// A line above the fields: a note, or (with an action) a text button whose
// action runs while the form stays open.
struct FormAside
{
    QString text;
    std::function<void()> action;
};

// The small generic edit dialog: text inputs and drop-downs, a save action
// that may fail (its message is shown and the input stays), busy while saving.
class EditForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with editForm")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    Q_PROPERTY(QVariantList choices READ choices NOTIFY choicesChanged)
    Q_PROPERTY(QUrl leading READ leading CONSTANT)
    Q_PROPERTY(QString asideText READ asideText CONSTANT)
    Q_PROPERTY(bool asideIsAction READ asideIsAction CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY busyChanged)

public:
    using SaveAction = std::function<QCoro::Task<void>(QVariantMap)>;

    EditForm(QList<Field> fields, SaveAction save, QString title, QList<Choice> choices = {},
             QVariantMap initial = {}, QUrl leading = {}, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QVariantList fields() const;
    QVariantList choices() const;
    QUrl leading() const { return m_leading; }
    QString asideText() const { return m_aside.text; }
    bool asideIsAction() const { return bool(m_aside.action); }
    void setAside(FormAside aside) { m_aside = std::move(aside); }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString saveLabel() const;

    Q_INVOKABLE QString text(int field) const { return m_texts.value(field); }
    Q_INVOKABLE void setText(int field, const QString &text);
    Q_INVOKABLE int selectedIndex(int choice) const;
    Q_INVOKABLE void select(int choice, int option);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // The aside's action; nothing while saving or once the form has ended.
    Q_INVOKABLE void runAside();
    // Whether the form ended by a successful save.
    bool wasSaved() const { return m_saved; }

    // Choice values first, then every field's text exactly as typed.
    QVariantMap values() const;

    static QString choiceLabel(const QString &key);

Q_SIGNALS:
    void busyChanged();
    void errorChanged();
    void choicesChanged();
    void finished(bool saved);

private:
    QCoro::Task<void> runSave();

    QList<Field> m_fields;
    QStringList m_texts;
    SaveAction m_save;
    QString m_title;
    QList<Choice> m_choices;
    QList<int> m_selected;
    QUrl m_leading;
    FormAside m_aside;
    bool m_busy = false;
    bool m_done = false;
    bool m_saved = false;
    QString m_error;
};

// Opens the edit dialog over the current screen and waits until it closes:
// true when it was saved, false when cancelled.
QCoro::Task<bool> editForm(QList<Field> fields, EditForm::SaveAction save, QString title,
                           QList<Choice> choices = {}, QVariantMap initial = {}, QUrl leading = {},
                           Navigation *navigation = nullptr, FormAside aside = {});

}
