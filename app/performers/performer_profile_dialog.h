#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kovra {

class Navigation;

// "Профиль исполнителя": the own performer profile as a form. Prefilled from
// the profile or from the defaults; saving hands the profile body to the
// page's save action, whose failure is shown here with the input kept.
class PerformerProfileDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the performers page")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QVariantList professionChips READ professionChips NOTIFY changed)
    Q_PROPERTY(QStringList districtLabels READ districtLabels CONSTANT)
    Q_PROPERTY(int districtIndex READ districtIndex WRITE setDistrictIndex NOTIFY changed)
    Q_PROPERTY(QString radiusText READ radiusText WRITE setRadiusText NOTIFY changed)
    Q_PROPERTY(QStringList transportLabels READ transportLabels CONSTANT)
    Q_PROPERTY(int transportIndex READ transportIndex WRITE setTransportIndex NOTIFY changed)
    Q_PROPERTY(bool published READ published WRITE setPublished NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using SaveAction = std::function<QCoro::Task<void>(QVariantMap)>;

    // `profile` is the current profile, or none for a new one.
    PerformerProfileDialog(std::optional<QVariantMap> profile, SaveAction save, QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    QVariantList professionChips() const;
    QStringList districtLabels() const;
    int districtIndex() const { return m_district; }
    void setDistrictIndex(int index);
    QString radiusText() const { return m_radiusText; }
    void setRadiusText(const QString &text);
    QStringList transportLabels() const;
    int transportIndex() const { return m_transport; }
    void setTransportIndex(int index);
    bool published() const { return m_published; }
    void setPublished(bool published);
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }

    Q_INVOKABLE void toggleProfession(const QString &key);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // The body to post: the radius typed in whole kilometres, or the stored
    // radius in metres when the field still shows what it was prefilled
    // with; none (and the form's message) for a radius outside 1–50 km.
    std::optional<QVariantMap> body();
    QCoro::Task<void> runSave();
    void finish(bool saved);

Q_SIGNALS:
    void changed();
    void finished(bool saved);

private:
    void edit();

    std::optional<QVariantMap> m_profile;
    SaveAction m_save;
    QString m_name;
    QString m_description;
    QStringList m_professions;
    int m_district = 0;
    QString m_radiusText;
    QString m_prefilledRadius;
    int m_transport = 0;
    bool m_published = false;
    bool m_saving = false;
    bool m_done = false;
    QString m_error;
};

// Shows the dialog over the current screen and waits until it closes: true
// when it was saved.
QCoro::Task<bool> openPerformerProfile(std::optional<QVariantMap> profile, PerformerProfileDialog::SaveAction save,
                                       Navigation *navigation);

}
