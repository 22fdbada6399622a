// A post's comments against the scripted fake service: paging with
// repeated comments and a stuck cursor, sending with a request id that is
// repeated only for the same text (also after the sheet was closed during
// the send), the draft kept per post, deleting the newest own comment, and
// the sheet on screen.

#include "feed/comments_sheet.h"

#include "core/navigation.h"
#include "core/social_state.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// Every request the script answers must name this post; targets for any other post get a 404 from
// CommentScript::handle.
const QString kPost = QStringLiteral("p1");

// Builds one comment as the service sends it; the tests use `mine` to mark the reader's own
// comments, the only ones the sheet is expected to delete.
QJsonObject comment(const QString &id, const QString &author, const QString &text, bool mine = false)
{
    return {{"id", id}, {"author", author}, {"text", text}, {"mine", mine}};
}

// Compact JSON bytes serve as the body of every scripted answer.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Parses a recorded request body; a body that is not a JSON object yields an empty object, so
// reading a field from it gives an undefined value rather than failing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The comments of one post as the service keeps them, newest first: pages
// of `pageSize` after a cursor naming the last comment shown, sends stored
// once per request id, deletions. Answers can be held back or failed.
struct CommentScript
{
    // Index 0 is the newest comment, which is why sends prepend and the first page starts at the
    // front.
    QList<QJsonObject> comments;
    int pageSize = 20;
    // A repeated request id finds its comment here and returns it again instead of storing a
    // second copy.
    QHash<QString, QJsonObject> sent; // by request id
    // Starts at 100, so the first comment sent in a test gets the id "c100".
    int nextId = 100;
    // Each failed POST decrements this counter, so a value of 1 fails exactly the next send or
    // delete.
    int failPosts = 0;  // POSTs still to fail
    int failGets = 0;   // GETs still to fail
    // Marks POST answers as held so the fake keeps them back until releaseHeld; the script's own
    // state has already changed by then.
    bool holdPosts = false;

    // Routes by method: GET gets a page, and any other method is treated as a POST carrying a send
    // or a delete.
    Answer handle(const RecordedRequest &request)
    {
        const QString prefix = QStringLiteral("/kovra/api/feed/posts/") + kPost + QStringLiteral("/comments");
        if (!request.target.startsWith(prefix))
            return Answer::json(404, "{\"error\":\"post_not_found\"}");
        if (request.method == "GET") {
            // Failing GETs are counted down before paging, so with failGets = 1 only the next load
            // or reload fails.
            if (failGets > 0) {
                --failGets;
                return Answer::json(500, "{\"error\":\"internal\"}");
            }
            // Only the part of the target after the prefix is passed on, for example
            // "?cursor=c19", and page() reads the cursor from it.
            return Answer::json(200, json(page(request.target.mid(prefix.size()))));
        }
        // post() stores a send before the hold flag is applied, so a held send is already in
        // `comments` while its answer waits. That is why the "closed during the send" rows expect
        // only one stored comment when the same id is sent again.
        Answer answer = post(bodyOf(request));
        answer.held = holdPosts;
        return answer;
    }

    // Text after the first "cursor=" is percent-decoded and matched against comment ids. With no
    // cursor, or one naming no comment, the page starts at index 0. For 25 comments and pageSize
    // 20, the first page shows indexes 0 to 19 with cursor comments[19].id. The next page starts
    // at 20, shows 20 to 24, and has a null cursor because 40 is not below 25.
    QJsonObject page(const QString &query) const
    {
        qsizetype start = 0;
        const QString after = QUrl::fromPercentEncoding(query.section(QStringLiteral("cursor="), 1).toUtf8());
        if (!after.isEmpty()) {
            for (qsizetype i = 0; i < comments.size(); ++i) {
                if (comments[i].value("id").toString() == after)
                    start = i + 1;
            }
        }
        QJsonArray shown;
        for (qsizetype i = start; i < qMin(start + pageSize, comments.size()); ++i)
            shown.append(comments[i]);
        // `more` is true only when start + pageSize is below the size, so the index start +
        // pageSize - 1 used for the cursor always exists.
        const bool more = start + pageSize < comments.size();
        // comment_count is the total the script holds, not the size of this page.
        return {{"comments", shown},
                {"cursor", more ? QJsonValue(comments[start + pageSize - 1].value("id")) : QJsonValue()},
                {"comment_count", int(comments.size())}};
    }

    Answer post(const QJsonObject &body)
    {
        // The failure counter is checked before the action is read, so it fails deletes as well as
        // sends.
        if (failPosts > 0) {
            --failPosts;
            return Answer::json(500, "{\"error\":\"internal\"}");
        }
        // A delete removes every comment with that id whether or not it is marked mine; the answer
        // carries only the new count.
        if (body.value("action").toString() == QLatin1String("delete")) {
            comments.removeIf([&body](const QJsonObject &c) { return c.value("id") == body.value("id"); });
            return Answer::json(200, json({{"comment_count", int(comments.size())}}));
        }
        // A new request id creates a comment by the fixed buyer name, marked mine, at the front. A
        // repeated id adds nothing and returns the comment stored the first time, even if the text
        // has changed.
        const QString requestId = body.value("request_id").toString();
        if (!sent.contains(requestId)) {
            const QJsonObject made =
                comment(QStringLiteral("c%1").arg(nextId++), QStringLiteral("Покупатель"), body.value("text").toString(), true);
            sent.insert(requestId, made);
            comments.prepend(made);
        }
        return Answer::json(200, json({{"comment_count", int(comments.size())}, {"comment", sent.value(requestId)}}));
    }
};

// Returns the ids of the sheet's records in the order its model holds them, which the tests
// compare with the expected newest-first order.
QStringList ids(const CommentsSheet &sheet)
{
    QStringList shown;
    for (const QVariantMap &record : sheet.comments()->records())
        shown << record.value("id").toString();
    return shown;
}

}

// Each test starts from a fresh client, a fresh script and a new Navigation, because init rebuilds
// them and cleanup tears them down.
class TestCommentsSheet : public QObject
{
    Q_OBJECT

    ClientFixture client;
    CommentScript script;
    std::unique_ptr<Navigation> navigation;
    // Collects every change the sheet reports to the card through the callback given to
    // openComments or to the constructor.
    QList<QVariantMap> changes;
    // Counts the close callbacks, which close() uses to know that the sheet has really gone.
    int closedCount = 0;

    // Opens the sheet as the card does and waits for its first page.
    CommentsSheet *open()
    {
        // Opens the sheet the way the card does. The sheet is then read back as the state object
        // of the top navigation entry, at depth - 1. qobject_cast gives null if that entry is not
        // a CommentsSheet.
        openComments(
            navigation.get(), client.api.get(), QVariantMap{{"id", kPost}},
            [this](const QVariantMap &change) { changes.append(change); }, [this] { ++closedCount; });
        auto *sheet = qobject_cast<CommentsSheet *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
        // Polls in 10 ms steps for up to 5 s and returns the sheet even if it is still loading
        // when the deadline passes.
        QDeadlineTimer deadline(5000);
        while (sheet && sheet->loading() && !deadline.hasExpired())
            QTest::qWait(10);
        return sheet;
    }

    void close(CommentsSheet *sheet)
    {
        const int before = closedCount;
        // QTRY_COMPARE waits until the close callback has fired exactly once more than before this
        // call.
        navigation->close(sheet);
        QTRY_COMPARE(closedCount, before + 1);
    }

    // Sends and deletes are both POSTs, kept in the order the fake recorded them.
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : client.fake->requests()) {
            if (request.method == "POST")
                found.append(request);
        }
        return found;
    }

private slots:
    void init()
    {
        client.setUpClient();
        // The script is reset before the handler is installed. The lambda captures `this`, so it
        // always answers from the current script.
        script = CommentScript();
        client.fake->setHandler([this](const RecordedRequest &request) { return script.handle(request); });
        navigation = std::make_unique<Navigation>(nullptr);
        changes.clear();
        closedCount = 0;
    }

    void cleanup()
    {
        // Navigation goes first and deferred deletions are then flushed, so objects queued for
        // deletion are destroyed before the client they were made with is torn down.
        navigation.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        client.tearDownClient();
    }

    // Pages as the service answers them, in order ("first" or "more" loads).
    void paging_data()
    {
        // Each load is "first" or "more". Answers are queued raw, in order, and lastTarget is the
        // expected last request path after "/kovra/api/".
        QTest::addColumn<QStringList>("loads");
        QTest::addColumn<QList<QJsonObject>>("answers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("lastTarget");

        const QJsonArray firstTwo{comment("c5", "Анна", "Пятый"), comment("c4", "Борис", "Четвёртый")};
        // The cursor "k 1/2" must reach the service as "k%201%2F2", with the space and slash
        // encoded. c4 comes back on the second page but is listed once, and the null cursor ends
        // paging.
        QTest::newRow("a next page repeating listed comments adds only new ones")
            << QStringList{"first", "more"}
            << QList<QJsonObject>{{{"comments", firstTwo}, {"cursor", "k 1/2"}, {"comment_count", 3}},
                                  {{"comments", QJsonArray{comment("c4", "Борис", "Четвёртый"),
                                                           comment("c3", "Вера", "Третий")}},
                                   {"cursor", QJsonValue()},
                                   {"comment_count", 3}}}
            << QStringList{"c5", "c4", "c3"} << false << "feed/posts/p1/comments?cursor=k%201%2F2";
        // The second page returns the same cursor "a" as the first, and hasMore must be false even
        // though the cursor is not null.
        QTest::newRow("a cursor that does not move on stops the paging")
            << QStringList{"first", "more"}
            << QList<QJsonObject>{{{"comments", firstTwo}, {"cursor", "a"}, {"comment_count", 3}},
                                  {{"comments", QJsonArray{comment("c3", "Вера", "Третий")}},
                                   {"cursor", "a"},
                                   {"comment_count", 3}}}
            << QStringList{"c5", "c4", "c3"} << false << "feed/posts/p1/comments?cursor=a";
        // A second "first" load requests the path without a cursor and shows only the new page,
        // keeping the cursor "b" so more pages remain.
        QTest::newRow("the first page again replaces the list")
            << QStringList{"first", "first"}
            << QList<QJsonObject>{{{"comments", firstTwo}, {"cursor", "a"}, {"comment_count", 2}},
                                  {{"comments", QJsonArray{comment("c6", "Галина", "Шестой"),
                                                           comment("c5", "Анна", "Пятый")}},
                                   {"cursor", "b"},
                                   {"comment_count", 4}}}
            << QStringList{"c6", "c5"} << true << "feed/posts/p1/comments";
    }

    void paging()
    {
        QFETCH(QStringList, loads);
        QFETCH(QList<QJsonObject>, answers);
        QFETCH(QStringList, shown);
        QFETCH(bool, hasMore);
        QFETCH(QString, lastTarget);

        // Clearing the handler makes the fake answer from its queue, one enqueued answer per
        // request.
        client.fake->setHandler({});
        for (const QJsonObject &answer : answers)
            client.fake->enqueue(Answer::json(200, json(answer)));
        // The sheet is built on the stack instead of through openComments; each entry in `loads`
        // becomes one awaited runLoad, where true asks for the next page.
        CommentsSheet sheet(client.api.get(), {{"id", kPost}},
                            [this](const QVariantMap &change) { changes.append(change); }, navigation.get());
        for (const QString &load : loads)
            QVERIFY(!waitVoid(sheet.runLoad(load == QLatin1String("more"))));
        QCOMPARE(ids(sheet), shown);
        QCOMPARE(sheet.hasMore(), hasMore);
        QCOMPARE(sheet.error(), QString());
        QCOMPARE(client.fake->requests().last().target, QStringLiteral("/kovra/api/") + lastTarget);
        // The card's counter follows every page.
        QCOMPARE(changes.size(), answers.size());
        // The last change carries nothing but the counter from the last answer.
        QCOMPARE(changes.last(), (QVariantMap{{"comment_count", answers.last().value("comment_count").toInt()}}));
    }

    void failedLoadShowsErrorAndRetries()
    {
        script.comments = {comment("c1", "Анна", "Первый")};
        // Only the load made while opening fails; the retry with runLoad(false) then fetches the
        // single comment.
        script.failGets = 1;
        CommentsSheet *sheet = open();
        QVERIFY(sheet);
        QCOMPARE(sheet->error(), QStringLiteral("Сервис временно недоступен. Повторите позже."));
        QVERIFY(ids(*sheet).isEmpty());
        QVERIFY(!waitVoid(sheet->runLoad(false)));
        QCOMPARE(sheet->error(), QString());
        QCOMPARE(ids(*sheet), QStringList{"c1"});
    }

    void spacesOnlyAreNotSent()
    {
        CommentsSheet *sheet = open();
        // Spaces and a newline count as empty text, so no POST is recorded and the sending flag
        // stays down.
        sheet->setText(QStringLiteral("   \n  "));
        QVERIFY(!waitVoid(sheet->runSend()));
        QVERIFY(posts().isEmpty());
        QVERIFY(!sheet->sending());
    }

    void twoPressesSendOneRequest()
    {
        CommentsSheet *sheet = open();
        // The answer to the first press is held, so a held count of 1 shows that the second press
        // made no request while the first was still sending.
        script.holdPosts = true;
        sheet->setText(QStringLiteral("Отличный товар"));
        sheet->send();
        sheet->send();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(sheet->sending());
        script.holdPosts = false;
        client.fake->releaseHeld();
        QTRY_VERIFY(!sheet->sending());
        QCOMPARE(posts().size(), 1);
        // The script stores exactly one comment, so only one send reached it.
        QCOMPARE(script.comments.size(), 1);
    }

    void successfulSendClearsTheFieldAndReports()
    {
        script.comments = {comment("c1", "Анна", "Первый")};
        CommentsSheet *sheet = open();
        sheet->setText(QStringLiteral("  Спасибо за доставку  "));
        QVERIFY(!waitVoid(sheet->runSend()));
        const QJsonObject sent = bodyOf(posts().first());
        // The stored text has the surrounding spaces trimmed, and the request id must be 24
        // lowercase hex characters.
        QCOMPARE(sent.value("text").toString(), QStringLiteral("Спасибо за доставку"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$")).match(sent.value("request_id").toString()).hasMatch());
        QCOMPARE(sheet->text(), QString());
        QCOMPARE(client.api->socialState()->commentDraft(kPost), QString());
        // The new comment, c100 from the script's counter, comes before the older c1.
        QCOMPARE(ids(*sheet), (QStringList{"c100", "c1"}));
        // The card got the new counter and last comment before the reload.
        const auto withComment =
            std::find_if(changes.cbegin(), changes.cend(), [](const QVariantMap &c) { return c.contains("last_comment"); });
        QVERIFY(withComment != changes.cend());
        QCOMPARE(withComment->value("comment_count").toInt(), 2);
        QCOMPARE(withComment->value("last_comment").toMap().value("text").toString(), QStringLiteral("Спасибо за доставку"));

        // Reopened after the send: an empty field.
        close(sheet);
        // The draft was cleared on success, so reopening shows an empty field.
        sheet = open();
        QCOMPARE(sheet->text(), QString());
    }

    void draftSurvivesClosing()
    {
        CommentsSheet *sheet = open();
        sheet->setText(QStringLiteral("Недописанный"));
        close(sheet);
        sheet = open();
        QCOMPARE(sheet->text(), QStringLiteral("Недописанный"));
        // Other posts keep their own drafts.
        QCOMPARE(client.api->socialState()->commentDraft(QStringLiteral("p2")), QString());
    }

    void textIsLimited()
    {
        CommentsSheet *sheet = open();
        // The text is 1200 copies of U+044F, and the sheet keeps only kMaxLength characters of it.
        sheet->setText(QString(1200, QChar(0x44F)));
        QCOMPARE(sheet->text().size(), CommentsSheet::kMaxLength);
    }

    // Which request id the last send carries, compared with the first send's.
    // Steps: "type <text>", "send" (awaited), "fail" (the next send fails),
    // "hold" (the next send's answer is kept back), "close", "open".
    void requestIdReuse_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<int>("stored"); // comments the service holds at the end

        QTest::newRow("after a failed send the same id")
            << QStringList{"type Привет", "fail", "send", "send"} << true << 1;
        QTest::newRow("an edit after the failure makes a new id")
            << QStringList{"type Привет", "fail", "send", "type Привет!", "send"} << false << 1;
        QTest::newRow("an edit back to the same text still makes a new id")
            << QStringList{"type Привет", "fail", "send", "type Привет!", "type Привет", "send"} << false << 1;
        QTest::newRow("closed during the send, reopened, sent again: the same id")
            << QStringList{"type Привет", "hold", "send", "close", "open", "send"} << true << 1;
        QTest::newRow("closed during the send, reopened, edited: a new id")
            << QStringList{"type Привет", "hold", "send", "close", "open", "type Привет, мир", "send"} << false << 2;
        QTest::newRow("the same text after a successful send is a new comment")
            << QStringList{"type Привет", "send", "type Привет", "send"} << false << 2;
    }

    void requestIdReuse()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, sameId);
        QFETCH(int, stored);

        CommentsSheet *sheet = open();
        for (const QString &line : steps) {
            // The verb is the first word and the text is everything after the first space, so
            // "Привет, мир" keeps its inner space.
            const QString verb = line.section(QLatin1Char(' '), 0, 0);
            if (verb == QLatin1String("type")) {
                sheet->setText(line.section(QLatin1Char(' '), 1));
            } else if (verb == QLatin1String("fail")) {
                script.failPosts = 1;
            } else if (verb == QLatin1String("hold")) {
                script.holdPosts = true;
            } else if (verb == QLatin1String("send")) {
                // A held send is started without awaiting it, and the test waits until the fake
                // holds its answer. holdPosts is then cleared so later sends are answered at once.
                if (script.holdPosts) {
                    sheet->send();
                    QTRY_COMPARE(client.fake->heldCount(), 1);
                    script.holdPosts = false;
                } else {
                    QVERIFY(!waitVoid(sheet->runSend()));
                }
            } else if (verb == QLatin1String("close")) {
                close(sheet);
                // The closed sheet is dropped; "open" assigns a new one before the next "send".
                sheet = nullptr;
            } else if (verb == QLatin1String("open")) {
                // The lost answer arrives only now, for nobody.
                const int changesBefore = changes.size();
                // The held answer arrives after the sheet has closed. It must add no change during
                // the 100 ms wait.
                client.fake->releaseHeld();
                QTest::qWait(100);
                QCOMPARE(changes.size(), changesBefore);
                sheet = open();
            }
        }
        const QList<RecordedRequest> sent = posts();
        // The first and last POSTs are compared, so every row needs at least two sends.
        QVERIFY(sent.size() >= 2);
        const QString first = bodyOf(sent.first()).value("request_id").toString();
        const QString last = bodyOf(sent.last()).value("request_id").toString();
        QCOMPARE(first == last, sameId);
        QCOMPARE(int(script.comments.size()), stored);
        // Every row ends with a send on an open sheet, so `sheet` is not null here.
        QCOMPARE(sheet->error(), QString());
        QCOMPARE(sheet->text(), QString());
    }

    void failedSendKeepsTextAndShowsError()
    {
        CommentsSheet *sheet = open();
        sheet->setText(QStringLiteral("Важный вопрос"));
        // The send fails, yet the text stays both in the field and in the stored draft for the
        // post.
        script.failPosts = 1;
        QVERIFY(!waitVoid(sheet->runSend()));
        QCOMPARE(sheet->error(), QStringLiteral("Сервис временно недоступен. Повторите позже."));
        QCOMPARE(sheet->text(), QStringLiteral("Важный вопрос"));
        QCOMPARE(client.api->socialState()->commentDraft(kPost), QStringLiteral("Важный вопрос"));
        QVERIFY(!sheet->sending());
    }

    // Deleting the newest own comment: the card's last comment becomes the
    // next newest, or none.
    void deleteNewest_data()
    {
        QTest::addColumn<QList<QJsonObject>>("comments");
        QTest::addColumn<bool>("reloadFails");
        // A null QVariant means the last change must carry last_comment with a null value, not
        // leave it out.
        QTest::addColumn<QVariant>("lastComment"); // the id, or null
        QTest::addColumn<int>("count");

        const QJsonObject mine = comment("c3", "Покупатель", "Мой", true);
        const QList<QJsonObject> three{mine, comment("c2", "Анна", "Второй"), comment("c1", "Борис", "Первый")};
        QTest::newRow("the next newest becomes the last comment") << three << false << QVariant("c2") << 2;
        QTest::newRow("none left: no last comment") << QList<QJsonObject>{mine} << false << QVariant::fromValue(nullptr)
                                                    << 0;
        // The reload after the delete fails, which must show an error, yet the last change still
        // names c2.
        QTest::newRow("the reload fails: the next newest still") << three << true << QVariant("c2") << 2;
    }

    void deleteNewest()
    {
        QFETCH(QList<QJsonObject>, comments);
        QFETCH(bool, reloadFails);
        QFETCH(QVariant, lastComment);
        QFETCH(int, count);

        script.comments = comments;
        CommentsSheet *sheet = open();
        QCOMPARE(ids(*sheet).first(), QStringLiteral("c3"));
        // Changes from the opening load are cleared so that only the reports of the delete are
        // checked.
        changes.clear();
        // Set after open(), so the failure hits the reload that follows the delete, not the first
        // load.
        if (reloadFails)
            script.failGets = 1;
        sheet->removeAt(0);
        // The delete also raises the sending flag, and the checks wait until it drops.
        QTRY_VERIFY(!sheet->sending());
        // The delete request must carry exactly the action and the id of the removed comment.
        QCOMPARE(bodyOf(posts().last()), (QJsonObject{{"action", "delete"}, {"id", "c3"}}));
        QVERIFY(!ids(*sheet).contains(QStringLiteral("c3")));
        QCOMPARE(!sheet->error().isEmpty(), reloadFails);
        const QVariantMap last = changes.last();
        QCOMPARE(last.value("comment_count").toInt(), count);
        if (lastComment.isNull())
            QVERIFY(last.contains("last_comment") && last.value("last_comment").isNull());
        else
            QCOMPARE(last.value("last_comment").toMap().value("id"), lastComment);
    }

    void othersCommentsCannotBeDeleted()
    {
        // The newest comment is not the reader's own, so removeAt(0) must send nothing.
        script.comments = {comment("c2", "Анна", "Второй"), comment("c1", "Покупатель", "Мой", true)};
        CommentsSheet *sheet = open();
        sheet->removeAt(0);
        // The 50 ms wait gives any request made by mistake time to be recorded.
        QTest::qWait(50);
        QVERIFY(posts().isEmpty());
    }

    // The sheet in an offscreen window: with comments (one of them the
    // reader's) and a next page, and for a post without comments.
    void sheetOnScreen_data()
    {
        QTest::addColumn<QList<QJsonObject>>("comments");
        QTest::addColumn<QString>("shot");

        QList<QJsonObject> several{comment("c4", "Покупатель", "Когда будет снова в наличии?", true),
                                   comment("c3", "Ковра Маркет", "На следующей неделе, следите за лентой."),
                                   comment("c2", "Анна",
                                           "Брала на прошлой неделе — очень понравилось, упаковка аккуратная, "
                                           "доставили вовремя. Рекомендую всем, кто сомневается."),
                                   comment("c1", "Борис", "Спасибо!")};
        // Four named comments plus 22 older ones make 26, more than the page size of 20, so the
        // "more" button must appear.
        for (int i = 0; i < 22; ++i)
            several.append(comment(QStringLiteral("o%1").arg(i), QStringLiteral("Читатель %1").arg(i + 1),
                                   QStringLiteral("Старый комментарий")));
        QTest::newRow("with comments") << several << "comments_sheet";
        QTest::newRow("empty") << QList<QJsonObject>{} << "comments_sheet_empty";
    }

    void sheetOnScreen()
    {
        QFETCH(QList<QJsonObject>, comments);
        QFETCH(QString, shot);

        script.comments = comments;
        // A draft is set only for the row with comments, so the field must show it; the empty row
        // opens with an empty field.
        client.api->socialState()->setCommentDraft(kPost, comments.isEmpty() ? QString() : QStringLiteral("Спасибо"));
        CommentsSheet *sheet = open();
        ViewHarness harness;
        // The view is loaded from the source registered for CommentsSheet and given the sheet as
        // viewState. On failure, the harness errors are printed.
        QVERIFY2(harness.load(Navigation::viewSource(&CommentsSheet::staticMetaObject),
                              {{"viewState", QVariant::fromValue(static_cast<QObject *>(sheet))}}),
                 qPrintable(harness.errors()));
        QVERIFY(harness.showsText(QStringLiteral("Комментарии")));
        if (comments.isEmpty()) {
            QTRY_VERIFY(harness.showsText(QStringLiteral("Комментариев пока нет. Напишите первым.")));
            QVERIFY(!harness.showsText(QStringLiteral("Ещё комментарии")));
        } else {
            QTRY_VERIFY(harness.showsText(QStringLiteral("Когда будет снова в наличии?")));
            QVERIFY(!harness.showsText(QStringLiteral("Комментариев пока нет. Напишите первым.")));
            QVERIFY(harness.showsText(QStringLiteral("Спасибо"))); // the draft in the field
        }
        // The grabbed window is saved under the row's shot name.
        QVERIFY(ViewHarness::save(harness.grab(), shot));
    }
};

// QTEST_MAIN provides the application and main function that run these test slots.
QTEST_MAIN(TestCommentsSheet)
#include "tst_comments_sheet.moc"
