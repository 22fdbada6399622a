/*
 * Builds the three stored forms of an object name: the simplified display text, an NFKC
 * case-folded form, and a look-alike key. nameKey chains three ICU steps, each run through
 * icuText: NFKC case folding, then upper-casing, then the spoof checker's confusable skeleton.
 * objectName applies hasHiddenCharacters and visibleLength before computing any form, so only
 * accepted names reach ICU. A failing ICU call throws std::runtime_error; it never returns an
 * empty result.
 */
#include "objects/object_names.h"

#include "text_rules.h"

#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace kovra::service {

namespace {

const UChar *units(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// Runs an ICU function that writes into a buffer, growing the buffer once
// when ICU says it was too small.
template<typename Call>
QString icuText(Call call)
{
    QString out(64, Qt::Uninitialized);
    for (int round = 0; round < 2; ++round) {
        UErrorCode status = U_ZERO_ERROR;
        // On overflow ICU still returns the length it needs, so the second round sizes the buffer
        // exactly. Output of up to 64 units is done in the first round.
        const int32_t length = call(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(length);
            continue;
        }
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
        // Cuts the buffer down to the units actually written.
        out.resize(length);
        return out;
    }
    // Reached only if the exactly sized second round overflows again.
    throw std::runtime_error("ICU: buffer");
}

USpoofChecker *spoofChecker()
{
    // Used from the application thread only.
    static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *made = uspoof_open(&status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU spoof checker: ") + u_errorName(status));
        return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)>(made, &uspoof_close);
    }();
    return checker.get();
}

} // namespace

QString foldedText(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString nameKey(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfkcCaseFold = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU normaliser: ") + u_errorName(status));
    const QString folded = icuText([&](UChar *out, int32_t capacity, UErrorCode *error) {
        return unorm2_normalize(nfkcCaseFold, units(text), int32_t(text.size()), out, capacity, error);
    });
    // Upper-casing comes after folding because folding leaves small letters, and the skeleton step
    // needs capitals to match Cyrillic and Latin look-alikes.
    const QString capitals = icuText([&](UChar *out, int32_t capacity, UErrorCode *error) {
        return u_strToUpper(out, capacity, units(folded), int32_t(folded.size()), "", error);
    });
    return icuText([&](UChar *out, int32_t capacity, UErrorCode *error) {
        return uspoof_getSkeleton(spoofChecker(), 0, units(capitals), int32_t(capitals.size()), out, capacity,
                                  error);
    });
}

std::optional<ObjectName> objectName(const QString &typed)
{
    const QString display = typed.simplified();
    // Rejects the name before any length counting or ICU work.
    if (hasHiddenCharacters(display))
        return std::nullopt;
    const qsizetype length = visibleLength(display);
    if (length < kObjectNameMin || length > kObjectNameMax)
        return std::nullopt;
    return ObjectName{display, foldedText(display), nameKey(display)};
}

} // namespace kovra::service
