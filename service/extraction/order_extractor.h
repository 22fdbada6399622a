#pragma once

#include "text/russian_words.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kovra::service {

// What one job description says, as the extraction endpoint answers it.
struct OrderExtraction
{
    // "laser_cutting", "turning", "welding", or another kind of work in
    // Russian words ("Фрезерные работы").
    std::optional<QString> service;
    std::optional<QString> material; // nominative: "сталь", "алюминий"
    std::optional<double> thicknessMm;
    std::optional<qint64> quantity; // pieces
    std::optional<QString> city;    // nominative: "Бишкек", "Джалал-Абад"
    std::optional<QString> deadline; // as written: "к пятнице", "за 3 дня"
    // Parameter key (and "intent" for an offer) → the words of the text it
    // was read from.
    QMap<QString, QString> evidence;
    QStringList questions;
    QStringList dimensions; // quotes: "100x200 мм", "диаметр 30 мм"
    QStringList ranges;     // quotes: "от 5 до 10 штук", "3–5 мм"
    bool offer = false;
    bool readyForMatching = false;

    // {"values": {all six keys, null when not found}, "evidence": {...},
    //  "questions": [{"question"}], "dimensions": [{"quote"}],
    //  "ranges": [{"quote"}], "intent": "offer" | "order", "ready_for_matching"}
    QJsonObject toJson() const;
};

// Reads a manufacturing job described in Russian words: the kind of work,
// material, thickness, quantity, city and deadline, the dimensions and
// ranges it quotes, and what must still be asked before a performer can be
// looked for. Rules over words and their stems, so "в Бишкеке", "Бишкек" and
// "из Бишкека" are one city; the same text always gives the same answer.
//
// Ready for matching: an order (not an offer) whose work, material, quantity
// and city are known, whose thickness is known when the work is done on
// sheets (cutting, bending), and that holds no open range. Each missing part
// and each range is one question. The deadline is reported but not required:
// a performer can be looked for before it is agreed.
//
// Holds no state between calls; one instance may serve several threads.
class OrderExtractor
{
public:
    OrderExtractor();
    ~OrderExtractor();

    OrderExtraction extract(const QString &text) const;

    struct Lexicon;

private:
    text::RussianStemmer m_stemmer;
    std::unique_ptr<const Lexicon> m_lexicon;
};

} // namespace kovra::service
