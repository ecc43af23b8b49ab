#pragma once
// @brief The application's colours, title font and motion setting: the QML singleton `Theme` of
// the module Vesko.Controls, and `ThemeColours` for C++ painters.
//
// QML:
//   import Vesko.Controls
//   Rectangle { color: Theme.cardBackground; border.color: Theme.cardBorder }
//   Text { color: Theme.primaryInk; font: Theme.titleFont }
//   NumberAnimation { duration: Theme.reduceMotion ? 0 : 200 }
//
// The scheme: "VeskoMac.appearance" = "dark" or "light" forces it; any other value follows the
// desktop's colour scheme (the XDG settings portal's "color-scheme", followed live); without a
// portal the scheme is light. Reduce motion is the portal's "enable-animations" set to false.
//
// Views name these colours only. Other parts of the design call some of them otherwise:
//   window background, Palette.windowBackground, MainWindow.backgroundColor -> workspaceBackground
//   content background, Palette.canvas, MainWindow.sheetBackgroundColor    -> cardBackground
//   panel colour, Palette.surface, Palette.panel                        -> popoverBackground
//   hover fill, Palette.neutral, Palette.controlFill, appSurface, tileColor -> controlFill
//   hairline, Palette.border, Palette.track                            -> cardBorder
//   green ink, Palette.greenInk, MainWindow.noticeTintColor               -> accentInk
//   brand green, Palette.green, appGreen, MainWindow.accentColor          -> accentGreen
//   selection fill, Palette.greenTint, Palette.greenWash               -> accentSoft
//   coral ink, MainWindow.dangerInkColor                                     -> destructiveInk
//   coral wash, MainWindow.dangerWashColor                                   -> destructiveFill
//   bubble surface, Palette.card, Palette.cardSurface, a "cardFill" meaning the white card -> raisedFill
//   warm orange, Palette.terracotta, appCoral, macAccentColor             -> warmOrange
//   notice bar background                                                    -> deepGreen
//   rounded title font, sheetTitleFont, Palette.workspaceTitleFont        -> titleFont

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vesko {
class TypedSettings;
}

namespace vesko::controls {

class DesktopSettingsPortal;

/// The palette of one scheme.
struct ThemeColours {
    QColor accentGreen, accentInk, accentSoft;
    QColor workspaceBackground, cardBackground, popoverBackground;
    QColor controlFill, cardBorder, raisedFill, cardFill;
    QColor destructiveInk, destructiveFill;
    QColor deepGreen, mutedInk, warmOrange;
    /// The system's primary and secondary label colours; the opaque primary colour of washes.
    QColor primaryInk, secondaryInk, primaryFill;
    /// The seek bar's track and the tray's update dot.
    QColor seekTrack, updateDot;

    static const ThemeColours &forScheme(bool dark);
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// "dark", "light", or anything else to follow the desktop.
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor accentGreen READ accentGreen CONSTANT)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor workspaceBackground READ workspaceBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor popoverBackground READ popoverBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY schemeChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY schemeChanged)
    Q_PROPERTY(QColor raisedFill READ raisedFill NOTIFY schemeChanged)
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY schemeChanged)
    Q_PROPERTY(QColor destructiveInk READ destructiveInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor destructiveFill READ destructiveFill CONSTANT)
    Q_PROPERTY(QColor deepGreen READ deepGreen CONSTANT)
    Q_PROPERTY(QColor mutedInk READ mutedInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor warmOrange READ warmOrange CONSTANT)
    Q_PROPERTY(QColor primaryInk READ primaryInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryInk READ secondaryInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor primaryFill READ primaryFill NOTIFY schemeChanged)
    Q_PROPERTY(QColor seekTrack READ seekTrack NOTIFY schemeChanged)
    Q_PROPERTY(QColor updateDot READ updateDot CONSTANT)
    /// 24 px, semibold, in a rounded family where fontconfig has one.
    Q_PROPERTY(QFont titleFont READ titleFont CONSTANT)
    /// The rounded family, or the default family when there is none.
    Q_PROPERTY(QString roundedFamily READ roundedFamily CONSTANT)
    /// The usual animation's length in ms: 200, or 0 under reduce motion.
    Q_PROPERTY(int motionDuration READ motionDuration NOTIFY reduceMotionChanged)

public:
    /// The one instance; QML gets the same object.
    static Theme &instance();
    static Theme *create(QQmlEngine *, QJSEngine *);

    QString appearance() const { return m_appearance; }
    void setAppearance(const QString &appearance);
    bool dark() const;
    bool reduceMotion() const { return m_reduceMotion.value_or(false); }

    /// What the desktop says; the portal feeds these, tests set them.
    void setDesktopDark(std::optional<bool> dark);
    void setDesktopReduceMotion(std::optional<bool> reduce);
    std::optional<bool> desktopDark() const { return m_desktopDark; }

    /// Follows "VeskoMac.appearance" in `defaults` from now on.
    void attach(TypedSettings &defaults);
    /// Starts following the desktop's colour scheme and animation setting over D-Bus.
    void followDesktop();

    const ThemeColours &colours() const { return ThemeColours::forScheme(dark()); }
    QColor accentGreen() const { return colours().accentGreen; }
    QColor accentInk() const { return colours().accentInk; }
    QColor accentSoft() const { return colours().accentSoft; }
    QColor workspaceBackground() const { return colours().workspaceBackground; }
    QColor cardBackground() const { return colours().cardBackground; }
    QColor popoverBackground() const { return colours().popoverBackground; }
    QColor controlFill() const { return colours().controlFill; }
    QColor cardBorder() const { return colours().cardBorder; }
    QColor raisedFill() const { return colours().raisedFill; }
    QColor cardFill() const { return colours().cardFill; }
    QColor destructiveInk() const { return colours().destructiveInk; }
    QColor destructiveFill() const { return colours().destructiveFill; }
    QColor deepGreen() const { return colours().deepGreen; }
    QColor mutedInk() const { return colours().mutedInk; }
    QColor warmOrange() const { return colours().warmOrange; }
    QColor primaryInk() const { return colours().primaryInk; }
    QColor secondaryInk() const { return colours().secondaryInk; }
    QColor primaryFill() const { return colours().primaryFill; }
    QColor seekTrack() const { return colours().seekTrack; }
    QColor updateDot() const { return colours().updateDot; }
    QFont titleFont() const;
    QString roundedFamily() const;
    int motionDuration() const { return reduceMotion() ? 0 : 200; }

    /// A rounded family among those fontconfig lists, in order of preference; empty when none.
    static QString pickRoundedFamily(const QStringList &families);

Q_SIGNALS:
    void appearanceChanged();
    void schemeChanged();
    void reduceMotionChanged();

private:
    explicit Theme(QObject *parent = nullptr);
    void update(const std::function<void()> &change);

    QString m_appearance;
    std::optional<bool> m_desktopDark;
    std::optional<bool> m_reduceMotion;
    QPointer<TypedSettings> m_defaults;
    QMetaObject::Connection m_defaultsConnection;
    std::unique_ptr<DesktopSettingsPortal> m_portal;
};

} // namespace vesko::controls
