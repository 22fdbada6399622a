#pragma once

#include "feed_context.h"
#include "post_list.h"

#include "core/action_runner.h"
#include "core/order_api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QQuickItem;

namespace kovra {

class ApplicationLifecycle;
class Navigation;
class OrderApi;

// A counter as the cards show it: 999, "1.2 тыс.", "15 тыс.", "2.5 млн".
QString compactCount(qint64 count);

// One post of a post list and every action a reader takes on it. The card
// reads its post from the list and writes back only what the service
// confirmed; other copies of the post (other lists, other cards) learn the
// change through the service client's social state, which this card also
// listens to. It reports one photo view per card after a loaded photo page
// has stayed on screen long enough, and the clip's qualified video view.
class PostCard : public QObject, public QQmlParserStatus, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(kovra::PostList *list READ list WRITE setList NOTIFY inputsChanged)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY inputsChanged)
    Q_PROPERTY(kovra::OrderApi *api READ api NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap post READ post NOTIFY changed)
    // The clip plays only while this holds: the list is on screen and the
    // comments are closed.
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The header.
    Q_PROPERTY(QString headerName READ headerName NOTIFY changed)
    Q_PROPERTY(QString headerToolTip READ headerToolTip NOTIFY changed)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY changed)
    // The media: a clip, or a pager of photos.
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY changed)
    Q_PROPERTY(QString videoPath READ videoPath NOTIFY changed)
    Q_PROPERTY(QString posterPath READ posterPath NOTIFY changed)
    Q_PROPERTY(QStringList photoPaths READ photoPaths NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(bool showsPager READ showsPager NOTIFY changed)
    Q_PROPERTY(QString pageIndicator READ pageIndicator NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    // The caption strip, the action bar, the post menu and the comment strip.
    Q_PROPERTY(QString displayCaption READ displayCaption NOTIFY changed)
    Q_PROPERTY(QString captionAccessibleName READ captionAccessibleName NOTIFY changed)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(QString repostLabel READ repostLabel NOTIFY changed)
    Q_PROPERTY(QString commentLine READ commentLine NOTIFY changed)
    Q_PROPERTY(int commentCount READ commentCount NOTIFY changed)
    Q_PROPERTY(bool commentsOpen READ commentsOpen NOTIFY changed)

public:
    explicit PostCard(QObject *parent = nullptr);
    PostCard(PostList *list, const QString &postId, QObject *parent = nullptr);
    ~PostCard() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Subscribes to the list, the social state and the application's
    // lifecycle; called once the list and the post id are known.
    void start();

    PostList *list() const { return m_list; }
    void setList(PostList *list);
    QString postId() const { return m_postId; }
    void setPostId(const QString &postId);
    OrderApi *api() const;
    QVariantMap post() const { return m_post; }
    bool active() const;
    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    // The action wrapper's failures become the transient message.
    void setError(const QString &error) override;
    QString message() const { return m_message; }

    QString headerName() const;
    QString headerToolTip() const;
    QString logoPath() const;
    bool isVideo() const;
    QString videoPath() const;
    QString posterPath() const;
    QStringList photoPaths() const;
    int page() const { return m_page; }
    bool showsPager() const { return pageCount() >= 2; }
    int pageCount() const;
    QString pageIndicator() const;
    bool canGoBack() const { return m_page > 0; }
    bool canGoForward() const { return m_page + 1 < pageCount(); }
    QString displayCaption() const;
    QString captionAccessibleName() const;
    QVariantList actions() const;
    QString repostLabel() const;
    QString commentLine() const;
    int commentCount() const;
    bool commentsOpen() const { return m_commentsOpen; }
    bool onScreen() const { return m_onScreen; }
    bool foreground() const { return m_foreground; }
    bool viewSent() const { return m_viewSent; }
    bool viewTimerRunning() const { return m_viewTimer.isActive(); }

    // How long a loaded photo must stay on screen, and how long a transient
    // message stays (tests shorten both).
    void setViewDelay(std::chrono::milliseconds delay) { m_viewTimer.setInterval(delay); }
    void setMessageTime(std::chrono::milliseconds time) { m_messageTimer.setInterval(time); }

    // What the view reports.
    Q_INVOKABLE void setVisibleFraction(qreal fraction);
    // The share of the card's item seen in its window, cut by clipping lists.
    Q_INVOKABLE void measureVisibility(QQuickItem *item);
    Q_INVOKABLE void setPage(int page);
    Q_INVOKABLE void pageLoaded(int page);
    // The clip's qualified view.
    Q_INVOKABLE void reportVideoView();

    // The action bar's and the post menu's entries by value: "follow",
    // "save", "like", "dislike", "repost", "hidepost", "hideobject".
    Q_INVOKABLE void trigger(const QString &action);
    Q_INVOKABLE void openComments();
    Q_INVOKABLE void openDetails() { details(); }
    Q_INVOKABLE void openObject();

    // The actions, awaitable; each runs through `act` and answers whether it
    // succeeded (false also when dropped because another one runs).
    QCoro::Task<bool> react(QString value);
    QCoro::Task<bool> signal(QString action, bool enabled);
    QCoro::Task<bool> follow();
    QCoro::Task<bool> hideObject();
    QCoro::Task<bool> repost();
    QCoro::Task<void> details();

    // The single wrapper every user action runs through.
    QCoro::Task<bool> act(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    QCoro::Task<void> runReact(QString value);
    QCoro::Task<void> runSignal(QString action, bool enabled);
    QCoro::Task<void> runFollow();
    QCoro::Task<void> runHideObject();
    QCoro::Task<void> runRepost();

    FeedContext context() const;
    Navigation *navigation() const;
    // Copies `keys` into the post and writes it back into the list.
    void write(const QVariantMap &keys);
    void subscribe();
    void reload();
    void socialChanged();
    void listActiveChanged();
    void lifecycleChanged(bool active);
    void qualifyPhoto();
    void viewTimerFired();
    void showMessage(const QString &text);
    QString firstPurpose() const;

    QPointer<PostList> m_list;
    QString m_postId;
    QVariantMap m_post;
    bool m_started = false;
    QMetaObject::Connection m_socialConnection;
    QPointer<ApplicationLifecycle> m_lifecycle;

    bool m_busy = false;
    QString m_message;
    QTimer m_messageTimer;
    bool m_commentsOpen = false;
    int m_page = 0;
    QSet<int> m_loadedPages;
    bool m_onScreen = false;
    bool m_foreground = true;
    QTimer m_viewTimer;
    bool m_viewSent = false;
};

}
