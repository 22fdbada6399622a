#pragma once

#include <QString>

namespace kovra::service {

// True when `text` holds a character nobody can see or that changes how the
// text around it shows: control and format characters (bidi controls among
// them), default-ignorable characters (zero-width spaces and joiners, fillers),
// line and paragraph separators, private-use and unassigned code points, and
// surrogates without their pair.
bool hasHiddenCharacters(QStringView text);

// Control and format characters have no place in names or codes; texts that
// span lines (descriptions) may hold line breaks and tabs.
bool cleanText(QStringView text, bool multiLine);

// Number of user-perceived characters (grapheme clusters): "й" typed as и
// and a combining breve counts once, as does a flag.
qsizetype visibleLength(QStringView text);

// The text with every hidden character (see above) and the backslash written
// as "\u{XXXX}", so that what clients typed cannot forge or hide log lines.
QString escapedForLog(QStringView text);

} // namespace kovra::service
