#pragma once

#include "code_scanner.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class Navigation;

// "Штрихкод или QR": one product code typed, entered by a keyboard-wedge
// scanner (its Enter ends the input) or read by the camera. The first input
// that carries a non-blank code closes the dialog with it, trimmed.
class CodeDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with scanCode")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool cameraStarted READ cameraStarted NOTIFY cameraChanged)
    Q_PROPERTY(bool cameraOffered READ cameraOffered CONSTANT)
    Q_PROPERTY(kovra::CodeScannerController *scanner READ scanner NOTIFY cameraChanged)

public:
    // Makes the camera's scanner controller; null when the platform has no
    // camera scanner at all.
    using ScannerFactory = std::function<CodeScannerController *(QObject *parent)>;

    explicit CodeDialog(ScannerFactory factory, QObject *parent = nullptr);
    ~CodeDialog() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool cameraStarted() const { return m_scanner != nullptr; }
    bool cameraOffered() const { return bool(m_factory); }
    CodeScannerController *scanner() const { return m_scanner; }

    // Enter in the field and "Найти код".
    Q_INVOKABLE void submit() { finish(m_text); }
    Q_INVOKABLE void startCamera();
    Q_INVOKABLE void cancel();
    void finish(const QString &code);

    bool isFinished() const { return m_finished; }
    std::optional<QString> result() const { return m_result; }

Q_SIGNALS:
    void textChanged();
    void cameraChanged();
    void finished();

private:
    ScannerFactory m_factory;
    QString m_text;
    QPointer<CodeScannerController> m_scanner;
    bool m_finished = false;
    std::optional<QString> m_result;
};

// The platform's camera scanner, or none. Tests and platforms without a
// camera change it.
CodeDialog::ScannerFactory defaultScannerFactory();

// Shows the code dialog modally and returns the code, or nothing when it was
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> scanCode(Navigation *navigation,
                                             CodeDialog::ScannerFactory factory = defaultScannerFactory());

}
