#pragma once

#include "feed_context.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

class Navigation;

// What the dialogs of the feed share: they are shown through the navigation
// stack, every press of an action (or the stack closing them) emits
// `answered`, and whoever opened them reads the choice and closes them.
class FeedDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a base of the feed's dialogs")

public:
    using QObject::QObject;

    // Closed from outside (the stack went away or closed it): no answer.
    bool dismissed() const { return m_dismissed; }
    void dismiss();

Q_SIGNALS:
    void answered();

private:
    bool m_dismissed = false;
};

// Pushes `dialog` as a dialog (it stays owned by its parent) and makes a
// closing of the stack entry count as dismissal.
void showDialog(Navigation *navigation, FeedDialog *dialog);
// Waits for the dialog's next answer; false when it went away meanwhile.
QCoro::Task<bool> nextAnswer(FeedDialog *dialog);

// "Репост в свой объект": the account's own objects that may carry the
// repost, the first preselected.
class RepostDialog : public FeedDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by a post card")
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)

public:
    // `candidates`: object records with `id` and `name`, in the service's order.
    explicit RepostDialog(QList<QVariantMap> candidates, QObject *parent = nullptr);

    QStringList names() const;
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    QString selectedId() const;
    bool confirmed() const { return m_confirmed; }

    // "Опубликовать репост" and "Отмена".
    Q_INVOKABLE void publish();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void selectionChanged();

private:
    QList<QVariantMap> m_candidates;
    int m_selected = 0;
    bool m_confirmed = false;
};

// The details of a post, titled with the publishing object's name: a link to
// the source of a repost, the caption, the tags, the service and the linked
// product. The links close the dialog; the card follows them.
class PostDetails : public FeedDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by a post card")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasOrigin READ hasOrigin CONSTANT)
    Q_PROPERTY(QString originText READ originText CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(QString tags READ tags CONSTANT)
    Q_PROPERTY(QString serviceText READ serviceText CONSTANT)
    Q_PROPERTY(bool hasProduct READ hasProduct CONSTANT)
    Q_PROPERTY(QString productName READ productName CONSTANT)

public:
    enum class Choice { Closed, Origin, Product };

    PostDetails(const QVariantMap &post, const QVariantMap &object, QObject *parent = nullptr);

    QString title() const { return m_title; }
    bool hasOrigin() const { return !m_originId.isEmpty(); }
    QString originId() const { return m_originId; }
    QString originText() const { return m_originText; }
    QString caption() const { return m_caption; }
    QString tags() const { return m_tags; }
    QString serviceText() const { return m_serviceText; }
    bool hasProduct() const { return !m_product.isEmpty(); }
    QString productName() const;
    QVariantMap product() const { return m_product; }
    Choice choice() const { return m_choice; }

    Q_INVOKABLE void openOrigin() { choose(Choice::Origin); }
    Q_INVOKABLE void openProduct() { choose(Choice::Product); }
    Q_INVOKABLE void close() { choose(Choice::Closed); }

private:
    void choose(Choice choice);

    QString m_title;
    QString m_originId;
    QString m_originText;
    QString m_caption;
    QString m_tags;
    QString m_serviceText;
    QVariantMap m_product;
    Choice m_choice = Choice::Closed;
};

}
