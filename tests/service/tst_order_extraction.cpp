// The reading of job descriptions on its own: Russian texts in, parameters,
// quotes, questions and readiness out; the gate that admits extractions
// (per-account hourly window, one at a time) on a clock of the test's; and
// the word rules both the extraction and the marketplace search stand on.

#include "extraction/extraction_gate.h"
#include "extraction/order_extractor.h"
#include "objects/object_names.h"
#include "text/russian_words.h"

#include <QJsonArray>
#include <QTest>

using namespace kovra::service;
using namespace Qt::StringLiterals;

class OrderExtractionTest : public QObject
{
    Q_OBJECT

    OrderExtractor m_extractor;

    // An invalid QVariant marks a field the extraction must leave as JSON null; the isNull check
    // in readsJobDescriptions selects such fields.
    static QVariant none() { return QVariant(); }

private slots:
    void readsJobDescriptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("service");
        QTest::addColumn<QVariant>("material");
        QTest::addColumn<QVariant>("thickness");
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<QVariant>("city");
        QTest::addColumn<QVariant>("deadline");
        QTest::addColumn<QStringList>("dimensions");
        QTest::addColumn<QStringList>("ranges");
        // Each expected question is named by words it must hold.
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("ready");

        // Service, material, quantity and city are all found, so nothing is asked and the order is
        // ready even without a thickness or deadline.
        QTest::newRow("chip: turning")
            << u"Требуются токарные работы в Бишкеке, 5 втулок из алюминия"_s << QVariant(u"turning"_s)
            << QVariant(u"алюминий"_s) << none() << QVariant(5) << QVariant(u"Бишкек"_s) << none() << QStringList{}
            << QStringList{} << QStringList{} << false << true;
        QTest::newRow("chip: laser cutting")
            << u"Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице"_s
            << QVariant(u"laser_cutting"_s) << QVariant(u"сталь"_s) << QVariant(3.0) << QVariant(20)
            << QVariant(u"Бишкек"_s) << QVariant(u"к пятнице"_s) << QStringList{} << QStringList{} << QStringList{}
            << false << true;
        // Here "10 лет" must not become a quantity; the text is an offer, so it is not ready even
        // though no question is asked.
        QTest::newRow("offer of welding, years are no quantity")
            << u"Выполняем сварочные работы любой сложности в Оше, опыт 10 лет"_s << QVariant(u"welding"_s) << none()
            << none() << none() << QVariant(u"Ош"_s) << none() << QStringList{} << QStringList{} << QStringList{}
            << true << false;
        // Ranges of quantity and thickness fill neither field; each one goes into ranges and
        // raises a question that quotes it, in the order of the text, so the order is not ready.
        QTest::newRow("open ranges of quantity and thickness")
            << u"Нужно от 5 до 10 штук фланцев из нержавеющей стали толщиной 3–5 мм, фрезеровка, Каракол, за 3 дня"_s
            << QVariant(u"Фрезерные работы"_s) << QVariant(u"нержавеющая сталь"_s) << none() << none()
            << QVariant(u"Каракол"_s) << QVariant(u"за 3 дня"_s) << QStringList{}
            << QStringList{u"от 5 до 10 штук"_s, u"3–5 мм"_s}
            << QStringList{u"штук «от 5 до 10 штук»"_s, u"толщина «3–5 мм»"_s} << false << false;
        QTest::newRow("offer of laser cutting")
            << u"Предлагаю услуги лазерной резки металла в Бишкеке, качественно и недорого"_s
            << QVariant(u"laser_cutting"_s) << QVariant(u"металл"_s) << none() << none() << QVariant(u"Бишкек"_s)
            << none() << QStringList{} << QStringList{} << QStringList{} << true << false;
        // "200 на 300" is kept as a dimension, "30-40 штук" as a range, and the 10 mm after the
        // material becomes the thickness.
        QTest::newRow("cutting plywood: thickness after the material, sizes with на")
            << u"Нужно порезать фанеру 10 мм на детали 200 на 300, примерно 30-40 штук, Токмок"_s
            << QVariant(u"Резка"_s) << QVariant(u"фанера"_s) << QVariant(10.0) << none() << QVariant(u"Токмок"_s)
            << none() << QStringList{u"200 на 300"_s} << QStringList{u"30-40 штук"_s}
            << QStringList{u"штук «30-40 штук»"_s} << false << false;
        // Questions come in a fixed order: material, then quantity, then city.
        QTest::newRow("missing material, quantity and city")
            << u"Нужно сварить ворота из профильной трубы"_s << QVariant(u"welding"_s) << none() << none() << none()
            << none() << none() << QStringList{} << QStringList{}
            << QStringList{u"материала"_s, u"Сколько штук"_s, u"городе"_s} << false << false;
        // With nothing recognised, the question about the work comes first, and all four questions
        // are asked.
        QTest::newRow("nothing known")
            << u"Здравствуйте 🙂"_s << none() << none() << none() << none() << none() << none() << QStringList{}
            << QStringList{} << QStringList{u"работу"_s, u"материала"_s, u"Сколько штук"_s, u"городе"_s} << false
            << false;
        QTest::newRow("dimensions, two-part city, date")
            << u"Изготовить 2 пластины 100x200 мм и вал диаметром 30 мм из латуни в Джалал-Абаде до 20 декабря, токарка и фрезеровка"_s
            << QVariant(u"turning"_s) << QVariant(u"латунь"_s) << none() << QVariant(2) << QVariant(u"Джалал-Абад"_s)
            << QVariant(u"до 20 декабря"_s) << QStringList{u"100x200 мм"_s, u"диаметром 30 мм"_s} << QStringList{}
            << QStringList{} << false << true;
        // Sheet work such as bending asks for a thickness when none is given, and "Срочно" alone
        // serves as the deadline.
        QTest::newRow("sheet work without thickness, urgent")
            << u"Срочно нужна гибка металла, 50 штук, г. Токмок"_s << QVariant(u"Гибка металла"_s)
            << QVariant(u"металл"_s) << none() << QVariant(50) << QVariant(u"Токмок"_s) << QVariant(u"Срочно"_s)
            << QStringList{} << QStringList{} << QStringList{u"толщины"_s} << false << false;
        // The city starts with a Latin H, and it is still read as the Cyrillic city name; the
        // missing material is the only question.
        QTest::newRow("sheet thickness, Latin look-alike in the city")
            << u"Нужна плазменная резка листа 10 мм, 3 шт., в Hарыне"_s << QVariant(u"Плазменная резка"_s) << none()
            << QVariant(10.0) << QVariant(3) << QVariant(u"Нарын"_s) << none() << QStringList{} << QStringList{}
            << QStringList{u"материала"_s} << false << false;
        QTest::newRow("number in words, weekday")
            << u"Нужно выточить одну втулку из капролона к понедельнику, Кант"_s << QVariant(u"turning"_s)
            << QVariant(u"капролон"_s) << none() << QVariant(1) << QVariant(u"Кант"_s)
            << QVariant(u"к понедельнику"_s) << QStringList{} << QStringList{} << QStringList{} << false << true;
        QTest::newRow("3D printing next week")
            << u"Требуется 3D печать 15 корпусов из пластика в Оше на следующей неделе"_s << QVariant(u"3D-печать"_s)
            << QVariant(u"пластик"_s) << none() << QVariant(15) << QVariant(u"Ош"_s)
            << QVariant(u"на следующей неделе"_s) << QStringList{} << QStringList{} << QStringList{} << false << true;
        // The digit groups of the phone number, such as "000-111", must not be taken for a range
        // or a quantity.
        QTest::newRow("a phone number is no range")
            << u"Нужна сварка 4 кронштейнов из стали в Бишкеке, тел. +996 555 000-111"_s << QVariant(u"welding"_s)
            << QVariant(u"сталь"_s) << none() << QVariant(4) << QVariant(u"Бишкек"_s) << none() << QStringList{}
            << QStringList{} << QStringList{} << false << true;
        QTest::newRow("decimal thickness, a week")
            << u"Лазерная резка алюминия толщина 1,5 мм, 100 шт, Талас, за неделю"_s << QVariant(u"laser_cutting"_s)
            << QVariant(u"алюминий"_s) << QVariant(1.5) << QVariant(100) << QVariant(u"Талас"_s)
            << QVariant(u"за неделю"_s) << QStringList{} << QStringList{} << QStringList{} << false << true;
        // The hyphenated number of the standard must not be taken for a range.
        QTest::newRow("a standard's number is no range")
            << u"Нужна сварка по ГОСТ 5264-80, 10 узлов, сталь, Баткен"_s << QVariant(u"welding"_s)
            << QVariant(u"сталь"_s) << none() << QVariant(10) << QVariant(u"Баткен"_s) << none() << QStringList{}
            << QStringList{} << QStringList{} << false << true;
        // A date range leaves the deadline null and goes into ranges with a question that quotes
        // it.
        QTest::newRow("a range of dates")
            << u"Нужно 20 втулок из бронзы, токарные работы, Ош, срок 15–20 декабря"_s << QVariant(u"turning"_s)
            << QVariant(u"бронза"_s) << none() << QVariant(20) << QVariant(u"Ош"_s) << none() << QStringList{}
            << QStringList{u"15–20 декабря"_s} << QStringList{u"срок «15–20 декабря»"_s} << false << false;
        // The deadline keeps the capitals of the text, because every piece of evidence must be a
        // literal substring of the input.
        QTest::newRow("capitals, city in the genitive, days")
            << u"НУЖНА СВАРКА 12 ОПОР ИЗ ОЦИНКОВАННОЙ СТАЛИ ИЗ КАРА-БАЛТЫ, ЗА 2 РАБОЧИХ ДНЯ"_s
            << QVariant(u"welding"_s) << QVariant(u"оцинкованная сталь"_s) << none() << QVariant(12)
            << QVariant(u"Кара-Балта"_s) << QVariant(u"ЗА 2 РАБОЧИХ ДНЯ"_s) << QStringList{} << QStringList{}
            << QStringList{} << false << true;
    }

    void readsJobDescriptions()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, service);
        QFETCH(QVariant, material);
        QFETCH(QVariant, thickness);
        QFETCH(QVariant, quantity);
        QFETCH(QVariant, city);
        QFETCH(QVariant, deadline);
        QFETCH(QStringList, dimensions);
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, questions);
        QFETCH(bool, offer);
        QFETCH(bool, ready);

        const QJsonObject answer = m_extractor.extract(text).toJson();
        const QJsonObject values = answer.value(u"values"_s).toObject();
        // QJsonObject::keys returns its keys sorted, so the expected list is alphabetical, and all
        // six keys must be present even when their values are null.
        QCOMPARE(values.keys(), (QStringList{u"city"_s, u"deadline"_s, u"material"_s, u"quantity"_s, u"service"_s,
                                            u"thickness_mm"_s}));
        const QJsonObject evidence = answer.value(u"evidence"_s).toObject();
        const QList<std::pair<QString, QVariant>> expected = {
            {u"service"_s, service}, {u"material"_s, material}, {u"thickness_mm"_s, thickness},
            {u"quantity"_s, quantity}, {u"city"_s, city},       {u"deadline"_s, deadline}};
        for (const auto &[key, value] : expected) {
            const QJsonValue found = values.value(key);
            if (value.isNull()) {
                QVERIFY2(found.isNull(), qPrintable(key + u": "_s + found.toVariant().toString()));
                continue;
            }
            QCOMPARE(found.toVariant(), value);
            // A quantity must be a JSON number with no fraction, for example 5.0 and never 5.5.
            if (key == "quantity"_L1)
                QVERIFY(found.isDouble() && found.toDouble() == double(found.toInteger()));
            // Every value is read from words that are in the text.
            const QString quoted = evidence.value(key).toString();
            // This substring check is why the quoted words must keep the exact case and spelling
            // of the input.
            QVERIFY2(!quoted.isEmpty() && text.contains(quoted), qPrintable(key + u": "_s + quoted));
        }

        QStringList dimensionQuotes;
        for (const QJsonValue &item : answer.value(u"dimensions"_s).toArray())
            dimensionQuotes.append(item.toObject().value(u"quote"_s).toString());
        // Dimension and range quotes are compared as ordered lists, so their order in the text
        // matters as well.
        QCOMPARE(dimensionQuotes, dimensions);
        QStringList rangeQuotes;
        for (const QJsonValue &item : answer.value(u"ranges"_s).toArray())
            rangeQuotes.append(item.toObject().value(u"quote"_s).toString());
        QCOMPARE(rangeQuotes, ranges);

        QStringList asked;
        for (const QJsonValue &item : answer.value(u"questions"_s).toArray()) {
            QVERIFY(item.toObject().value(u"question"_s).isString());
            asked.append(item.toObject().value(u"question"_s).toString());
        }
        // Checking the count first keeps asked.at(i) in range in the loop below.
        QCOMPARE(asked.size(), questions.size());
        for (qsizetype i = 0; i < questions.size(); ++i) {
            // Each expected entry is split on spaces, and every word must appear in the question
            // at the same position; for example, "штук «от 5 до 10 штук»" requires «от, 5, до, 10
            // and штук» in that question.
            for (const QString &word : questions.at(i).split(u' ')) {
                QVERIFY2(asked.at(i).contains(word), qPrintable(asked.at(i) + u" ≠ "_s + questions.at(i)));
            }
        }
        for (const QString &question : asked)
            QVERIFY2(question.endsWith(u'?') || question.endsWith(u'.'), qPrintable(question));

        QCOMPARE(answer.value(u"intent"_s).toString(), offer ? u"offer"_s : u"order"_s);
        QCOMPARE(answer.value(u"ready_for_matching"_s).toBool(), ready);
        // Ready exactly when nothing is left to ask, offers apart.
        QCOMPARE(ready, !offer && asked.isEmpty());
    }

    // Latin letters are taken for the Cyrillic ones they look like exactly
    // when object names would take them for the same letter.
    void lookAlikeLettersFollowNameKeys()
    {
        // This is the 32-letter capital alphabet without Ё; each letter is compared against the
        // Latin capital through nameKey.
        const QString russian = u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"_s;
        // For each Latin letter, every Cyrillic capital that nameKey treats the same as that Latin
        // capital is collected; the result must be exactly the capital of cyrillicLookAlike's
        // answer.
        for (char16_t latin = u'a'; latin <= u'z'; ++latin) {
            const QString capital = QString(QChar(latin)).toUpper();
            const char16_t mapped = kovra::service::text::cyrillicLookAlike(latin);
            QString alike;
            for (const QChar c : russian) {
                if (nameKey(QString(c)) == nameKey(capital))
                    alike += c;
            }
            // A zero from cyrillicLookAlike means no look-alike, so no Cyrillic capital may match
            // that Latin letter.
            const QString expected = mapped ? QString(QChar(mapped)).toUpper() : QString();
            QVERIFY2(alike == expected, qPrintable(capital + u": "_s + alike + u" / "_s + expected));
        }
    }

    void tokensFoldStemAndSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("folded");
        QTest::addColumn<QStringList>("stems");

        QTest::newRow("word forms share a stem")
            << u"Молоко, МОЛОКА молоком"_s << QStringList{u"молоко"_s, u"молока"_s, u"молоком"_s}
            << QStringList{u"молок"_s, u"молок"_s, u"молок"_s};
        QTest::newRow("ё is е") << u"Лепёшка лепешка"_s << QStringList{u"лепешка"_s, u"лепешка"_s}
                                << QStringList{u"лепешк"_s, u"лепешк"_s};
        // Runs of digits and runs of letters become separate tokens, so "М400" gives "м" and
        // "400", and the Latin x in "100x200" folds to Cyrillic "х".
        QTest::newRow("letters and digits part")
            << u"3мм М400 100x200"_s << QStringList{u"3"_s, u"мм"_s, u"м"_s, u"400"_s, u"100"_s, u"х"_s, u"200"_s}
            << QStringList{u"3"_s, u"мм"_s, u"м"_s, u"400"_s, u"100"_s, u"х"_s, u"200"_s};
        QTest::newRow("Latin look-alikes inside a Cyrillic word")
            << u"MOЛOKO"_s << QStringList{u"молоко"_s} << QStringList{u"молок"_s};
        // A word made only of look-alikes folds to Cyrillic, while a word containing a letter with
        // no look-alike stays Latin, with its stem unchanged.
        QTest::newRow("a Latin word of look-alikes only, and one that is not")
            << u"COK kovra"_s << QStringList{u"сок"_s, u"kovra"_s} << QStringList{u"сок"_s, u"kovra"_s};
        // Emoji and the dash act as separators; "чай" stems to "ча".
        QTest::newRow("emoji and symbols separate") << u"🙂чай🙂—сок"_s << QStringList{u"чай"_s, u"сок"_s}
                                                    << QStringList{u"ча"_s, u"сок"_s};
    }

    void tokensFoldStemAndSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, folded);
        QFETCH(QStringList, stems);
        const kovra::service::text::RussianStemmer stemmer;
        QStringList gotFolded;
        QStringList gotStems;
        for (const kovra::service::text::Token &token : kovra::service::text::tokenize(text, stemmer)) {
            gotFolded.append(token.folded);
            gotStems.append(token.stem);
            // Each token's start and end must mark a non-empty span inside the original text.
            QVERIFY(token.start >= 0 && token.end <= text.size() && token.start < token.end);
        }
        QCOMPARE(gotFolded, folded);
        QCOMPARE(gotStems, stems);
    }

    void gateLimitsEachAccountPerRollingHour()
    {
        qint64 now = 1'000'000;
        // The gate reads time through this lambda, so the test moves the clock by assigning to
        // now.
        ExtractionGate gate([&now] { return now; });
        using Answer = ExtractionGate::Answer;
        // 30 extractions a minute apart.
        for (int i = 0; i < ExtractionGate::kHourlyLimit; ++i) {
            // These starts fall at 1,000,000, 1,060,000 and so on in steps of 60,000 ms, and
            // finish frees the single seat before the next start.
            QCOMPARE(gate.tryStart(u"a"_s), Answer::Admitted);
            gate.finish();
            now += 60'000;
        }
        const qint64 first = 1'000'000;
        // The next start within the window is refused; refusals are checked before any place is
        // used.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::HourlyLimit);
        // Someone else is not held back by it.
        QCOMPARE(gate.tryStart(u"b"_s), Answer::Admitted);
        gate.finish();
        // The window rolls: an hour after the first, one place frees up.
        now = first + ExtractionGate::kWindowMs - 1;
        // One millisecond before the first start is kWindowMs old, it still counts toward the
        // limit.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::HourlyLimit);
        now = first + ExtractionGate::kWindowMs;
        // At exactly kWindowMs after it, the first start drops out of the window and a is
        // admitted.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::Admitted);
        gate.finish();
        // This new start fills the freed place, so a is refused until the second start, at first
        // plus 60,000, also drops out.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::HourlyLimit);
        now += 60'000;
        // Moving 60,000 ms further lets the second start age out, which frees one more place.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::Admitted);
        gate.finish();
    }

    void gateAdmitsOneAtATime()
    {
        qint64 now = 0;
        ExtractionGate gate([&now] { return now; });
        using Answer = ExtractionGate::Answer;
        QCOMPARE(gate.tryStart(u"a"_s), Answer::Admitted);
        {
            // While the seat exists, the gate reports running and refuses both accounts as Busy;
            // once the seat leaves scope, running is false again.
            const ExtractionGate::Seat seat(gate);
            QVERIFY(gate.running());
            QCOMPARE(gate.tryStart(u"b"_s), Answer::Busy);
            QCOMPARE(gate.tryStart(u"a"_s), Answer::Busy);
        }
        QVERIFY(!gate.running());
        // A refusal for being busy costs nothing: b still has all 30.
        for (int i = 0; i < ExtractionGate::kHourlyLimit; ++i) {
            // The two Busy refusals used none of b's places, so b gets all kHourlyLimit starts.
            QCOMPARE(gate.tryStart(u"b"_s), Answer::Admitted);
            gate.finish();
        }
        QCOMPARE(gate.tryStart(u"b"_s), Answer::HourlyLimit);
        // The hourly refusal comes first even while another extraction runs.
        QCOMPARE(gate.tryStart(u"a"_s), Answer::Admitted);
        // b gets HourlyLimit and not Busy even though a is running, so the hourly check is made
        // before the busy check.
        QCOMPARE(gate.tryStart(u"b"_s), Answer::HourlyLimit);
        gate.finish();
    }
};

QTEST_GUILESS_MAIN(OrderExtractionTest)
#include "tst_order_extraction.moc"
