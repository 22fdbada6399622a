/*
 * Holds the interests dialog's state. The selection starts from the account's interests with
 * duplicates removed, toggle moves a topic in or out, and save or skip stores an answer and emits
 * answered. While busy is set, toggles and submissions are ignored, so the choice being sent
 * cannot change under it.
 */
#include "interests_dialog.h"

namespace kovra {

InterestsDialog::InterestsDialog(QStringList topics, const QStringList &interests, QObject *parent)
    : FeedDialog(parent), m_topics(std::move(topics))
{
    for (const QString &interest : interests) {
        if (!m_selection.contains(interest))
            m_selection << interest;
    }
}

void InterestsDialog::setOtherText(const QString &text)
{
    if (text == m_otherText)
        return;
    m_otherText = text;
    Q_EMIT changed();
}

void InterestsDialog::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT changed();
}

void InterestsDialog::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void InterestsDialog::toggle(const QString &topic)
{
    if (m_busy)
        return;
    if (!m_selection.removeOne(topic))
        m_selection << topic;
    Q_EMIT changed();
}

void InterestsDialog::skip()
{
    submit({});
}

void InterestsDialog::save()
{
    // Neither duplicates nor the count are the client's business: the service
    // judges the list and says what is wrong with it.
    QStringList interests = m_selection;
    // For a field of "a, , b", the pieces "a" and "b" are appended after the selected topics, and
    // the blank middle piece is dropped.
    for (const QString &piece : m_otherText.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            interests << trimmed;
    }
    submit(interests);
}

void InterestsDialog::submit(QStringList interests)
{
    if (m_busy)
        return;
    m_answer = std::move(interests);
    Q_EMIT answered();
}

}
