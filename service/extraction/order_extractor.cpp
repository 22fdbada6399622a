/*
 * Reads a free-text Russian job request into structured fields using dictionaries, the stemmer and
 * regular expressions. The constructor builds one Lexicon of stem sets and terms. Each extract()
 * call makes a Reading over the tokenized text, which runs fixed steps in order: service,
 * material, city and intent from the dictionaries; then ranges, dimensions, deadline, thickness
 * and quantity from numbers; then the questions. The number steps share a per-token used flag, so
 * a token taken by one step is not read again by a later one. A range read as a quantity,
 * thickness or deadline switches off the step that would pick a single value. toJson turns the
 * result into values, quoted evidence, questions and lists.
 */
#include "extraction/order_extractor.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using kovra::service::text::Token;

namespace kovra::service {

namespace {

// One entry of a dictionary: a token belongs to it when its stem is one of
// `stems` or its folded form begins with one of `prefixes`. Among several
// entries found, the lowest `rank` wins, then the earliest in the text.
struct Term
{
    QString value;
    int rank = 1;
    QSet<QString> stems;
    QStringList prefixes;

    // Non-word tokens never match. A stem must be equal, while a prefix is tested against the
    // folded form, so "лазерн" catches forms the word list leaves out.
    bool matches(const Token &token) const
    {
        if (!token.isWord())
            return false;
        if (stems.contains(token.stem))
            return true;
        return std::any_of(prefixes.cbegin(), prefixes.cend(),
                           [&](const QString &prefix) { return token.folded.startsWith(prefix); });
    }
};

// A city: the stems of its name's parts ("Джалал-Абад": two parts).
struct City
{
    QString value;
    QList<QStringList> spellings;
};

const QString kLaser = u"laser_cutting"_s;
const QString kTurning = u"turning"_s;
const QString kWelding = u"welding"_s;
// Work done on sheets: their thickness is asked for.
const QStringList kSheetWork = {kLaser, u"Плазменная резка"_s, u"Гидроабразивная резка"_s, u"Резка"_s,
                                u"Гибка металла"_s};

// Upper bound for a thickness in millimetres; setThickness refuses anything above it and anything
// not above zero.
constexpr double kMaxThicknessMm = 1000;
// Largest accepted quantity; numberAt lets text::numberValue read up to ten times this, and
// setQuantity then refuses anything above it.
constexpr qint64 kMaxQuantity = 1'000'000'000;

// Digits with an optional decimal part after a comma or a full stop: "3", "1,5", "2.75".
const QString kNumber = uR"(\d+(?:[.,]\d+)?)"_s;
// The lookahead keeps a unit glued to further letters from counting, so "м" is not taken from
// "мест".
const QString kLengthUnit = uR"((?:мм|см|м|mm|cm)(?!\p{L}))"_s;

// Every pattern ignores case and uses Unicode classes, so \p{L}, \d and case folding work on
// Cyrillic text.
QRegularExpression pattern(const QString &source)
{
    return QRegularExpression(source, QRegularExpression::CaseInsensitiveOption
                                          | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

// Built once per extractor and only read afterwards. Sets made by stemsOf are compared with
// token.stem, and sets made by foldedOf with token.folded.
struct OrderExtractor::Lexicon
{
    QList<Term> services;
    QSet<QString> workNouns; // "резка", "работы": words that belong to the kind of work
    QList<Term> materials;
    // These three are kept apart as well as in `materials`, so that findMaterial can tell the
    // steel family and merge "нержавеющая сталь" into one value.
    Term stainless;
    Term galvanised;
    Term steel;
    Term sheet; // "лист": the number after it is a thickness
    QList<City> cities;

    QSet<QString> weekdays;
    QSet<QString> months;
    QSet<QString> dayOfMonth;   // "числа"
    QSet<QString> timeUnits;    // stems of день, неделя, месяц, ...
    QSet<QString> timeAdjectives; // рабочих, календарных
    QSet<QString> periodEnds;   // конца, концу
    QSet<QString> nearWords;    // этой, следующей, ближайшей
    QSet<QString> deadlineWords; // завтра, срочно, ...
    QSet<QString> weekend;      // выходным
    Term thicknessWord;
    Term quantityWord; // "количество", "тираж"
    QSet<QString> pieceWords;   // шт, штук
    QSet<QString> notCounted;   // units and words after a number that is not a quantity
    // Spelled-out counts for quantities and for amounts such as "за две недели"; other spelled
    // numbers are not read.
    QHash<QString, qint64> numberWords;
    QSet<QString> prepositions;
    QSet<QString> offerWords;
    // Any of these anywhere in the text cancels the offer reading.
    QSet<QString> orderWords;
    QSet<QString> standards; // ГОСТ 380-2005 is no range
};

namespace {

// Stems of the given word forms, as the stemmer makes them.
QSet<QString> stemsOf(const text::RussianStemmer &stemmer, std::initializer_list<const char16_t *> words)
{
    // Every token the stemmer makes from each form goes in, so the set holds just what tokenize
    // produces from the same form when a text is read.
    QSet<QString> stems;
    for (const char16_t *word : words) {
        for (const Token &token : text::tokenize(QString::fromUtf16(word), stemmer))
            stems.insert(token.stem);
    }
    return stems;
}

QSet<QString> foldedOf(std::initializer_list<const char16_t *> words)
{
    // Taken as written, without the stemmer; these sets are compared with token.folded, and all
    // entries are written in lower case.
    QSet<QString> set;
    for (const char16_t *word : words)
        set.insert(QString::fromUtf16(word));
    return set;
}

Term term(const text::RussianStemmer &stemmer, const QString &value, int rank,
          std::initializer_list<const char16_t *> words, std::initializer_list<const char16_t *> prefixes = {})
{
    // Word forms are stemmed and prefixes kept literal; `value` is what the result reports.
    Term made{value, rank, stemsOf(stemmer, words), {}};
    for (const char16_t *prefix : prefixes)
        made.prefixes.append(QString::fromUtf16(prefix));
    return made;
}

City city(const text::RussianStemmer &stemmer, const char16_t *name, std::initializer_list<const char16_t *> others = {})
{
    // Each spelling becomes the list of its tokens' stems, which findCity matches on consecutive
    // tokens. The first spelling is the city's own name; any others are other names reported as
    // that city.
    City made{QString::fromUtf16(name), {}};
    auto addSpelling = [&](const char16_t *spelling) {
        QStringList parts;
        for (const Token &token : text::tokenize(QString::fromUtf16(spelling), stemmer))
            parts.append(token.stem);
        made.spellings.append(parts);
    };
    addSpelling(name);
    for (const char16_t *other : others)
        addSpelling(other);
    return made;
}

} // namespace

OrderExtractor::OrderExtractor()
{
    const text::RussianStemmer &s = m_stemmer;
    // The lexicon is filled through a local pointer and moved into m_lexicon only at the end.
    auto lexicon = std::make_unique<Lexicon>();
    Lexicon &l = *lexicon;

    // Ranks decide among several services in one text. "лазерная резка" finds both the laser term
    // (rank 1) and "Резка" (rank 3), and the laser one wins, so plain cutting is reported only
    // when nothing more specific appears.
    l.services = {
        term(s, kLaser, 1, {u"лазер", u"лазерная", u"лазерный", u"лазерной", u"лазерную", u"лазером"}, {u"лазерн"}),
        term(s, u"Плазменная резка"_s, 1, {u"плазма", u"плазменная", u"плазмой"}, {u"плазм"}),
        term(s, u"Гидроабразивная резка"_s, 1, {u"гидроабразивная"}, {u"гидроабразив"}),
        term(s, kTurning, 1, {u"токарные", u"токарная", u"токарь", u"токаря", u"токарка", u"точение", u"выточить",
                              u"проточить", u"обточить", u"выточка"},
             {u"токар"}),
        term(s, u"Фрезерные работы"_s, 1, {u"фрезеровка", u"фрезерные", u"фрезеровщик"}, {u"фрезер"}),
        term(s, kWelding, 1, {u"сварка", u"сварки", u"сварку", u"сварочные", u"сварщик", u"сварить", u"заварить",
                              u"приварить", u"сваривание", u"сварной"},
             {u"свар", u"завар", u"привар"}),
        term(s, u"Гибка металла"_s, 2, {u"гибка", u"гибку", u"гибки", u"гибочные", u"согнуть", u"загнуть"}),
        term(s, u"Покраска"_s, 2, {u"покраска", u"покраску", u"покрасить", u"окраска", u"окрасить"},
             {u"порошков"}),
        term(s, u"Литьё"_s, 2, {u"литье", u"литья", u"отливка", u"отливки", u"отлить", u"литейные"}),
        term(s, u"Ковка"_s, 2, {u"ковка", u"ковку", u"кованые", u"кованый", u"выковать"}),
        term(s, u"Шлифовка"_s, 2, {u"шлифовка", u"шлифовку", u"шлифовать", u"отшлифовать"}, {u"шлифов"}),
        term(s, u"Сверление"_s, 2, {u"сверление", u"сверлить", u"просверлить", u"сверловка"}),
        term(s, u"Гравировка"_s, 2, {u"гравировка", u"гравировку", u"гравировать"}, {u"гравир"}),
        term(s, u"Столярные работы"_s, 2, {u"столярные", u"столярка", u"столяр"}),
        term(s, u"Пошив"_s, 2, {u"пошив", u"пошить", u"сшить", u"отшить"}),
        term(s, u"Резка"_s, 3, {u"резка", u"резку", u"резки", u"порезка", u"нарезка", u"раскрой", u"раскроя",
                               u"порезать", u"нарезать", u"разрезать", u"резать", u"вырезать"}),
    };
    // Words that name the work itself. findService may widen its evidence by one of them, but they
    // never choose a service.
    l.workNouns = stemsOf(s, {u"резка", u"резку", u"резки", u"раскрой", u"работы", u"работ", u"работа", u"работу",
                              u"обработка", u"обработку", u"печать", u"услуги"});

    l.stainless = term(s, u"нержавеющая сталь"_s, 1, {u"нержавейка", u"нержавейки", u"нержавейку"}, {u"нержав", u"aisi"});
    l.galvanised = term(s, u"оцинкованная сталь"_s, 1, {u"оцинковка", u"оцинковки"}, {u"оцинк"});
    l.steel = term(s, u"сталь"_s, 1, {u"сталь", u"стали", u"стальной", u"стальные", u"стальных"});
    // All named materials share rank 1, so among them the earliest token in the text wins, and for
    // one token matching two terms the one listed first wins.
    l.materials = {
        l.stainless,
        l.galvanised,
        l.steel,
        term(s, u"алюминий"_s, 1, {u"алюминий", u"дюраль"}, {u"алюмин", u"дюрал"}),
        term(s, u"медь"_s, 1, {u"медь", u"меди", u"медный", u"медные", u"медных"}),
        term(s, u"латунь"_s, 1, {}, {u"латун"}),
        term(s, u"бронза"_s, 1, {}, {u"бронз"}),
        term(s, u"титан"_s, 1, {u"титан", u"титана", u"титановый", u"титановые", u"титановых"}),
        term(s, u"чугун"_s, 1, {}, {u"чугун"}),
        term(s, u"капролон"_s, 1, {}, {u"капролон"}),
        term(s, u"фторопласт"_s, 1, {}, {u"фторопласт"}),
        term(s, u"полипропилен"_s, 1, {}, {u"полипропилен"}),
        term(s, u"полиэтилен"_s, 1, {}, {u"полиэтилен"}),
        term(s, u"поликарбонат"_s, 1, {}, {u"поликарбонат"}),
        term(s, u"ПВХ"_s, 1, {u"пвх"}),
        term(s, u"акрил"_s, 1, {}, {u"акрил", u"оргстекл"}),
        term(s, u"пластик"_s, 1, {}, {u"пластик", u"пластмасс"}),
        term(s, u"стекло"_s, 1, {u"стекло", u"стекла", u"стеклянный", u"стеклянные"}),
        term(s, u"фанера"_s, 1, {}, {u"фанер"}),
        term(s, u"МДФ"_s, 1, {u"мдф"}),
        term(s, u"ДСП"_s, 1, {u"дсп", u"лдсп"}),
        term(s, u"дерево"_s, 1, {u"дерево", u"дерева", u"деревянный", u"деревянные", u"древесина"}, {u"древесин"}),
        term(s, u"резина"_s, 1, {u"резина", u"резины", u"резиновый", u"резиновые"}),
        term(s, u"кожа"_s, 1, {u"кожа", u"кожи", u"кожу", u"кожаный", u"кожаные"}),
        term(s, u"ткань"_s, 1, {u"ткань", u"ткани", u"тканевый"}),
        term(s, u"бетон"_s, 1, {}, {u"бетон"}),
        term(s, u"камень"_s, 1, {u"камень", u"камня", u"гранит", u"гранита", u"мрамор", u"мрамора"}),
        // Says little: any named metal above wins over it.
        term(s, u"металл"_s, 2, {u"металл", u"металла", u"металлический", u"металлические", u"металлических",
                                 u"железо", u"железа", u"железный"}),
    };
    l.sheet = term(s, u"лист"_s, 1, {u"лист", u"листа", u"листы", u"листов", u"листовой", u"листовая", u"листового"});

    // At each token the cities are tried in this order, and the first spelling that matches ends
    // the search.
    l.cities = {
        city(s, u"Бишкек"), city(s, u"Ош"), city(s, u"Джалал-Абад", {u"Жалал-Абад"}),
        city(s, u"Каракол", {u"Пржевальск"}), city(s, u"Токмок", {u"Токмак"}), city(s, u"Нарын"),
        city(s, u"Талас"), city(s, u"Баткен"), city(s, u"Кант"), city(s, u"Кара-Балта"), city(s, u"Узген"),
        city(s, u"Кара-Суу"), city(s, u"Балыкчы"), city(s, u"Чолпон-Ата"), city(s, u"Кызыл-Кия"),
        city(s, u"Майлуу-Суу"), city(s, u"Таш-Кумыр"), city(s, u"Сулюкта"), city(s, u"Ноокат"),
        city(s, u"Кочкор-Ата"), city(s, u"Токтогул"), city(s, u"Исфана"), city(s, u"Кемин"),
    };

    l.weekdays = stemsOf(s, {u"понедельник", u"понедельника", u"понедельнику", u"вторник", u"вторника",
                             u"вторнику", u"среда", u"среду", u"среды", u"среде", u"четверг", u"четверга",
                             u"четвергу", u"пятница", u"пятницу", u"пятницы", u"пятнице", u"суббота", u"субботу",
                             u"субботы", u"субботе", u"воскресенье", u"воскресенья", u"воскресенью"});
    l.months = stemsOf(s, {u"января", u"февраля", u"марта", u"апреля", u"мая", u"июня", u"июля", u"августа",
                           u"сентября", u"октября", u"ноября", u"декабря", u"январь", u"февраль", u"март",
                           u"апрель", u"май", u"июнь", u"июль", u"август", u"сентябрь", u"октябрь", u"ноябрь",
                           u"декабрь"});
    l.dayOfMonth = stemsOf(s, {u"числа", u"числу", u"число"});
    l.timeUnits = stemsOf(s, {u"день", u"дня", u"дней", u"дни", u"сутки", u"суток", u"час", u"часа", u"часов",
                              u"неделя", u"недели", u"неделю", u"недель", u"неделе", u"месяц", u"месяца",
                              u"месяцев", u"месяце", u"год", u"года", u"лет"});
    l.timeAdjectives = stemsOf(s, {u"рабочих", u"рабочий", u"рабочие", u"календарных", u"календарный"});
    l.periodEnds = stemsOf(s, {u"конца", u"концу", u"конец"});
    l.nearWords = stemsOf(s, {u"эту", u"этой", u"этого", u"этом", u"следующей", u"следующую", u"следующего",
                              u"следующем", u"ближайшей", u"ближайшую", u"ближайшего", u"ближайшем"});
    // Compared as folded words, not as stems.
    l.deadlineWords = foldedOf({u"завтра", u"послезавтра", u"сегодня", u"срочно", u"срочный", u"срочная",
                                u"срочное", u"срочные", u"срочную", u"срочного", u"немедленно", u"безотлагательно",
                                u"asap"});
    l.weekend = stemsOf(s, {u"выходные", u"выходным", u"выходных"});
    l.thicknessWord = term(s, u"толщина"_s, 1, {u"толщина", u"толщиной", u"толщины", u"толстый", u"толстая",
                                               u"толстые", u"толщ"},
                           {u"толщ"});
    l.quantityWord = term(s, u"количество"_s, 1, {u"количество", u"количестве", u"тираж", u"тиражом", u"партия",
                                                 u"партией"},
                          {u"количеств"});
    // A word right after a number that makes it a count ("20 шт").
    l.pieceWords = foldedOf({u"шт", u"штук", u"штуки", u"штука", u"штучек", u"ед", u"единиц", u"единицы", u"pcs"});
    // Words after a number that show it measures something other than a count of pieces.
    l.notCounted = foldedOf({u"мм", u"см", u"м", u"км", u"кг", u"г", u"гр", u"т", u"тн", u"тонн", u"тонны",
                             u"тонна", u"л", u"мл", u"сом", u"сома", u"сомов", u"руб", u"рублей", u"рубля",
                             u"тыс", u"тысяч", u"тысячи", u"млн", u"процент", u"процентов", u"процента",
                             u"градус", u"градусов", u"градуса", u"раз", u"раза", u"этаж", u"этаже", u"этажа",
                             u"мин", u"минут", u"сек", u"кв", u"вт", u"квт", u"х", u"мпа", u"bar", u"бар",
                             u"метр", u"метра", u"метров", u"миллиметр", u"миллиметров", u"миллиметра",
                             u"сантиметров", u"сантиметра", u"лет", u"года", u"год"});
    l.numberWords = {{u"один"_s, 1},  {u"одна"_s, 1},   {u"одну"_s, 1},     {u"одно"_s, 1},      {u"два"_s, 2},
                     {u"две"_s, 2},   {u"пару"_s, 2},   {u"пара"_s, 2},     {u"три"_s, 3},       {u"четыре"_s, 4},
                     {u"пять"_s, 5},  {u"шесть"_s, 6},  {u"семь"_s, 7},     {u"восемь"_s, 8},    {u"девять"_s, 9},
                     {u"десять"_s, 10}, {u"десяток"_s, 10}, {u"дюжину"_s, 12}, {u"дюжина"_s, 12},
                     {u"двадцать"_s, 20}, {u"тридцать"_s, 30}, {u"сорок"_s, 40}, {u"пятьдесят"_s, 50},
                     {u"сто"_s, 100}, {u"сотню"_s, 100}, {u"сотня"_s, 100}};
    l.prepositions = foldedOf({u"в", u"во", u"на", u"с", u"со", u"из", u"для", u"по", u"к", u"ко", u"от", u"до",
                               u"за", u"у", u"о", u"об", u"и", u"или", u"а", u"но", u"через", u"при", u"под"});
    l.offerWords = foldedOf({u"выполняю", u"выполняем", u"предлагаю", u"предлагаем", u"делаю", u"делаем",
                             u"изготавливаю", u"изготавливаем", u"изготовлю", u"изготовим", u"сделаю", u"сделаем",
                             u"оказываю", u"оказываем", u"принимаю", u"принимаем", u"берусь", u"беремся",
                             u"производим", u"режу", u"режем", u"варю", u"варим", u"точу", u"точим", u"фрезерую",
                             u"фрезеруем", u"свариваю", u"свариваем", u"занимаюсь", u"занимаемся", u"работаем",
                             u"обращайтесь"});
    l.orderWords = foldedOf({u"нужно", u"нужна", u"нужен", u"нужны", u"надо", u"требуется", u"требуются",
                             u"необходимо", u"необходима", u"необходим", u"необходимы", u"ищу", u"ищем", u"закажу",
                             u"закажем", u"заказать", u"хочу", u"хотим", u"сделайте", u"изготовьте", u"помогите"});
    // "сто" is also in numberWords; as a standard it matters only right before a number.
    l.standards = foldedOf({u"гост", u"ту", u"сто", u"din", u"iso", u"снип"});

    m_lexicon = std::move(lexicon);
}

OrderExtractor::~OrderExtractor() = default;

namespace {

// A number found by numberAt: its value, whether it had a fractional part, and the first and last
// token it spans (for "1,5" the last is the fraction's token).
struct Number
{
    double value = 0;
    bool whole = true;
    int first = 0;
    int last = 0;
};

enum class RangeKind { Quantity, Thickness, Deadline, Other };

// One reading of one text.
class Reading
{
public:
    // The text is held by reference and must outlive the Reading; m_used starts as one false flag
    // per token.
    Reading(const QString &text, const OrderExtractor::Lexicon &lexicon, const text::RussianStemmer &stemmer)
        : m_text(text), m_l(lexicon), m_tokens(text::tokenize(text, stemmer)), m_used(m_tokens.size(), false)
    {
    }

    // Steps run in a fixed order that later steps rely on. Ranges come before dimensions,
    // deadline, thickness and quantity, so their numbers are already used and their open flags
    // set. The deadline marks its span before thickness and quantity look for numbers, and ask()
    // runs last on the filled result.
    OrderExtraction run()
    {
        findService();
        findMaterial();
        findCity();
        findIntent();
        findRanges();
        findDimensions();
        findDeadline();
        findThickness();
        findQuantity();
        ask();
        return m_result;
    }

private:
    int count() const { return int(m_tokens.size()); }
    const Token &at(int i) const { return m_tokens.at(i); }

    // Offsets are into the original text; simplified() collapses the white space inside the quote.
    QString quote(qsizetype from, qsizetype to) const { return m_text.mid(from, to - from).simplified(); }
    QString quoteTokens(int first, int last) const { return quote(at(first).start, at(last).end); }

    // The text between two tokens holds only white space.
    bool spaced(int left, int right) const
    {
        // Also true for touching tokens with nothing between them, such as a number and a unit
        // written together.
        return m_text.mid(at(left).end, at(right).start - at(left).end).trimmed().isEmpty();
    }

    void use(int first, int last)
    {
        // Stops at the last token, so callers may pass an end one past it.
        for (int i = first; i <= last && i < count(); ++i)
            m_used[i] = true;
    }

    void useSpan(qsizetype from, qsizetype to)
    {
        for (int i = 0; i < count(); ++i) {
            // Marks every token that overlaps [from, to), even in part.
            if (at(i).start < to && at(i).end > from)
                m_used[i] = true;
        }
    }

    bool spanFree(qsizetype from, qsizetype to) const
    {
        for (int i = 0; i < count(); ++i) {
            if (at(i).start < to && at(i).end > from && m_used.at(i))
                return false;
        }
        return true;
    }

    int firstTokenFrom(qsizetype position) const
    {
        for (int i = 0; i < count(); ++i) {
            // Returns the first token ending after `position`, which is the token holding it when
            // the position falls inside one, or count() when none does.
            if (at(i).end > position)
                return i;
        }
        return count();
    }

    // The index checks let callers probe i - 1 or i + 2 near either end of the text.
    bool is(int i, const QSet<QString> &stems) const { return i >= 0 && i < count() && stems.contains(at(i).stem); }
    bool isFolded(int i, const QSet<QString> &words) const
    {
        return i >= 0 && i < count() && words.contains(at(i).folded);
    }
    bool isTerm(int i, const Term &term) const { return i >= 0 && i < count() && term.matches(at(i)); }

    // A number written with digits at token i, with a decimal part after a
    // comma or a full stop ("1,5"); a number glued to the letters before it
    // is part of a grade or a mark ("М10", "Ст3") and is no number here.
    std::optional<Number> numberAt(int i) const
    {
        // A token already used by an earlier step is never read as a number again.
        if (i < 0 || i >= count() || !at(i).isNumber() || m_used.at(i))
            return std::nullopt;
        if (i > 0 && at(i - 1).isWord() && at(i - 1).end == at(i).start)
            return std::nullopt;
        // A negative result from text::numberValue means there is no usable number.
        const qint64 whole = text::numberValue(at(i).folded, kMaxQuantity * 10);
        if (whole < 0)
            return std::nullopt;
        Number number{double(whole), true, i, i};
        // The fraction must start exactly one character after the whole part, and that character
        // must be a comma or a full stop: "1,5" reads as 1.5, while "1, 5" stays 1.
        if (i + 1 < count() && at(i + 1).isNumber() && at(i + 1).start == at(i).end + 1 && !m_used.at(i + 1)) {
            const QChar separator = m_text.at(at(i).end);
            // At most six fraction digits are read, and the divisor follows their count: "0,05" is
            // 0 + 5 / 100, and "0,1234567" reads as 0.123456.
            const QString fraction = at(i + 1).folded.left(6);
            if ((separator == u',' || separator == u'.') && !fraction.isEmpty()) {
                number.value += double(text::numberValue(fraction, 1'000'000)) / std::pow(10.0, fraction.size());
                number.whole = false;
                number.last = i + 1;
            }
        }
        return number;
    }

    // Millimetres in a length unit after token i: 1 for "мм", 10 for "см",
    // 1000 for "м"; 0 when no such unit follows.
    double lengthUnitAfter(int i) const
    {
        // The unit must be the very next token with only white space between, so "3мм" and "3 мм"
        // both give 1.
        if (i + 1 >= count() || !at(i + 1).isWord() || !spaced(i, i + 1))
            return 0;
        const QString &unit = at(i + 1).folded;
        if (unit == u"мм"_s || unit.startsWith(u"миллиметр"_s))
            return 1;
        if (unit == u"см"_s || unit.startsWith(u"сантиметр"_s))
            return 10;
        // Only these forms of "метр" count; other forms such as "метрах" give 0.
        if (unit == u"м"_s || unit == u"метр"_s || unit == u"метра"_s || unit == u"метров"_s)
            return 1000;
        return 0;
    }

    // ---- dictionaries ----

    void findService()
    {
        const Term *best = nullptr;
        int bestAt = -1;
        // Every token is tried against every service and the lowest rank is kept. The comparison
        // is strict, so on equal ranks the earliest token wins.
        for (int i = 0; i < count(); ++i) {
            for (const Term &service : m_l.services) {
                if (!service.matches(at(i)))
                    continue;
                if (!best || service.rank < best->rank) {
                    best = &service;
                    bestAt = i;
                }
            }
        }
        // "3D печать": "3D" comes apart into "3" and "d".
        for (int i = 0; i + 2 < count() && (!best || best->rank > 2); ++i) {
            // "3D печать" comes as "3", "d", "печать"; the letter must touch the 3, and the third
            // word may be any form starting "печат" or "принтер".
            if (at(i).folded == u"3"_s && (at(i + 1).folded == u"д"_s || at(i + 1).folded == u"d"_s)
                && at(i + 1).start == at(i).end
                && (at(i + 2).folded.startsWith(u"печат"_s) || at(i + 2).folded.startsWith(u"принтер"_s))) {
                m_result.service = u"3D-печать"_s;
                m_result.evidence.insert(u"service"_s, quoteTokens(i, i + 2));
                // "3" and "d" are marked used so the 3 is not read later as a number; the third
                // word stays free.
                use(i, i + 1);
                return;
            }
        }
        if (!best)
            return;
        int first = bestAt;
        int last = bestAt;
        // The evidence takes one adjacent work noun, the following one first: "лазерная резка"
        // quotes both words.
        if (last + 1 < count() && is(last + 1, m_l.workNouns) && spaced(last, last + 1))
            ++last;
        else if (first > 0 && is(first - 1, m_l.workNouns) && spaced(first - 1, first))
            --first;
        m_result.service = best->value;
        m_result.evidence.insert(u"service"_s, quoteTokens(first, last));
    }

    void findMaterial()
    {
        const Term *best = nullptr;
        int bestAt = -1;
        for (int i = 0; i < count(); ++i) {
            for (const Term &material : m_l.materials) {
                if (material.matches(at(i)) && (!best || material.rank < best->rank)) {
                    best = &material;
                    bestAt = i;
                }
            }
        }
        if (!best)
            return;
        int first = bestAt;
        int last = bestAt;
        QString value = best->value;
        // "сталь нержавеющая", "нержавеющей стали", "оцинкованный лист стали".
        if (best->value == m_l.steel.value || best->value == m_l.stainless.value
            || best->value == m_l.galvanised.value) {
            for (int i = std::max(0, bestAt - 2); i <= std::min(count() - 1, bestAt + 2); ++i) {
                for (const Term *kind : {&m_l.stainless, &m_l.galvanised}) {
                    if (kind->matches(at(i))) {
                        value = kind->value;
                        first = std::min(first, i);
                        last = std::max(last, i);
                    }
                }
                if (m_l.steel.matches(at(i))) {
                    first = std::min(first, i);
                    last = std::max(last, i);
                }
            }
        }
        m_result.material = value;
        m_result.evidence.insert(u"material"_s, quoteTokens(first, last));
    }

    void findCity()
    {
        // The earliest position in the text where any spelling matches wins. A name of several
        // parts must appear as consecutive word tokens with the same stems.
        for (int i = 0; i < count(); ++i) {
            for (const City &place : m_l.cities) {
                for (const QStringList &parts : place.spellings) {
                    if (i + parts.size() > count())
                        continue;
                    bool same = true;
                    for (qsizetype k = 0; k < parts.size() && same; ++k)
                        same = at(i + int(k)).isWord() && at(i + int(k)).stem == parts.at(k);
                    if (same) {
                        m_result.city = place.value;
                        m_result.evidence.insert(u"city"_s, quoteTokens(i, i + int(parts.size()) - 1));
                        return;
                    }
                }
            }
        }
    }

    void findIntent()
    {
        int offerAt = -1;
        bool ordered = false;
        // Only the first offer word is kept as evidence, while an order word anywhere, before or
        // after, cancels the offer reading.
        for (int i = 0; i < count(); ++i) {
            if (offerAt < 0 && isFolded(i, m_l.offerWords))
                offerAt = i;
            ordered = ordered || isFolded(i, m_l.orderWords);
        }
        // "Нужна резка — делаем быстро" still asks for the work.
        m_result.offer = offerAt >= 0 && !ordered;
        if (m_result.offer)
            m_result.evidence.insert(u"intent"_s, quoteTokens(offerAt, offerAt));
    }

    // ---- numbers in the text ----

    RangeKind rangeKind(int firstToken, int tailToken) const
    {
        // Decides what a range measures, first by the word after it, then by the words before it.
        // A piece word after it makes a quantity; a month, a time unit or "числа" makes a
        // deadline.
        if (tailToken >= 0) {
            const Token &tail = at(tailToken);
            if (m_l.pieceWords.contains(tail.folded))
                return RangeKind::Quantity;
            if (m_l.months.contains(tail.stem) || m_l.timeUnits.contains(tail.stem) || m_l.dayOfMonth.contains(tail.stem))
                return RangeKind::Deadline;
        }
        // `tailToken - 1` is the range's last token, so this asks whether the tail word is a
        // length unit.
        const bool length = tailToken >= 0 && lengthUnitAfter(tailToken - 1) > 0;
        // Up to three words before the range are checked, and they win over what follows: "толщина
        // 2-3 мм" is a thickness, "количество 10-20" a quantity.
        for (int i = std::max(0, firstToken - 3); i < firstToken; ++i) {
            if (isTerm(i, m_l.thicknessWord))
                return RangeKind::Thickness;
            if (isTerm(i, m_l.quantityWord))
                return RangeKind::Quantity;
        }
        // A length range with a sheet or material word within two tokens before it is a thickness
        // ("лист 2-4 мм"); other lengths, such as "длина 100-200 мм", stay Other.
        if (length) {
            for (int i = std::max(0, firstToken - 2); i < firstToken; ++i) {
                if (isTerm(i, m_l.sheet) || std::any_of(m_l.materials.cbegin(), m_l.materials.cend(),
                                                        [&](const Term &m) { return m.matches(at(i)); }))
                    return RangeKind::Thickness;
            }
            return RangeKind::Other;
        }
        // Any other countable word after the range makes a quantity: "10-20 деталей".
        if (tailToken >= 0 && at(tailToken).isWord() && !m_l.notCounted.contains(at(tailToken).folded))
            return RangeKind::Quantity;
        return RangeKind::Other;
    }

    void findRanges()
    {
        // "от 10 до 20", allowing one word between the first number and "до" ("от 2 мм до 5"); the
        // lookbehind keeps "от" from being the tail of a longer word.
        static const QRegularExpression fromTo =
            pattern(uR"((?<![\p{L}\d])от\s+(%1)\s*(?:\p{L}+\.?\s+)?до\s+(%1))"_s.arg(kNumber));
        // "10-20" with a hyphen or either dash; the lookarounds keep a match from starting or
        // ending inside a longer number.
        static const QRegularExpression dashed = pattern(uR"((?<![\d.,])(%1)\s*[-–—]\s*(%1)(?![\d]))"_s.arg(kNumber));
        QList<std::pair<qsizetype, qsizetype>> spans;
        // From-to matches run first and mark their tokens used, so a dashed match overlapping one
        // is skipped.
        for (const QRegularExpression *expression : {&fromTo, &dashed}) {
            QRegularExpressionMatchIterator matches = expression->globalMatch(m_text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const qsizetype from = match.capturedStart(0);
                const qsizetype to = match.capturedEnd(0);
                // Phone numbers and standard codes are passed over, and their tokens stay free for
                // later steps.
                if (!spanFree(from, to) || looksLikePhone(from) || afterStandard(from))
                    continue;
                spans.append({from, to});
                useSpan(from, to);
            }
        }
        // Spans from both patterns are sorted so that ranges and their questions follow text
        // order.
        std::sort(spans.begin(), spans.end());
        for (auto [from, to] : spans) {
            const int first = firstTokenFrom(from);
            int last = firstTokenFrom(to) - 1;
            // The word after the range, when it says what is counted or measured.
            int tail = -1;
            // The word after a range is taken into the quote and marked used unless it is a
            // preposition or a city; for "10-20 шт." the quote keeps the full stop too.
            if (last + 1 < count() && at(last + 1).isWord() && spaced(last, last + 1)
                && !m_l.prepositions.contains(at(last + 1).folded) && !isCityAt(last + 1)) {
                tail = last + 1;
                to = at(tail).end;
                if (at(tail).folded == u"шт"_s && m_text.mid(at(tail).end, 1) == u"."_s)
                    ++to;
                m_used[tail] = true;
            }
            const QString quoted = quote(from, to);
            m_result.ranges.append(quoted);
            // Each range adds one question. A Quantity, Thickness or Deadline range also opens
            // that field, which makes the matching find step stop at once and makes ask() leave
            // out its general question.
            switch (rangeKind(first, tail)) {
            case RangeKind::Quantity:
                m_openQuantity = true;
                m_rangeQuestions.append(u"Сколько именно штук нужно? В тексте указано «%1»."_s.arg(quoted));
                break;
            case RangeKind::Thickness:
                m_openThickness = true;
                m_rangeQuestions.append(u"Какая именно толщина нужна? В тексте указано «%1»."_s.arg(quoted));
                break;
            case RangeKind::Deadline:
                m_openDeadline = true;
                m_rangeQuestions.append(u"Какой именно срок нужен? В тексте указано «%1»."_s.arg(quoted));
                break;
            case RangeKind::Other:
                m_rangeQuestions.append(u"Какое именно значение нужно? В тексте указано «%1»."_s.arg(quoted));
                break;
            }
        }
    }

    bool isCityAt(int i) const
    {
        for (const City &place : m_l.cities) {
            for (const QStringList &parts : place.spellings) {
                // Only the first part's stem is compared, so the first word of a name with several
                // parts is enough here.
                if (!parts.isEmpty() && at(i).stem == parts.first())
                    return true;
            }
        }
        return false;
    }

    // "+996 555 000-111": digits before the range, only spaces between.
    bool looksLikePhone(qsizetype from) const
    {
        // At least one space must separate the range from what comes before. For "+996 555
        // 000-111" the range would start at "000"; skipping the space lands on "5", a digit, so it
        // is taken as a phone.
        qsizetype i = from - 1;
        while (i >= 0 && m_text.at(i).isSpace())
            --i;
        return i >= 0 && i < from - 1 && (m_text.at(i).isDigit() || m_text.at(i) == u'+' || m_text.at(i) == u')');
    }

    bool afterStandard(qsizetype from) const
    {
        // The token right before the range's first token must be a standard word, as in "ГОСТ
        // 380-2005".
        const int next = firstTokenFrom(from);
        return next > 0 && isFolded(next - 1, m_l.standards);
    }

    void findDimensions()
    {
        // "100x200 мм", "100 х 200 х 3", "200 на 300"
        static const QRegularExpression crossed = pattern(
            uR"((?<![\d.,])%1(?:\s*[xх×*]\s*|\s+на\s+)%1(?:(?:\s*[xх×*]\s*|\s+на\s+)%1)?(?:\s*%2)?)"_s.arg(
                kNumber, kLengthUnit));
        // A size after its name and an optional ":" or "=", such as "диаметр 20 мм" or "длина:
        // 300".
        static const QRegularExpression named = pattern(
            uR"((?<!\p{L})(?:диаметр\p{L}*|длин\p{L}*|ширин\p{L}*|высот\p{L}*|глубин\p{L}*|радиус\p{L}*)\s*[:=]?\s*%1(?:\s*%2)?)"_s
                .arg(kNumber, kLengthUnit));
        // A size after a diameter sign, with or without a space and a unit.
        static const QRegularExpression diameterSign = pattern(uR"([øØ⌀]\s*%1(?:\s*%2)?)"_s.arg(kNumber, kLengthUnit));
        QList<std::pair<qsizetype, QString>> found;
        for (const QRegularExpression *expression : {&crossed, &named, &diameterSign}) {
            QRegularExpressionMatchIterator matches = expression->globalMatch(m_text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                // A match touching a token taken by a range or an earlier pattern is skipped. Each
                // kept match marks its tokens, so the 3 in "100x200x3 мм" can no longer become a
                // thickness.
                if (!spanFree(match.capturedStart(0), match.capturedEnd(0)))
                    continue;
                useSpan(match.capturedStart(0), match.capturedEnd(0));
                found.append({match.capturedStart(0), match.captured(0).simplified()});
            }
        }
        // Sorted by start offset so the quotes come out in text order.
        std::sort(found.begin(), found.end());
        for (const auto &[position, quoted] : found)
            m_result.dimensions.append(quoted);
    }

    // ---- deadline ----

    struct Candidate
    {
        // -1 means nothing has been found yet.
        qsizetype start = -1;
        qsizetype end = -1;
    };

    void consider(Candidate &best, qsizetype start, qsizetype end) const
    {
        // The earliest start in the text wins, whatever kind of expression it is.
        if (best.start < 0 || start < best.start)
            best = Candidate{start, end};
    }

    void findDeadline()
    {
        // A range already read as a deadline leaves the field empty; its question asks instead.
        if (m_openDeadline)
            return;
        Candidate best;
        // Day and month as digits with dots, an optional two- or four-digit year, and an optional
        // preposition before them.
        static const QRegularExpression date = pattern(
            uR"((?<![\p{L}\d.,])(?:(к|до|по|на)\s+)?(\d{1,2})\.(\d{1,2})(?:\.(\d{4}|\d{2}))?(?![\d.,]\d))"_s);
        QRegularExpressionMatchIterator dates = date.globalMatch(m_text);
        while (dates.hasNext()) {
            const QRegularExpressionMatch match = dates.next();
            const int day = match.captured(2).toInt();
            const int month = match.captured(3).toInt();
            // A bare "d.m" reads the same as a decimal ("1.5 мм"), so it counts only with a
            // preposition before it or a year after it.
            const bool anchored = match.capturedLength(1) > 0 || match.capturedLength(4) > 0;
            if (anchored && day >= 1 && day <= 31 && month >= 1 && month <= 12
                && spanFree(match.capturedStart(0), match.capturedEnd(0)))
                consider(best, match.capturedStart(0), match.capturedEnd(0));
        }

        static const QSet<QString> toward = {u"к"_s, u"ко"_s, u"до"_s, u"в"_s, u"во"_s, u"на"_s, u"по"_s};
        static const QSet<QString> within = {u"за"_s, u"через"_s};
        for (int i = 0; i < count(); ++i) {
            // Tokens already used by ranges or dimensions are never taken into a deadline.
            if (m_used.at(i))
                continue;
            const Token &token = at(i);
            // "срочно", "завтра"
            if (m_l.deadlineWords.contains(token.folded)) {
                consider(best, token.start, token.end);
                continue;
            }
            // "как можно скорее"
            if (token.folded == u"как"_s && i + 2 < count() && at(i + 1).folded == u"можно"_s
                && (at(i + 2).folded.startsWith(u"скорее"_s) || at(i + 2).folded.startsWith(u"быстр"_s)
                    || at(i + 2).folded == u"раньше"_s)) {
                consider(best, token.start, at(i + 2).end);
                continue;
            }
            // "в ближайшее время"
            if ((token.folded == u"в"_s) && i + 2 < count() && at(i + 1).folded.startsWith(u"ближайш"_s)
                && at(i + 2).folded == u"время"_s) {
                consider(best, token.start, at(i + 2).end);
                continue;
            }
            // After "к", "до", "в", "на" or "по" comes a weekday or the weekend, optionally after
            // "эту" or "следующей". A time unit counts only after such a word, so "на этой неделе"
            // is a deadline but "на неделю" is not.
            if (isFolded(i, toward)) {
                int next = i + 1;
                // "к следующей пятнице", "на этой неделе"
                if (is(next, m_l.nearWords))
                    ++next;
                if (is(next, m_l.weekdays) || is(next, m_l.weekend)
                    || (next > i + 1 && is(next, m_l.timeUnits))) {
                    consider(best, token.start, at(next).end);
                    continue;
                }
                // "до конца месяца"
                if (is(i + 1, m_l.periodEnds) && is(i + 2, m_l.timeUnits)) {
                    consider(best, token.start, at(i + 2).end);
                    continue;
                }
            }
            // "до 20 декабря", "20 декабря", "к 15 числу"
            if (std::optional<Number> day = numberAt(i);
                day && day->whole && day->value >= 1 && day->value <= 31
                && (is(day->last + 1, m_l.months) || is(day->last + 1, m_l.dayOfMonth))) {
                // A preposition just before the day joins the quote; at that preposition's own
                // index none of the checks matched, so it was not taken on its own.
                const qsizetype start = (i > 0 && isFolded(i - 1, toward)) ? at(i - 1).start : token.start;
                consider(best, start, at(day->last + 1).end);
                continue;
            }
            // "за 3 дня", "через две недели", "в течение месяца", "за пару рабочих дней"
            int amountAt = -1;
            // "за" and "через" put the amount right after them, "в течение" and "в пределах" two
            // tokens on. The amount is digits or a number word and may be absent: "в течение
            // месяца" goes straight to the unit. For "за пару рабочих дней" the amount is "пару",
            // "рабочих" is skipped and "дней" ends the quote.
            if (isFolded(i, within))
                amountAt = i + 1;
            else if (token.folded == u"в"_s && i + 1 < count()
                     && (at(i + 1).folded == u"течение"_s || at(i + 1).folded == u"пределах"_s))
                amountAt = i + 2;
            if (amountAt > 0 && amountAt < count()) {
                int unitAt = amountAt;
                if (const std::optional<Number> amount = numberAt(amountAt))
                    unitAt = amount->last + 1;
                else if (m_l.numberWords.contains(at(amountAt).folded))
                    unitAt = amountAt + 1;
                if (is(unitAt, m_l.timeAdjectives))
                    ++unitAt;
                if (is(unitAt, m_l.timeUnits)) {
                    consider(best, token.start, at(unitAt).end);
                    continue;
                }
            }
        }
        if (best.start < 0)
            return;
        const QString quoted = quote(best.start, best.end);
        m_result.deadline = quoted;
        m_result.evidence.insert(u"deadline"_s, quoted);
        // The chosen deadline's tokens are marked used, so the 3 in "за 3 дня" is not then read as
        // a quantity.
        useSpan(best.start, best.end);
    }

    // ---- thickness ----

    bool setThickness(const Number &number, double unitMm, qsizetype from, qsizetype to)
    {
        // No unit means millimetres: "толщина 0,5 см" gives 5 mm, while "лист 2 м" gives 2000 mm
        // and is refused.
        const double mm = number.value * (unitMm > 0 ? unitMm : 1);
        // A refusal returns false so that the caller can try another number.
        if (!(mm > 0 && mm <= kMaxThicknessMm))
            return false;
        m_result.thicknessMm = mm;
        m_result.evidence.insert(u"thickness_mm"_s, quote(from, to));
        useSpan(from, to);
        return true;
    }

    bool materialAt(int i) const
    {
        return std::any_of(m_l.materials.cbegin(), m_l.materials.cend(), [&](const Term &m) { return isTerm(i, m); });
    }

    void findThickness()
    {
        if (m_openThickness)
            return;
        // "толщиной 3 мм", "толщина: 1,5"
        for (int i = 0; i < count(); ++i) {
            if (!isTerm(i, m_l.thicknessWord))
                continue;
            // Only the first number within three tokens after the thickness word is tried; if it
            // is refused, the scan goes on to the next thickness word.
            for (int k = i + 1; k <= i + 3 && k < count(); ++k) {
                if (const std::optional<Number> number = numberAt(k)) {
                    const double unit = lengthUnitAfter(number->last);
                    const int end = unit > 0 ? number->last + 1 : number->last;
                    // The evidence runs from the thickness word to the unit, or to the number when
                    // there is no unit.
                    if (setThickness(*number, unit, at(i).start, at(end).end))
                        return;
                    break;
                }
            }
        }
        // "лист 3 мм", "стали 2 мм"
        for (int i = 0; i < count(); ++i) {
            // Second pass: a number with a length unit and a sheet or material word at most two
            // tokens before it.
            const std::optional<Number> number = numberAt(i);
            if (!number || lengthUnitAfter(number->last) <= 0)
                continue;
            for (int k = std::max(0, i - 2); k < i; ++k) {
                if ((isTerm(k, m_l.sheet) || materialAt(k))
                    && setThickness(*number, lengthUnitAfter(number->last), at(i).start, at(number->last + 1).end))
                    return;
            }
        }
        // Sheet work names one size: that is the sheet's thickness.
        if (!m_result.service || !kSheetWork.contains(*m_result.service))
            return;
        // Third pass, for sheet work only: exactly one free number with a length unit is taken as
        // the thickness, and two or more leave it unset. "лазерная резка, 3 мм" gives 3; "500 мм,
        // 3 мм" gives nothing.
        std::optional<Number> only;
        int found = 0;
        for (int i = 0; i < count(); ++i) {
            const std::optional<Number> number = numberAt(i);
            if (number && lengthUnitAfter(number->last) > 0) {
                only = number;
                ++found;
                // Also jumps over the unit token.
                i = number->last + 1;
            }
        }
        if (found == 1)
            setThickness(*only, lengthUnitAfter(only->last), at(only->first).start, at(only->last + 1).end);
    }

    // ---- quantity ----

    bool counted(int nounAt) const
    {
        // A countable word is an unused word that is not a unit, a preposition, a time word, a
        // month, "числа" or a city.
        if (nounAt >= count() || !at(nounAt).isWord() || m_used.at(nounAt))
            return false;
        const Token &noun = at(nounAt);
        return !m_l.notCounted.contains(noun.folded) && !m_l.prepositions.contains(noun.folded)
            && !m_l.timeUnits.contains(noun.stem) && !m_l.months.contains(noun.stem)
            && !m_l.dayOfMonth.contains(noun.stem) && !isCityAt(nounAt);
    }

    // The words after a count: a noun, or an adjective and its noun
    // ("5 алюминиевых втулок").
    int countedEnd(int nounAt) const
    {
        static const QStringList adjectiveEndings = {u"ых"_s, u"их"_s, u"ые"_s, u"ие"_s, u"ый"_s, u"ий"_s, u"ая"_s,
                                                     u"яя"_s, u"ое"_s, u"ее"_s, u"ой"_s, u"ого"_s, u"ую"_s};
        // Judged by the ending only. A word ending like an adjective extends the quote to the next
        // countable word, so "5 алюминиевых втулок" quotes all three words; otherwise the quote
        // stops at the first word.
        const bool adjective = std::any_of(adjectiveEndings.cbegin(), adjectiveEndings.cend(),
                                           [&](const QString &e) { return at(nounAt).folded.endsWith(e); });
        if (adjective && nounAt + 1 < count() && counted(nounAt + 1) && spaced(nounAt, nounAt + 1))
            return nounAt + 1;
        return nounAt;
    }

    bool setQuantity(qint64 value, int first, int last)
    {
        // Zero and anything above kMaxQuantity are refused; an accepted quantity marks its tokens
        // used.
        if (value < 1 || value > kMaxQuantity)
            return false;
        m_result.quantity = value;
        m_result.evidence.insert(u"quantity"_s, quoteTokens(first, last));
        use(first, last);
        return true;
    }

    void findQuantity()
    {
        if (m_openQuantity)
            return;
        // "20 шт", "в количестве 20", "тираж 500"
        for (int i = 0; i < count(); ++i) {
            // First pass: a whole number with a piece word right after it, or with a quantity word
            // up to two tokens before it; fractions never count.
            const std::optional<Number> number = numberAt(i);
            if (!number || !number->whole)
                continue;
            const int next = number->last + 1;
            if (next < count() && isFolded(next, m_l.pieceWords) && spaced(number->last, next)) {
                if (setQuantity(qint64(number->value), i, next))
                    return;
            }
            for (int k = std::max(0, i - 2); k < i; ++k) {
                if (isTerm(k, m_l.quantityWord)) {
                    // With a quantity word the quote runs from that word, through the piece word
                    // when one follows: "тираж 500 шт".
                    const int end = (next < count() && isFolded(next, m_l.pieceWords)) ? next : number->last;
                    if (setQuantity(qint64(number->value), k, end))
                        return;
                }
            }
        }
        // "20 деталей", "5 втулок", "одну деталь"
        for (int i = 0; i < count(); ++i) {
            // Second pass: a whole number in digits, or a number word, followed by a countable
            // word, as in "20 деталей" or "одну деталь".
            qint64 value = 0;
            int last = i;
            if (const std::optional<Number> number = numberAt(i)) {
                if (!number->whole)
                    continue;
                value = qint64(number->value);
                last = number->last;
            } else if (!m_used.at(i) && m_l.numberWords.contains(at(i).folded)) {
                value = m_l.numberWords.value(at(i).folded);
            } else {
                continue;
            }
            // A number after "за", "через", "№" or a standard is no count.
            if (i > 0 && (isFolded(i - 1, {u"за"_s, u"через"_s, u"номер"_s}) || isFolded(i - 1, m_l.standards)))
                continue;
            // "5 мм" stops here because "мм" is not countable.
            if (last + 1 < count() && counted(last + 1) && spaced(last, last + 1)
                && setQuantity(value, i, countedEnd(last + 1)))
                return;
        }
    }

    // ---- what is missing ----

    void ask()
    {
        // An offer gets no questions and is never ready for matching.
        if (m_result.offer) {
            m_result.readyForMatching = false;
            return;
        }
        QStringList &questions = m_result.questions;
        if (!m_result.service)
            questions.append(u"Какую работу нужно выполнить: резку, токарную обработку, сварку или другую?"_s);
        if (!m_result.material)
            questions.append(u"Из какого материала нужно изготовить?"_s);
        // Thickness is asked only for sheet work, and, like quantity, not when a range already
        // asks about it.
        if (m_result.service && kSheetWork.contains(*m_result.service) && !m_result.thicknessMm && !m_openThickness)
            questions.append(u"Какой толщины материал, в миллиметрах?"_s);
        if (!m_result.quantity && !m_openQuantity)
            questions.append(u"Сколько штук нужно изготовить?"_s);
        if (!m_result.city)
            questions.append(u"В каком городе нужно выполнить работу?"_s);
        // Range questions come last; no question is ever asked about the deadline.
        questions += m_rangeQuestions;
        // Ready only with service, material, quantity and city found, a thickness for sheet work,
        // and no ranges in the text.
        m_result.readyForMatching = questions.isEmpty();
    }

    const QString &m_text;
    const OrderExtractor::Lexicon &m_l;
    QList<Token> m_tokens;
    // One flag per token in m_tokens, set once a step has taken that token.
    QList<bool> m_used;
    OrderExtraction m_result;
    QStringList m_rangeQuestions;
    // Set by findRanges; each one makes its find step return at once.
    bool m_openQuantity = false;
    bool m_openThickness = false;
    bool m_openDeadline = false;
};

} // namespace

OrderExtraction OrderExtractor::extract(const QString &text) const
{
    // A fresh Reading holds all the per-text state of each call; the extractor's lexicon is only
    // read.
    return Reading(text, *m_lexicon, m_stemmer).run();
}

QJsonObject OrderExtraction::toJson() const
{
    // Missing values become JSON null, so all six keys of "values" are always present.
    auto text = [](const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); };
    QJsonObject values{{u"service"_s, text(service)},
                       {u"material"_s, text(material)},
                       {u"thickness_mm"_s, thicknessMm ? QJsonValue(*thicknessMm) : QJsonValue()},
                       {u"quantity"_s, quantity ? QJsonValue(*quantity) : QJsonValue()},
                       {u"city"_s, text(city)},
                       {u"deadline"_s, text(deadline)}};
    QJsonObject quoted;
    for (auto it = evidence.cbegin(); it != evidence.cend(); ++it)
        quoted.insert(it.key(), it.value());
    // Each list becomes an array of one-key objects: questions under "question", dimensions and
    // ranges under "quote".
    auto records = [](const QStringList &texts, const QString &key) {
        QJsonArray list;
        for (const QString &item : texts)
            list.append(QJsonObject{{key, item}});
        return list;
    };
    // "intent" is "order" whenever the text is not an offer, including texts with neither kind of
    // word.
    return QJsonObject{{u"values"_s, values},
                       {u"evidence"_s, quoted},
                       {u"questions"_s, records(questions, u"question"_s)},
                       {u"dimensions"_s, records(dimensions, u"quote"_s)},
                       {u"ranges"_s, records(ranges, u"quote"_s)},
                       {u"intent"_s, offer ? u"offer"_s : u"order"_s},
                       {u"ready_for_matching"_s, readyForMatching}};
}

} // namespace kovra::service
