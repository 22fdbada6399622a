#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace kovra {

// What the service read from a free-text job description: the six
// parameters (each may be null: not found in the text), the dimensions and
// ranges it quoted, the questions to answer before a performer can be looked
// for, whether the text offers a service instead of ordering one, and whether
// the parameters suffice for matching.
struct OrderExtraction
{
    // The parameter keys, in the order they are shown.
    static const QStringList &keys();

    QVariantMap values; // every key of keys(); a null value was not found
    QStringList questions;
    QStringList dimensions;
    QStringList ranges;
    QString intent;
    bool readyForMatching = false;

    bool isOffer() const { return intent == QLatin1String("offer"); }

    // Strict: an answer that lacks a parameter key or carries a wrongly typed
    // element is refused whole (ResponseShapeError), never shown in part.
    static OrderExtraction decode(const QVariantMap &answer);
};

}
