/*
 * Holds the light and the dark palette and decides which one applies, from the application's
 * setting first and the desktop's second. Settings changes come in through attach() and desktop
 * changes through followDesktop(); both end in update(), which compares the derived values before
 * and after and signals only a real difference. One object serves C++ and QML alike.
 */
#include "theme.h"

#include "desktopsettingsportal.h"

#include <support/typedsettings.h>

#include <QFontDatabase>
#include <QJSEngine>
#include <QQmlEngine>

namespace vesko::controls {

namespace {

const QString kAppearanceKey = QStringLiteral("VeskoMac.appearance");

QColor rgb(int r, int g, int b, double alpha = 1.0)
{
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

ThemeColours makeColours(bool dark)
{
    // The colours set before the branch are the same in both schemes, and their properties are
    // declared CONSTANT. One that moves into the branch needs schemeChanged as its notifier, or
    // QML bindings keep the old colour.
    ThemeColours c;
    c.accentGreen = rgb(61, 138, 90);
    c.accentSoft = rgb(61, 138, 90, 0.12);
    c.destructiveFill = rgb(196, 87, 76, 0.1);
    c.deepGreen = rgb(36, 84, 60);
    c.warmOrange = rgb(216, 149, 117);
    c.updateDot = rgb(224, 123, 87);
    if (dark) {
        c.accentInk = rgb(169, 212, 180);
        c.workspaceBackground = QColor::fromRgbF(0.09f, 0.10f, 0.09f);
        c.cardBackground = rgb(23, 25, 23);
        c.popoverBackground = rgb(36, 40, 36);
        c.controlFill = rgb(45, 50, 45);
        c.cardBorder = rgb(75, 91, 80);
        c.raisedFill = rgb(65, 71, 64);
        c.cardFill = rgb(42, 56, 47);
        c.destructiveInk = rgb(240, 173, 153);
        c.mutedInk = rgb(197, 206, 200);
        c.primaryInk = rgb(255, 255, 255, 0.85);
        c.secondaryInk = rgb(255, 255, 255, 0.55);
        c.primaryFill = rgb(255, 255, 255);
        c.seekTrack = rgb(73, 80, 72);
    } else {
        c.accentInk = rgb(50, 117, 76);
        c.workspaceBackground = rgb(245, 244, 241);
        c.cardBackground = rgb(251, 250, 248);
        c.popoverBackground = rgb(251, 250, 248);
        c.controlFill = rgb(237, 236, 234);
        c.cardBorder = rgb(204, 214, 205);
        c.raisedFill = rgb(255, 255, 255);
        c.cardFill = rgb(227, 235, 228);
        c.destructiveInk = rgb(171, 68, 58);
        c.mutedInk = rgb(89, 104, 93);
        c.primaryInk = rgb(0, 0, 0, 0.85);
        c.secondaryInk = rgb(0, 0, 0, 0.5);
        c.primaryFill = rgb(0, 0, 0);
        c.seekTrack = rgb(223, 222, 219);
    }
    return c;
}

} // namespace

const ThemeColours &ThemeColours::forScheme(bool dark)
{
    // Both palettes are built once and live for the process, so the returned reference stays valid
    // after the scheme changes.
    static const ThemeColours light = makeColours(false);
    static const ThemeColours darkColours = makeColours(true);
    return dark ? darkColours : light;
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
}

Theme &Theme::instance()
{
    static Theme *theme = new Theme; // lives for the process, also after QML engines are gone
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = &instance();
    // Without this the QML engine could delete the shared object on its way down, while C++ code
    // still uses it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

// The comparison is exact: "Dark" or an empty string follows the desktop, and a desktop that has
// said nothing counts as light.
bool Theme::dark() const
{
    if (m_appearance == QLatin1String("dark"))
        return true;
    if (m_appearance == QLatin1String("light"))
        return false;
    return m_desktopDark.value_or(false);
}

// Every change to the inputs of dark() or reduceMotion() has to happen inside `change`, or no
// signal follows. With a dark desktop, going from "" to "dark" leaves dark() true, so
// schemeChanged is not sent. Signals go out after the change, so handlers read the new values.
void Theme::update(const std::function<void()> &change)
{
    const bool wasDark = dark();
    const bool wasReduced = reduceMotion();
    change();
    if (dark() != wasDark)
        Q_EMIT schemeChanged();
    if (reduceMotion() != wasReduced)
        Q_EMIT reduceMotionChanged();
}

void Theme::setAppearance(const QString &appearance)
{
    if (appearance == m_appearance)
        return;
    update([&] { m_appearance = appearance; });
    Q_EMIT appearanceChanged();
}

void Theme::setDesktopDark(std::optional<bool> dark)
{
    update([&] { m_desktopDark = dark; });
}

void Theme::setDesktopReduceMotion(std::optional<bool> reduce)
{
    update([&] { m_reduceMotion = reduce; });
}

void Theme::attach(TypedSettings &defaults)
{
    // A second attach() drops the earlier connection, so the previous settings object no longer
    // affects the appearance.
    if (m_defaultsConnection)
        disconnect(m_defaultsConnection);
    m_defaults = &defaults;
    auto read = [this] {
        // The QPointer turns null when the settings object is destroyed.
        if (!m_defaults)
            return;
        const QVariant v = m_defaults->value(kAppearanceKey);
        // A missing value or one of another type becomes the empty string, which means following
        // the desktop.
        setAppearance(v.typeId() == QMetaType::QString ? v.toString() : QString());
    };
    // `read` is captured by value because the local one is gone when the signal arrives.
    m_defaultsConnection = connect(&defaults, &TypedSettings::changed, this, [read](const QString &key) {
        if (key == kAppearanceKey)
            read();
    });
    // The connection covers later changes only, so the present value is read here.
    read();
}

void Theme::followDesktop()
{
    // The portal is made once; further calls do nothing.
    if (m_portal)
        return;
    m_portal = std::make_unique<DesktopSettingsPortal>();
    connect(m_portal.get(), &DesktopSettingsPortal::colorSchemeChanged, this,
            [this](DesktopSettingsPortal::ColorScheme scheme) {
                // "No preference" reads as light, like a desktop without a portal.
                setDesktopDark(scheme == DesktopSettingsPortal::ColorScheme::preferDark);
            });
    connect(m_portal.get(), &DesktopSettingsPortal::animationsEnabledChanged, this,
            [this](bool enabled) { setDesktopReduceMotion(!enabled); });
    // Started after both connections, so that a signal sent during start() is not missed.
    m_portal->start();
}

QString Theme::pickRoundedFamily(const QStringList &families)
{
    static const QStringList preferred = {
        QStringLiteral("SF Pro Rounded"), QStringLiteral("Nunito"), QStringLiteral("M PLUS Rounded 1c"),
        QStringLiteral("Rounded Mplus 1c"), QStringLiteral("Varela Round"), QStringLiteral("Comfortaa"),
        QStringLiteral("Quicksand"), QStringLiteral("Arial Rounded MT Bold"),
    };
    // The preferred names form the outer loop, so their order decides and not that of `families`:
    // "Quicksand", "nunito" gives "nunito", in the spelling of the list. Only when no preferred
    // name matches does any family containing "Rounded" do.
    for (const QString &name : preferred)
        for (const QString &family : families)
            if (family.compare(name, Qt::CaseInsensitive) == 0)
                return family;
    for (const QString &family : families)
        if (family.contains(QLatin1String("Rounded"), Qt::CaseInsensitive))
            return family;
    return {};
}

QString Theme::roundedFamily() const
{
    // Looked up once per process, so a font installed later is not noticed. The font database
    // needs a running QGuiApplication.
    static const QString family = [] {
        const QString rounded = pickRoundedFamily(QFontDatabase::families());
        return rounded.isEmpty() ? QFont().family() : rounded;
    }();
    return family;
}

QFont Theme::titleFont() const
{
    QFont font(roundedFamily());
    font.setPixelSize(24);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace vesko::controls

#include "moc_theme.cpp"
