#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

class Navigation;

// "Поля для обновления совпадений": which fields the matched rows of an
// import should update. Starts with nothing ticked; the keys come back in the
// order they were ticked.
class MatchFieldsDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the import page")
    Q_PROPERTY(QVariantList fields READ fields NOTIFY changed)

public:
    explicit MatchFieldsDialog(QObject *parent = nullptr);

    // Each field of the import in display order: key, label, checked.
    QVariantList fields() const;
    const QStringList &ticked() const { return m_ticked; }
    bool wasChosen() const { return m_chosen; }

    Q_INVOKABLE void tick(const QString &key, bool ticked);
    Q_INVOKABLE void choose();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void finished();

private:
    QStringList m_ticked;
    bool m_chosen = false;
    bool m_done = false;
};

// Shows the dialog and waits: the ticked keys, or none when cancelled.
QCoro::Task<std::optional<QStringList>> askMatchFields(Navigation *navigation);

}
