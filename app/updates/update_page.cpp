/*
 * Backs the update page: it reads what it shows from an UpdateService and adds the state of one
 * installer download. present() creates a page, pushes it on the navigation stack, and deletes it
 * once the stack reports that page closed. closeRequested() is the way back to the stack. open()
 * forwards the service's changed() and, when the installed version is still unknown, starts an
 * initialize followed by a check. A download runs in a DownloadTask from the service and ends
 * either with a path that install() passes to the system opener or with the single failure
 * message.
 */
#include "update_page.h"

#include "download_task.h"
#include "update_service.h"

#include "core/navigation.h"
#include "core/screen_guard.h"
#include "core/system_opener.h"

namespace kovra {

UpdatePage::UpdatePage(UpdateService *service, QObject *parent, SystemOpener *opener)
    : QObject(parent), m_service(service ? service : UpdateService::shared()),
      m_opener(opener ? opener : &SystemOpener::system())
{
}

UpdatePage *UpdatePage::present(Navigation *navigation, UpdateService *service, QObject *parent)
{
    auto *page = new UpdatePage(service, parent);
    // Deletion waits for a closed signal that names this page, and goes through deleteLater rather
    // than destroying the page inside that signal.
    QObject::connect(navigation, &Navigation::closed, page, [page](QObject *closed) {
        if (closed == page)
            page->deleteLater();
    });
    QObject::connect(page, &UpdatePage::closeRequested, navigation, [navigation, page] { navigation->close(page); });
    // open() runs before push, so the service connection already exists when the page is first
    // shown.
    page->open();
    navigation->push(page, Navigation::Kind::Page);
    return page;
}

UpdatePage::~UpdatePage()
{
    // Leaving the page stops a running download; a verified file stays.
    if (m_task)
        m_task->cancel();
}

void UpdatePage::open()
{
    // UniqueConnection stops a repeated open() from forwarding each change twice.
    connect(m_service, &UpdateService::changed, this, &UpdatePage::changed, Qt::UniqueConnection);
    // An empty installed version means initialize() has not read the package yet. Otherwise the
    // page relies on the values the service already holds.
    if (!m_service->installedVersion().isEmpty())
        return;
    [](UpdatePage *page, UpdateService *service) -> QCoro::Task<void> {
        const ScreenGuard guard(page);
        co_await service->initialize();
        // The check is skipped if the page was destroyed while initialize() was pending.
        if (guard.alive())
            co_await service->check();
    }(this, m_service);
}

QString UpdatePage::installedLine() const
{
    return QStringLiteral("Установлено: %1 (%2)").arg(m_service->installedVersion()).arg(m_service->installedBuild());
}

bool UpdatePage::checksEnabled() const
{
    return m_service->enabled();
}

bool UpdatePage::checking() const
{
    return m_service->checking();
}

QString UpdatePage::serviceError() const
{
    return m_service->error();
}

QString UpdatePage::availableLine() const
{
    if (!m_service->available())
        return {};
    return QStringLiteral("Доступна %1 (%2)").arg(m_service->latestVersion()).arg(m_service->latestBuild());
}

bool UpdatePage::upToDate() const
{
    return !m_service->available() && m_service->hasLatest();
}

bool UpdatePage::installerLineShown() const
{
    return m_service->available() && m_service->installer().has_value();
}

QString UpdatePage::mebibytes(qint64 bytes)
{
    // Tenths of a MiB, rounded half up, in integers.
    const qint64 tenths = (bytes * 10 + 524'288) / 1'048'576;
    // For example, 1,572,864 bytes gives (15,728,640 + 524,288) / 1,048,576 = 15 tenths, written
    // "1.5".
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString UpdatePage::installerLine() const
{
    if (!installerLineShown())
        return {};
    return QStringLiteral("Официальный установщик: ") + mebibytes(m_service->installer()->bytes)
        + QStringLiteral(" МБ. После скачивания проверяется SHA-256.");
}

bool UpdatePage::showsDownload() const
{
    // The download button hides while a download runs and once a file is ready to open.
    return installerLineShown() && !m_downloading && !m_downloadedPath;
}

void UpdatePage::setChecksEnabled(bool enabled)
{
    m_service->setEnabled(enabled);
}

void UpdatePage::checkNow()
{
    if (!m_service->checking())
        m_service->check(true);
}

void UpdatePage::download()
{
    // The returned task is not awaited; the coroutine continues on its own and reports through
    // changed().
    runDownload();
}

QCoro::Task<void> UpdatePage::runDownload()
{
    const std::optional<ReleaseFile> file = m_service->installer();
    // A second press during a download is ignored, as is a release without an installer for this
    // platform.
    if (m_downloading || !file)
        co_return;
    // Each attempt gets a fresh task; the previous one is freed through deleteLater.
    if (m_task)
        m_task->deleteLater();
    m_task = m_service->createDownloadTask(this);
    m_downloading = true;
    m_error.clear();
    // Clearing the old path and error hides the open button and any earlier message for the new
    // attempt.
    m_downloadedPath.reset();
    m_progress = 0;
    Q_EMIT changed();

    const ScreenGuard guard(this);
    // Progress is dropped once the page is gone, and when total is unknown (0 or less), so the bar
    // keeps its last value. For example, 5 MB of 20 MB gives 0.25.
    DownloadTask::Progress progress = [this, guard](qint64 received, qint64 total) {
        if (guard.alive() && total > 0) {
            m_progress = qreal(received) / qreal(total);
            Q_EMIT changed();
        }
    };
    QPointer<DownloadTask> task = m_task;
    try {
        QString path = co_await task->download(*file, std::move(progress));
        // The page may have been destroyed during the await, so its members are touched only while
        // guard.alive() holds.
        if (!guard.alive())
            co_return;
        m_downloadedPath = path;
    } catch (...) {
        if (!guard.alive())
            co_return;
        // Every exception, whatever its kind, becomes the same kDownloadFailed text, and
        // m_downloadedPath stays empty.
        m_error = kDownloadFailed;
    }
    m_downloading = false;
    Q_EMIT changed();
}

void UpdatePage::cancelDownload()
{
    // Only the task is told to stop; the page's own state changes when the await in runDownload
    // returns.
    if (m_task)
        m_task->cancel();
}

void UpdatePage::install()
{
    if (!m_downloadedPath)
        return;
    // Only a failure to open is reported; a successful open leaves the page as it is.
    if (!m_opener->openFile(*m_downloadedPath)) {
        m_error = kOpenFailed;
        Q_EMIT changed();
    }
}

void UpdatePage::close()
{
    Q_EMIT closeRequested();
}

}
