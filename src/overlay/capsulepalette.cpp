/*
 * Holds the fixed colour table and the label font, each built on first use and shared from then
 * on.
 */
#include "capsulepalette.h"

#include <QGuiApplication>

namespace vesko::overlay {

namespace {
// Alpha runs from 0 to 1; left out, the colour is opaque.
QColor rgb(int r, int g, int b, double a = 1)
{
    QColor color(r, g, b);
    color.setAlphaF(float(a));
    return color;
}
} // namespace

const CapsuleColors &standardPalette()
{
    // Filled by position, so the order must match the members of CapsuleColors. They are all
    // QColor: two swapped lines still compile and just swap the colours.
    static const CapsuleColors palette{
        rgb(38, 42, 38, 0.94), // surface
        rgb(46, 51, 46), // solid
        rgb(255, 255, 255, 0.12), // border
        rgb(241, 240, 234), // ink
        rgb(179, 185, 175), // muted
        rgb(255, 255, 255, 0.12), // neutral
        rgb(255, 255, 255, 0.2), // neutralHover
        rgb(78, 158, 107), // green
        rgb(91, 170, 119), // greenHover
        rgb(134, 198, 154), // accent
        rgb(40, 57, 43), // mint
        rgb(169, 212, 180), // positive
        rgb(74, 47, 37), // coralSoft
        rgb(230, 161, 137), // coralInk
        rgb(78, 158, 107), // successBadge
        rgb(201, 111, 79), // problemBadge
        rgb(126, 133, 124), // neutralBadge
        rgb(255, 255, 255, 0.08), // menuHover
        rgb(169, 212, 180), // primary
        rgb(20, 38, 26), // onPrimary
        rgb(0, 0, 0, 0.35), // shadow
    };
    return palette;
}

CapsulePalette::CapsulePalette(QObject *parent)
    : QObject(parent)
{
}

CapsulePalette *CapsulePalette::create(QQmlEngine *, QJSEngine *)
{
    // Has no parent and ignores both engines. Several instances would show the same values, since
    // the colours live in standardPalette().
    return new CapsulePalette;
}

QFont CapsulePalette::labelFont()
{
    // The application font is read at the first call only; a later change to it does not show
    // here.
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        // That is 9.375 pt, and 9.375 * 96 / 72 = 12.5 px.
        f.setPointSizeF(12.5 * 0.75); // 12.5 px at the 96 dpi logical resolution
        f.setWeight(QFont::DemiBold);
        return f;
    }();
    return font;
}

} // namespace vesko::overlay

#include "moc_capsulepalette.cpp"
