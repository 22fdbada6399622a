#pragma once

#include "post_dialogs.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// "Что вам интересно?": one chip per topic the service offers, and a field
// for other interests separated by commas. The dialog stays open while the
// choice is sent, and when the service refuses it the error shows here with
// the choice untouched, so the user corrects it instead of starting over.
class InterestsDialog : public FeedDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the feed")
    Q_PROPERTY(QStringList topics READ topics CONSTANT)
    Q_PROPERTY(QStringList selection READ selection NOTIFY changed)
    Q_PROPERTY(QString otherText READ otherText WRITE setOtherText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // `interests`: the account's interests, which start the selection.
    InterestsDialog(QStringList topics, const QStringList &interests, QObject *parent = nullptr);

    QStringList topics() const { return m_topics; }
    QStringList selection() const { return m_selection; }
    QString otherText() const { return m_otherText; }
    void setOtherText(const QString &text);
    QString error() const { return m_error; }
    void setError(const QString &error);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    Q_INVOKABLE bool isSelected(const QString &topic) const { return m_selection.contains(topic); }
    Q_INVOKABLE void toggle(const QString &topic);
    // "Пока без интересов": an empty list. "Сохранить": the selection, then
    // the field's pieces between commas, trimmed, empty ones dropped.
    Q_INVOKABLE void skip();
    Q_INVOKABLE void save();

    // What the last pressed action asks to send.
    QStringList answer() const { return m_answer; }

Q_SIGNALS:
    void changed();

private:
    void submit(QStringList interests);

    QStringList m_topics;
    QStringList m_selection; // a set kept in the order of insertion
    QString m_otherText;
    QString m_error;
    bool m_busy = false;
    QStringList m_answer;
};

}
