/*
 * Turns what people type into the stored form of an account name. Phone numbers are stripped of
 * separators and must be +996 followed by nine digits; e-mail addresses are lower-cased and
 * checked for shape.
 */
#include "auth/account_names.h"

#include "text_rules.h"

#include <QRegularExpression>

namespace kovra::service {

namespace {

QString withoutPhoneSeparators(const QString &typed)
{
    QString digits = typed.trimmed();
    // For example, "+996 (555) 12-34-56" becomes "+996555123456".
    digits.remove(QRegularExpression(QStringLiteral("[\\s()\\-]")));
    return digits;
}

} // namespace

QString channelText(Channel channel)
{
    // Any value other than Email maps to "phone".
    return channel == Channel::Email ? QStringLiteral("email") : QStringLiteral("phone");
}

std::optional<Channel> channelFromText(const QString &text)
{
    if (text == QLatin1String("email"))
        return Channel::Email;
    if (text == QLatin1String("phone"))
        return Channel::Phone;
    return std::nullopt;
}

std::optional<QString> normalizedAccount(const QString &typed, Channel channel)
{
    if (hasHiddenCharacters(typed))
        return std::nullopt;
    if (channel == Channel::Phone) {
        static const QRegularExpression phone(QStringLiteral("^\\+996[0-9]{9}$"));
        const QString number = withoutPhoneSeparators(typed);
        if (!phone.match(number).hasMatch())
            return std::nullopt;
        return number;
    }
    // Requires a single @ with no spaces, and a domain with at least one dot and no empty label;
    // the address may be at most 254 characters.
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    const QString address = typed.trimmed().toLower();
    if (address.size() > 254 || !email.match(address).hasMatch())
        return std::nullopt;
    return address;
}

QString signInKey(const QString &typed)
{
    // Text that is not a valid phone number is only trimmed and lower-cased, without the e-mail
    // check.
    if (const auto phone = normalizedAccount(typed, Channel::Phone))
        return *phone;
    return typed.trimmed().toLower();
}

} // namespace kovra::service
