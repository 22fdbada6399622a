// A newcomer's first pictures against the real local service, through the
// workspace as the window shows it. The owner gives "Склад Восток" a logo from
// a picture on disk (the file dialog answered with a file the test wrote, the
// framing done in the real cropping dialog): it comes back as the object's
// logo, served to anyone as a PNG with its transparent surround. A product
// gets a photo through its sheet and is read back with the session. Both
// survive a restart of the service. An editor opened before that change is
// refused, and removing the photo takes it off the product and off the
// service. Pictures of the cropper, the profile and the catalogue are kept for
// a person to look at.

#include "service_process.h"
#include "workspace_session.h"
#include "scripted_picker.h"

#include "business/business_home.h"
#include "business/object_dialog.h"
#include "business/product_views.h"
#include "core/file_picker.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"
#include "media/crop_photo.h"
#include "media/media_pick.h"
#include "media/product_photo_editor.h"

#include "coro_wait.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int kObjectsBar = 1;
const QString kWarehouse = u"Склад Восток"_s;
const QString kPhotoChanged = u"Фото уже изменено. Закройте редактор и откройте актуальную карточку."_s;

QString textOf(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// A wide picture on a transparent ground: a filled disc and a bar.
QImage wideDrawing()
{
    QImage image(900, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 110, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(300, 150, 300, 300));
    painter.setBrush(QColor(230, 170, 40));
    painter.drawRect(QRect(100, 260, 700, 80));
    return image;
}

// A square photo as a camera would save it.
QByteArray squareJpeg(QColor colour)
{
    QImage image(700, 700, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(QRect(100, 100, 200, 200), Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct Fetched
{
    int status = 0;
    QByteArray type;
    QByteArray body;
};

// A public address loaded as the window's pictures load: without the session.
Fetched fetchPublic(const QString &address)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    reply->deleteLater();
    return fetched;
}

} // namespace

class MediaEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;
    QTemporaryDir folder;
    ScriptedPicker picker;
    QString productId;
    QString firstPhotoId;
    QString firstPhotoUrl;

    using Signed = WorkspaceSession;

    // The owner in the workspace with "Склад Восток" selected; the file
    // dialogs answer with the test's file, the framing is the real dialog.
    Signed ownerInTheWarehouse()
    {
        const PhotoPick pick = croppedPhotoPick(MediaContext{Navigation::instance(), &picker}, nullptr);
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        options.objectDialog.pickLogo = pick;
        options.objectDialog.assetWait = AssetWait{200ms, 150};
        options.photoEditor.pick = pick;
        options.photoEditor.pollInterval = 200ms;
        options.photoEditor.pollAttempts = 150;
        Signed s = signInToWorkspace(service.port(), u"owner@kovra.local"_s, options);
        if (!s.home)
            return s;
        // The callers check what was selected; a slow start shows there.
        if (!QTest::qWaitFor([&s] { return settled(s); }, 10000))
            return s;
        s.home->selectSection(kObjectsBar);
        for (int i = 0; i < s.home->objects().size(); ++i) {
            if (textOf(s.home->objects().at(i), "name") == kWarehouse)
                waitVoid(s.home->runSelectObject(i));
        }
        if (!QTest::qWaitFor([&s] { return settled(s); }, 10000))
            qWarning("the workspace is still busy");
        return s;
    }

    static QVariantMap productWithId(const Signed &s, const QString &id)
    {
        for (const QVariantMap &product : s.home->products()->records()) {
            if (textOf(product, "id") == id)
                return product;
        }
        return {};
    }

    // The framing dialog that the pick opened, accepted once the photo is read.
    static bool acceptFraming(Signed &s, const QString &pictureName)
    {
        if (!QTest::qWaitFor([] { return topmost<CropPhoto>() != nullptr; }, 5000))
            return false;
        CropPhoto *crop = topmost<CropPhoto>();
        if (!QTest::qWaitFor([crop] { return crop->decoded() && !crop->working(); }, 10000))
            return false;
        if (!pictureName.isEmpty())
            picture(s, pictureName);
        crop->accept();
        return QTest::qWaitFor([] { return topmost<CropPhoto>() == nullptr; }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
    }

    // "Установить логотип" → the framing dialog → "Сохранить объект": the
    // object shows its logo, and the address serves the framed PNG.
    void logoFromAPictureOnDisk()
    {
        const QString source = folder.filePath(u"logo-source.png"_s);
        QVERIFY(wideDrawing().save(source, "PNG"));
        picker.next = source;

        Signed owner = ownerInTheWarehouse();
        QVERIFY(owner.home);
        QCOMPARE(owner.home->selectedName(), kWarehouse);
        const QString before = textOf(owner.home->selectedObject(), "logo_url");

        owner.home->editObject();
        QTRY_VERIFY(topmost<ObjectDialog>());
        ObjectDialog *dialog = topmost<ObjectDialog>();
        QVERIFY(dialog->canLogo());
        dialog->chooseLogo();
        QVERIFY(acceptFraming(owner, u"media-e2e-cropper-logo"_s));
        QTRY_VERIFY(dialog->hasChosenLogo());
        QTRY_VERIFY(dialog->canSave());
        picture(owner, u"media-e2e-object-dialog"_s);
        const QPointer<ObjectDialog> open(dialog);
        dialog->save();
        QTRY_VERIFY_WITH_TIMEOUT(open.isNull() || topmost<ObjectDialog>() != dialog, 30000);
        QTRY_VERIFY(settled(owner));

        const QString logo = textOf(owner.home->selectedObject(), "logo_url");
        QVERIFY(!logo.isEmpty());
        QVERIFY(logo != before);
        const Fetched served = fetchPublic(owner.api->mediaUrl(logo));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.type, QByteArray("image/png"));
        const QImage image = QImage::fromData(served.body);
        QCOMPARE(image.size(), QSize(512, 512));
        // The whole wide picture fitted in, on a transparent ground above and below.
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(256, 5)), 0);
        QCOMPARE(qAlpha(image.pixel(256, 256)), 255);
        QTRY_VERIFY(owner.harness->showsText(kWarehouse));
        picture(owner, u"media-e2e-workspace-logo"_s);
    }

    // The product sheet's "Фото товара" → the editor → the framing → "Сохранить
    // фото": the product carries the photo, read back with the session.
    void productPhotoThroughItsSheet()
    {
        Signed owner = ownerInTheWarehouse();
        QVERIFY(owner.home);
        QCOMPARE(owner.home->selectedName(), kWarehouse);
        QVariantMap product;
        for (const QVariantMap &candidate : owner.home->products()->records()) {
            if (textOf(candidate, "photo_url").isEmpty()) {
                product = candidate;
                break;
            }
        }
        QVERIFY2(!product.isEmpty(), "every demo product of the warehouse has a photo");
        productId = textOf(product, "id");
        const QString source = folder.filePath(u"product-source.jpg"_s);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(squareJpeg(QColor(40, 80, 160)));
        }
        picker.next = source;

        owner.home->openOwnedProduct(product);
        QTRY_VERIFY(topmost<ProductSheet>());
        topmost<ProductSheet>()->choose(u"photo"_s);
        QTRY_VERIFY(topmost<ProductPhotoEditor>());
        ProductPhotoEditor *editor = topmost<ProductPhotoEditor>();
        editor->choose();
        QVERIFY(acceptFraming(owner, {}));
        QTRY_VERIFY(editor->hasNewPhoto());
        const QPointer<ProductPhotoEditor> open(editor);
        editor->save();
        QTRY_VERIFY_WITH_TIMEOUT(open.isNull() || topmost<ProductPhotoEditor>() != editor, 30000);
        QVERIFY2(!open || open->error().isEmpty(), qPrintable(open ? open->error() : QString()));
        QTRY_VERIFY(settled(owner));

        const QVariantMap updated = productWithId(owner, productId);
        firstPhotoId = textOf(updated, "photo_id");
        firstPhotoUrl = textOf(updated, "photo_url");
        QVERIFY(!firstPhotoId.isEmpty());
        QVERIFY(!firstPhotoUrl.isEmpty());
        const auto bytes = wait(owner.api->readMedia(firstPhotoUrl));
        QVERIFY(bytes.value);
        const QImage photo = QImage::fromData(*bytes.value);
        QCOMPARE(photo.width(), photo.height());
        QVERIFY(photo.width() > 0 && photo.width() <= 1080);
        // Without the session the photo is not given out.
        QVERIFY(fetchPublic(owner.api->mediaUrl(firstPhotoUrl)).status != 200);
        // The products tab, the photo on its card.
        const int productsTab = int(owner.home->tabs().indexOf(u"Товары"_s));
        QVERIFY(productsTab > 0);
        owner.home->selectShopTab(productsTab);
        QTest::qWait(1500);
        picture(owner, u"media-e2e-catalogue-photo"_s);
    }

    // After the service restarts, the logo and the photo are still there.
    void bothSurviveARestart()
    {
        QVERIFY(!productId.isEmpty());
        QVERIFY(service.stop());
        QVERIFY2(service.start(), qPrintable(service.failure()));
        Signed owner = ownerInTheWarehouse();
        QVERIFY(owner.home);
        QCOMPARE(owner.home->selectedName(), kWarehouse);
        const QString logo = textOf(owner.home->selectedObject(), "logo_url");
        QVERIFY(!logo.isEmpty());
        QCOMPARE(fetchPublic(owner.api->mediaUrl(logo)).status, 200);
        const QVariantMap product = productWithId(owner, productId);
        QCOMPARE(textOf(product, "photo_id"), firstPhotoId);
        const auto bytes = wait(owner.api->readMedia(firstPhotoUrl));
        QVERIFY(bytes.value);
        QVERIFY(!QImage::fromData(*bytes.value).isNull());

        // The product's sheet shows the photo above its lines.
        owner.home->selectShopTab(int(owner.home->tabs().indexOf(u"Товары"_s)));
        owner.home->openOwnedProduct(product);
        QTRY_VERIFY(topmost<ProductSheet>());
        QVERIFY(topmost<ProductSheet>()->hasPhoto());
        QTest::qWait(1500);
        picture(owner, u"media-e2e-product-sheet"_s);
        topmost<ProductSheet>()->close();
        QTRY_VERIFY(!topmost<ProductSheet>());
    }

    // An editor opened before the photo changed is refused and stays open;
    // removing the photo from a fresh record takes it off the product, and
    // the old address no longer answers.
    void staleEditorAndRemoval()
    {
        QVERIFY(!productId.isEmpty());
        Signed owner = ownerInTheWarehouse();
        QVERIFY(owner.home);
        QCOMPARE(owner.home->selectedName(), kWarehouse);
        QVariantMap fresh = productWithId(owner, productId);
        QCOMPARE(textOf(fresh, "photo_id"), firstPhotoId);
        fresh.insert(u"object_id"_s, textOf(owner.home->selectedObject(), "id"));

        // As the card was before the first photo: no photo at all.
        QVariantMap stale = fresh;
        stale.remove(u"photo_id"_s);
        stale.remove(u"photo_url"_s);
        ProductPhotoEditor::Options options;
        options.pollInterval = 200ms;
        options.pollAttempts = 150;
        const QByteArray replacement = squareJpeg(QColor(160, 60, 40));
        options.pick = [replacement](PhotoShape) -> QCoro::Task<std::optional<QByteArray>> {
            std::optional<QByteArray> bytes = replacement;
            co_return bytes;
        };
        {
            ProductPhotoEditor editor(owner.api.get(), stale, options);
            QSignalSpy closed(&editor, &ProductPhotoEditor::finished);
            editor.choose();
            QTRY_VERIFY(editor.hasNewPhoto());
            editor.save();
            QTRY_VERIFY_WITH_TIMEOUT(!editor.saving(), 30000);
            QCOMPARE(editor.error(), kPhotoChanged);
            QCOMPARE(closed.count(), 0);
        }
        waitVoid(owner.home->loadObject());
        QCOMPARE(textOf(productWithId(owner, productId), "photo_id"), firstPhotoId);

        // "Удалить фото" on the current card.
        {
            ProductPhotoEditor editor(owner.api.get(), fresh, options);
            QSignalSpy closed(&editor, &ProductPhotoEditor::finished);
            QVERIFY(editor.canRemove());
            editor.removePhoto();
            editor.save();
            QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
            QVERIFY(editor.error().isEmpty());
        }
        waitVoid(owner.home->loadObject());
        const QVariantMap removed = productWithId(owner, productId);
        QVERIFY(textOf(removed, "photo_id").isEmpty());
        QVERIFY(textOf(removed, "photo_url").isEmpty());
        const auto gone = wait(owner.api->readMedia(firstPhotoUrl));
        QVERIFY(!gone.value);
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }
};

QTEST_MAIN(MediaEndToEndTest)
#include "tst_media_e2e.moc"
