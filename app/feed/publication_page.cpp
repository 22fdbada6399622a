/*
 * Shows one post on its own page, backed by a single-row PostList. The list is active only while
 * nothing covers the page on the navigation stack. openPublication fetches the public copy, checks
 * that the caller is still around, and pushes a new stack-owned page.
 */
#include "publication_page.h"

#include "post_fields.h"

#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api.h"

namespace kovra {

PublicationPage::PublicationPage(OrderApi *api, FeedContext context, const QVariantMap &post, QObject *parent)
    : QObject(parent),
      m_navigation(context.navigation ? context.navigation : Navigation::instance()),
      m_posts(new PostList(api, std::move(context), this)),
      m_postId(feed::textOf(post, QStringLiteral("id")))
{
    m_posts->replace({post});
    // The card plays and counts views only while the page is the topmost.
    connect(m_navigation, &Navigation::stackChanged, this, &PublicationPage::updateActive);
    // Called once directly, since stackChanged only reports later changes.
    updateActive();
}

void PublicationPage::updateActive()
{
    m_posts->setActive(!m_navigation->isCovered(this));
}

void PublicationPage::close()
{
    m_navigation->close(this);
}

QCoro::Task<void> openPublication(FeedContext context, OrderApi *api, QString postId, QPointer<QObject> caller)
{
    // Recorded before the await. A null caller means none was given and must not stop the open,
    // while one that was set and then destroyed does stop it.
    const bool hadCaller = !caller.isNull();
    const QVariantMap answer = co_await api->request(QStringLiteral("feed/posts/") + postId + QStringLiteral("/public"));
    if (hadCaller && !caller)
        co_return;
    const QVariant post = answer.value(QStringLiteral("post"));
    if (!feed::isMap(post))
        throw OrderApiException(messages::genericFailure);
    Navigation *navigation = context.navigation ? context.navigation : Navigation::instance();
    auto *page = new PublicationPage(api, std::move(context), post.toMap());
    navigation->pushOwned(page, Navigation::Kind::Page);
}

}
