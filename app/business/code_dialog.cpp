/*
 * Runs one code-entry dialog and the coroutine that shows it. Typed input, a camera detection and
 * cancelling each end in the finished signal, after which the dialog ignores further input.
 * scanCode pushes the dialog onto the navigation and turns a navigation close into cancel. After
 * finished it reads the result, closes the dialog and schedules its deletion.
 */
#include "code_dialog.h"

#include "code_scanner.h"

#include "core/coroutine_lifetime.h"
#include "core/navigation.h"

namespace kovra {

CodeDialog::CodeDialog(ScannerFactory factory, QObject *parent) : QObject(parent), m_factory(std::move(factory)) {}

CodeDialog::~CodeDialog()
{
    // The QPointer is null if the scanner is already gone, so this delete is then a no-op.
    delete m_scanner.data();
}

void CodeDialog::setText(const QString &text)
{
    if (text != m_text && !m_finished) {
        m_text = text;
        Q_EMIT textChanged();
    }
}

void CodeDialog::startCamera()
{
    // At most one scanner per dialog, none without a factory, and none after the dialog has
    // finished.
    if (m_scanner || !m_factory || m_finished)
        return;
    m_scanner = m_factory(this);
    if (!m_scanner)
        return;
    // A detected code goes through finish, so it is trimmed and ignored once the dialog is done,
    // the same as typed input.
    connect(m_scanner, &CodeScannerController::detected, this, &CodeDialog::finish);
    m_scanner->start();
    Q_EMIT cameraChanged();
}

void CodeDialog::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

void CodeDialog::finish(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (m_finished || trimmed.isEmpty())
        return;
    m_finished = true;
    m_result = trimmed;
    Q_EMIT finished();
}

CodeDialog::ScannerFactory defaultScannerFactory()
{
    return [](QObject *parent) {
        return new CodeScannerController(std::make_unique<CameraFrameSource>(), parent);
    };
}

QCoro::Task<std::optional<QString>> scanCode(Navigation *navigation, CodeDialog::ScannerFactory factory)
{
    auto *dialog = new CodeDialog(std::move(factory));
    const QPointer<CodeDialog> guard(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        // Only this dialog's close cancels it. Closes of other states are ignored.
        if (state == dialog)
            dialog->cancel();
    });
    auto finished = signalOrGone(dialog, &CodeDialog::finished);
    co_await finished;
    std::optional<QString> code;
    // If the dialog was destroyed while waiting, the guard is null and the result stays empty.
    if (guard) {
        code = dialog->result();
        navigation->close(dialog);
        // The camera and the field go with the dialog.
        dialog->deleteLater();
    }
    co_return code;
}

}
