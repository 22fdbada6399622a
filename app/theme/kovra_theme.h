#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The one look of the client: a dark industrial theme. Controls and screens
// read every colour, size and font from here and never restyle by hand.
class KovraTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

#define KOVRA_COLOR(name, argb) \
    Q_PROPERTY(QColor name READ name CONSTANT) \
public: \
    static QColor name() { return QColor::fromRgba(argb); } \
private:

    KOVRA_COLOR(background, 0xFF080B0D)
    KOVRA_COLOR(surface, 0xFF171B1D)
    KOVRA_COLOR(raised, 0xFF202426)
    KOVRA_COLOR(inputFill, 0xFF101416)
    KOVRA_COLOR(text, 0xFFEDEBE5)
    KOVRA_COLOR(muted, 0xFFADB1AF)
    KOVRA_COLOR(hint, 0xFF8D9692)
    KOVRA_COLOR(accent, 0xFFCCA35B)
    KOVRA_COLOR(onAccent, 0xFF16130E)
    KOVRA_COLOR(outline, 0xFF454039)
    KOVRA_COLOR(divider, 0xFF34383A)
    KOVRA_COLOR(error, 0xFFF0A49C)
    KOVRA_COLOR(selected, 0xFF4A3820)
    KOVRA_COLOR(chipSelected, 0xFF3E3221)
    KOVRA_COLOR(chipDisabled, 0xFF282C2D)
    KOVRA_COLOR(primaryContainer, 0xFF3C3020)
    KOVRA_COLOR(iconPressed, 0xFF4A3B25)
    KOVRA_COLOR(success, 0xFF9FD49A)
    // Buttons: vertical gradients, text and outline per style and state.
    KOVRA_COLOR(primaryTop, 0xFFDDB873)
    KOVRA_COLOR(primaryBottom, 0xFFB88B41)
    KOVRA_COLOR(primaryText, 0xFF17130D)
    KOVRA_COLOR(primaryOutline, 0xFFE0BC7C)
    KOVRA_COLOR(secondaryTop, 0xFF25292A)
    KOVRA_COLOR(secondaryBottom, 0xFF171B1D)
    KOVRA_COLOR(disabledTop, 0xFF292D2E)
    KOVRA_COLOR(disabledBottom, 0xFF25292A)
    KOVRA_COLOR(disabledText, 0xFF919591)
    KOVRA_COLOR(disabledOutline, 0xFF34383A)
    // The panel's diagonal gradient.
    KOVRA_COLOR(panelStart, 0xFF202426)
    KOVRA_COLOR(panelMiddle, 0xFF171B1D)
    KOVRA_COLOR(panelEnd, 0xFF121618)
#undef KOVRA_COLOR

    Q_PROPERTY(QString bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QString condensedFont READ condensedFont CONSTANT)
    Q_PROPERTY(int controlHeight READ controlHeight CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)

public:
    explicit KovraTheme(QObject *parent = nullptr) : QObject(parent) {}

    static QString bodyFont() { return QStringLiteral("KovraBody"); }
    static QString condensedFont() { return QStringLiteral("KovraCondensed"); }
    static int controlHeight() { return 44; }
    static int themeAnimationMs() { return 200; }

    // Loads the bundled fonts under their theme names and makes the body face
    // the application's default. Safe to call more than once.
    static void install();
};

}
