#pragma once

#include "media/media_pick.h"

#include "core/order_api.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace kovra {

class Navigation;

// "Фото товара": replaces or removes a product's main photo. A new photo is
// framed as a square, uploaded, prepared by the service, and only then
// attached, with the photo the editor opened with as the expected one, so a
// change made meanwhile elsewhere is refused instead of overwritten. Until
// that last step the old photo stays in place. Closes with the updated
// product record, or none.
class ProductPhotoEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the catalogue")
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(QVariantMap product READ product CONSTANT)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QImage newPhoto READ newPhoto NOTIFY changed)
    Q_PROPERTY(bool hasNewPhoto READ hasNewPhoto NOTIFY changed)
    Q_PROPERTY(bool removing READ removing NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    struct Options
    {
        Navigation *navigation = nullptr; // the window's stack when null
        PhotoPick pick;                   // the cropping dialog when empty
        std::chrono::milliseconds pollInterval{2000};
        int pollAttempts = 60;
    };

    ProductPhotoEditor(OrderApi *api, QVariantMap product, Options options, QObject *parent = nullptr);
    ~ProductPhotoEditor() override;

    OrderApi *api() const { return m_api; }
    QVariantMap product() const { return m_product; }
    QString productName() const;
    QImage newPhoto() const { return m_newPreview; }
    const std::optional<QByteArray> &newPhotoBytes() const { return m_newPhoto; }
    bool hasNewPhoto() const { return m_newPhoto.has_value(); }
    bool removing() const { return m_remove; }
    bool canRemove() const;
    bool saving() const { return m_saving; }
    QString status() const { return m_status; }
    QString error() const { return m_error; }
    bool canSave() const { return !m_saving && (m_newPhoto.has_value() || m_remove); }
    // Whether the page is still shown (not closed, by itself or by the stack).
    bool shown() const { return !m_closed; }
    const std::optional<QVariantMap> &result() const { return m_result; }

    Q_INVOKABLE void choose() { runChoose(); }
    Q_INVOKABLE void removePhoto();
    Q_INVOKABLE void save() { runSave(); }
    // "Отмена" and the back action: closes with none.
    Q_INVOKABLE void cancel() { finish(std::nullopt); }

    // The coroutines behind the actions, awaitable by tests.
    QCoro::Task<void> runChoose();
    QCoro::Task<void> runSave();

    void setPick(PhotoPick pick) { m_options.pick = std::move(pick); }

    // Closes once with the outcome; later calls do nothing.
    void finish(std::optional<QVariantMap> product);

Q_SIGNALS:
    void changed();
    void finished();

private:
    // Uploads the new photo and waits until the service has prepared it: its
    // asset id, or none when the page was left meanwhile.
    QCoro::Task<std::optional<QString>> uploadPrepared(QByteArray bytes);

    OrderApi *m_api;
    QVariantMap m_product;
    Options m_options;
    std::optional<QByteArray> m_newPhoto;
    QImage m_newPreview;
    bool m_remove = false;
    bool m_saving = false;
    bool m_picking = false;
    bool m_closed = false;
    QString m_status;
    QString m_error;
    std::optional<QVariantMap> m_result;
};

// Pushes the editor for this product and waits until it closes: the updated
// product record, or none when the user left without saving.
QCoro::Task<std::optional<QVariantMap>> openProductPhotoEditor(OrderApi *api, QVariantMap product,
                                                                ProductPhotoEditor::Options options = {});

}
