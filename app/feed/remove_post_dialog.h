#pragma once

#include "post_dialogs.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The question before a post leaves the public feed: its title and text
// depend on who asks ("Убрать публикацию?" or "Снять репост?"); the answer
// is "Убрать" or "Отмена".
class RemovePostDialog : public FeedDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the lists of own posts")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    RemovePostDialog(QString title, QString text, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    bool confirmed() const { return m_confirmed; }

    Q_INVOKABLE void remove();
    Q_INVOKABLE void cancel();

private:
    QString m_title;
    QString m_text;
    bool m_confirmed = false;
};

// Shows the question and waits for it: true only for "Убрать". The dialog
// is closed before this returns; false when it or `caller` went away.
QCoro::Task<bool> askRemoval(Navigation *navigation, QString title, QString text, QObject *caller);

}
