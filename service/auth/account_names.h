#pragma once

#include <QString>

#include <optional>

namespace kovra::service {

// How an account is reached: its name is an e-mail address or a Kyrgyz phone
// number in the form +996XXXXXXXXX.
enum class Channel { Email, Phone };

QString channelText(Channel channel);
std::optional<Channel> channelFromText(const QString &text);

// The stored form of an account name on a channel, or nothing when the text
// is not one (or holds control, bidi or invisible characters): e-mail
// addresses in lower case, phone numbers without the spaces, hyphens and
// brackets people type.
std::optional<QString> normalizedAccount(const QString &typed, Channel channel);

// The stored form of whatever was typed into the sign-in field, which takes
// either kind of name.
QString signInKey(const QString &typed);

} // namespace kovra::service
