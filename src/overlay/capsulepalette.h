/*
 * Offers one fixed set of colours to QML and C++. CapsuleColors is the plain table,
 * standardPalette() hands out its single shared instance, and CapsulePalette is the QML singleton
 * whose colour getters read that instance at each call. There is no setter and no change signal,
 * so a value once read by a view stays right.
 */
#pragma once
// @brief The capsule's one dark palette, the same whatever the system appearance. Views read
// colours by member name: `CapsulePalette.ink`. Also used by other floating panels.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Named only as pointers in create(), so a declaration is enough here.
class QQmlEngine;
class QJSEngine;

namespace vesko::overlay {

// The member order is a contract with the positional initialiser in standardPalette(). A new
// colour goes into the same place in both, and needs a getter and a Q_PROPERTY before QML can see
// it.
struct CapsuleColors {
    // Slightly translucent, at 94 % alpha, while `solid` is opaque.
    QColor surface;
    QColor solid;
    QColor border;
    QColor ink;
    QColor muted;
    // White at 12 % alpha, so the result depends on what lies beneath; the hover colour raises
    // that to 20 %.
    QColor neutral;
    QColor neutralHover;
    QColor green;
    QColor greenHover;
    QColor accent;
    QColor mint;
    QColor positive;
    QColor coralSoft;
    QColor coralInk;
    // Has the same value as `green` but is its own entry, so changing one leaves the other as it
    // was.
    QColor successBadge;
    QColor problemBadge;
    QColor neutralBadge;
    QColor menuHover;
    // Equal to `positive` in value, again as a separate entry.
    QColor primary;
    QColor onPrimary;
    QColor shadow;
};

/// CapsulePalette.standard: built once, never changed.
const CapsuleColors &standardPalette();

// Keeps no colours of its own. The properties are CONSTANT, so QML bindings do not watch them;
// colours that could change at run time would need a NOTIFY signal as well.
class CapsulePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor solid READ solid CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor neutral READ neutral CONSTANT)
    Q_PROPERTY(QColor neutralHover READ neutralHover CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor greenHover READ greenHover CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor mint READ mint CONSTANT)
    Q_PROPERTY(QColor positive READ positive CONSTANT)
    Q_PROPERTY(QColor coralSoft READ coralSoft CONSTANT)
    Q_PROPERTY(QColor coralInk READ coralInk CONSTANT)
    Q_PROPERTY(QColor successBadge READ successBadge CONSTANT)
    Q_PROPERTY(QColor problemBadge READ problemBadge CONSTANT)
    Q_PROPERTY(QColor neutralBadge READ neutralBadge CONSTANT)
    Q_PROPERTY(QColor menuHover READ menuHover CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)
    /// System font 12.5 pt, semibold.
    Q_PROPERTY(QFont labelFont READ labelFont CONSTANT)

public:
    explicit CapsulePalette(QObject *parent = nullptr);
    static CapsulePalette *create(QQmlEngine *, QJSEngine *);

    QColor surface() const { return standardPalette().surface; }
    QColor solid() const { return standardPalette().solid; }
    QColor border() const { return standardPalette().border; }
    QColor ink() const { return standardPalette().ink; }
    QColor muted() const { return standardPalette().muted; }
    QColor neutral() const { return standardPalette().neutral; }
    QColor neutralHover() const { return standardPalette().neutralHover; }
    QColor green() const { return standardPalette().green; }
    QColor greenHover() const { return standardPalette().greenHover; }
    QColor accent() const { return standardPalette().accent; }
    QColor mint() const { return standardPalette().mint; }
    QColor positive() const { return standardPalette().positive; }
    QColor coralSoft() const { return standardPalette().coralSoft; }
    QColor coralInk() const { return standardPalette().coralInk; }
    QColor successBadge() const { return standardPalette().successBadge; }
    QColor problemBadge() const { return standardPalette().problemBadge; }
    QColor neutralBadge() const { return standardPalette().neutralBadge; }
    QColor menuHover() const { return standardPalette().menuHover; }
    QColor primary() const { return standardPalette().primary; }
    QColor onPrimary() const { return standardPalette().onPrimary; }
    QColor shadow() const { return standardPalette().shadow; }
    // Static, so C++ code can ask for the font without an instance.
    static QFont labelFont();
};

} // namespace vesko::overlay
