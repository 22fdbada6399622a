// Code entry: the dialog's typing, Enter and camera inputs, and the camera
// scanner's decode path fed with generated EAN-13 and QR pictures through
// the same frame interface the camera uses; the real camera backend on a
// machine without a camera.

#include "business/code_dialog.h"
#include "business/code_scanner.h"
#include "core/navigation.h"

#include <QtTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

using namespace kovra;

namespace {

// Pictures handed to the scanner as a camera would hand frames.
class PictureSource : public FrameSource
{
public:
    // Counts start calls so a test can check that the scanner starts its source once. The show and
    // fail methods push a picture or a failure by hand through the signals FrameSource declares,
    // as a camera backend would.
    int starts = 0;
    void start() override { ++starts; }
    void show(const QImage &image) { Q_EMIT frame(image); }
    void fail() { Q_EMIT unavailable(); }
};

// ZXing encodes the text into a bit matrix with a margin of 12, and each cell is painted black or
// white. The code is then placed at (100, 80) inside a grey picture that is 200 wider and 160
// taller, so it sits centred with 100 on each side and 80 above and below.
QImage picture(ZXing::BarcodeFormat format, const QString &text, int width, int height)
{
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(12);
    // QR text is encoded as UTF-8 so the Cyrillic row's characters come back unchanged. EAN-13
    // carries digits only and needs no character set.
    if (format == ZXing::BarcodeFormat::QRCode)
        writer.setEncoding(ZXing::CharacterSet::UTF8);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    // A camera picture is larger than the code and not perfectly clean.
    QImage framed(image.width() + 200, image.height() + 160, QImage::Format_RGB32);
    // The grey surround is neither pure black nor pure white, so the decoder has to find the code
    // inside a busier picture.
    framed.fill(qRgb(200, 196, 190));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            framed.setPixel(x + 100, y + 80, image.pixel(x, y));
    }
    return framed;
}

}

class TestCodeScanner : public QObject
{
    Q_OBJECT

private slots:
    // The rows are a linear EAN-13, a UTF-8 QR code, and a QR code turned a quarter turn. The last
    // row is a 320×240 image that is never filled, with an empty expected code: it must still
    // count as a decoded frame but report no detection.
    void decodesGeneratedPictures_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("code");
        QTest::newRow("EAN-13") << picture(ZXing::BarcodeFormat::EAN13, "4700000900015", 400, 160) << "4700000900015";
        QTest::newRow("QR with Cyrillic") << picture(ZXing::BarcodeFormat::QRCode, "KOVRA:ЧАЙ-100", 300, 300)
                                          << "KOVRA:ЧАЙ-100";
        QTest::newRow("QR turned") << picture(ZXing::BarcodeFormat::QRCode, "KOVRA:TEA", 300, 300)
                                          .transformed(QTransform().rotate(90))
                                   << "KOVRA:TEA";
        QTest::newRow("no code") << QImage(320, 240, QImage::Format_RGB32) << QString();
    }

    // Every frame must end in exactly one frameDecoded, found or not. detected fires only when a
    // code is found, and carries the text as its first argument. QTRY_COMPARE waits because
    // decoding can finish after show returns.
    void decodesGeneratedPictures()
    {
        QFETCH(QImage, image);
        QFETCH(QString, code);
        auto source = std::make_unique<PictureSource>();
        // The raw pointer is taken before ownership moves into the controller, so the test can
        // keep pushing frames while the scanner lives.
        PictureSource *frames = source.get();
        CodeScannerController scanner(std::move(source));
        QSignalSpy detected(&scanner, &CodeScannerController::detected);
        QSignalSpy decoded(&scanner, &CodeScannerController::frameDecoded);
        scanner.start();
        QCOMPARE(frames->starts, 1);
        frames->show(image);
        QTRY_COMPARE(decoded.size(), 1);
        QCOMPARE(detected.size(), code.isEmpty() ? 0 : 1);
        if (!code.isEmpty())
            QCOMPARE(detected.first().first().toString(), code);
    }

    // One frame in flight; the same code within a second counts once.
    void oneFrameAtATimeAndNoRepeats()
    {
        auto source = std::make_unique<PictureSource>();
        PictureSource *frames = source.get();
        CodeScannerController scanner(std::move(source));
        QSignalSpy detected(&scanner, &CodeScannerController::detected);
        QSignalSpy decoded(&scanner, &CodeScannerController::frameDecoded);
        const QImage ean = picture(ZXing::BarcodeFormat::EAN13, "4700000900022", 400, 160);
        frames->show(ean);
        // No event loop turn runs between the two show calls, so the first frame is still being
        // decoded when the second one arrives.
        frames->show(ean); // arrives while the first is decoding: dropped
        QVERIFY(scanner.decoding());
        QTRY_COMPARE(decoded.size(), 1);
        // After a wait of 50 with no second frameDecoded, the dropped frame was not queued for
        // later either.
        QTest::qWait(50);
        QCOMPARE(decoded.size(), 1);
        frames->show(ean); // decoded again, the same code: not reported
        // The frame is decoded again, so frameDecoded reaches 2, yet detected stays at 1.
        QTRY_COMPARE(decoded.size(), 2);
        QCOMPARE(detected.size(), 1);
        // A different code is reported at once inside the same window, so the repeat rule goes by
        // the code's text and not by time alone.
        frames->show(picture(ZXing::BarcodeFormat::QRCode, "другой", 300, 300));
        QTRY_COMPARE(detected.size(), 2);
        QCOMPARE(detected.last().first().toString(), QString("другой"));
    }

    // Each input list is replayed in order against a live dialog. A result of "open" means the
    // dialog must still be waiting. An invalid QVariant means it was cancelled without a code. Any
    // other string is the code that scanCode must return.
    void dialogInputs_data()
    {
        QTest::addColumn<QStringList>("inputs"); // "type:<text>", "enter", "find", "camera:<code>", "cancel"
        QTest::addColumn<QVariant>("result");     // invalid: none; the dialog stays open when "open"
        QTest::newRow("blank find does nothing") << QStringList{"type:   ", "find"} << QVariant("open");
        QTest::newRow("typed code trimmed") << QStringList{"type:  4700000900015 ", "find"} << QVariant("4700000900015");
        QTest::newRow("wedge scanner types and Enter") << QStringList{"type:KOVRA:TEA", "enter"} << QVariant("KOVRA:TEA");
        // The first detection finishes the dialog, so a second detection or later typing cannot
        // replace "111".
        QTest::newRow("two detections: the first wins")
            << QStringList{"camera:111", "camera:222"} << QVariant("111");
        QTest::newRow("camera then typing") << QStringList{"camera:111", "type:x", "enter"} << QVariant("111");
        QTest::newRow("cancel") << QStringList{"type:123", "cancel"} << QVariant();
    }

    // scanCode pushes a CodeDialog onto the navigation and finishes when the dialog closes. The
    // outer optional records that it finished, and the inner one whether a code came back.
    void dialogInputs()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QVariant, result);
        Navigation navigation(nullptr);
        PictureSource *frames = nullptr;
        // frames is captured by reference so that the test can see the source the dialog's scanner
        // was built on. The controller is parented to whatever object the dialog passes in.
        CodeDialog::ScannerFactory factory = [&frames](QObject *parent) {
            auto source = std::make_unique<PictureSource>();
            frames = source.get();
            return new CodeScannerController(std::move(source), parent);
        };
        std::optional<std::optional<QString>> returned;
        auto ask = [&]() -> QCoro::Task<void> { returned = co_await scanCode(&navigation, factory); };
        // Calling the lambda runs the coroutine up to its wait on the dialog, so by the next line
        // the dialog is already on the stack.
        ask();
        QCOMPARE(navigation.depth(), 1);
        auto *dialog = qobject_cast<CodeDialog *>(navigation.data(navigation.index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        QVERIFY(dialog->cameraOffered());
        for (const QString &input : inputs) {
            if (input.startsWith("type:"))
                dialog->setText(input.mid(5));
            else if (input == "enter" || input == "find")
                dialog->submit();
            else if (input == "cancel")
                dialog->cancel();
            else if (input.startsWith("camera:")) {
                // Starting the camera builds the scanner through the factory. The detection is
                // then emitted straight from the scanner's signal instead of from decoded
                // pictures.
                dialog->startCamera();
                QVERIFY(dialog->cameraStarted());
                // The scanner reports each detection as its decoder would.
                Q_EMIT dialog->scanner()->detected(input.mid(7));
            }
        }
        // For rows that must stay open, the test cancels the dialog once the checks are done. This
        // lets the coroutine finish before the locals it captured by reference go out of scope.
        if (result == QVariant("open")) {
            QTest::qWait(20);
            QVERIFY(!returned.has_value());
            QCOMPARE(navigation.depth(), 1);
            dialog->cancel();
            QTRY_VERIFY(returned.has_value());
            return;
        }
        // A finished dialog is popped, so the navigation depth falls back to 0.
        QTRY_VERIFY(returned.has_value());
        QCOMPARE(navigation.depth(), 0);
        QCOMPARE(returned->has_value(), result.isValid());
        if (result.isValid())
            QCOMPARE(**returned, result.toString());
    }

    // The real camera source on a machine without a camera says so, and the
    // dialog keeps its manual entry.
    void unavailableCamera()
    {
        // The test only means something where Qt lists no video inputs; elsewhere the real camera
        // would start.
        if (!noCamera())
            QSKIP("this machine has a camera");
        CodeDialog dialog(defaultScannerFactory());
        dialog.startCamera();
        QVERIFY(dialog.cameraStarted());
        // The real backend reports the missing device some time after startCamera, so the test
        // waits for unavailable.
        QTRY_VERIFY(dialog.scanner()->unavailable());
        // Manual entry keeps working after the camera fails, and the typed text is trimmed before
        // it becomes the result.
        dialog.setText(" 42 ");
        dialog.submit();
        QCOMPARE(dialog.result(), std::optional<QString>("42"));
    }

private:
    static bool noCamera();
};

#include <QCameraDevice>
#include <QMediaDevices>

bool TestCodeScanner::noCamera()
{
    // QMediaDevices::videoInputs lists the cameras Qt Multimedia can see; an empty list means
    // there is no camera.
    return QMediaDevices::videoInputs().isEmpty();
}

QTEST_MAIN(TestCodeScanner)
#include "tst_code_scanner.moc"
