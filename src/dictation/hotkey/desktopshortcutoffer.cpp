/*
 * Offers to register the dictation key as a GNOME keyboard shortcut and keeps the manager informed
 * of the one installed. Reading, adding and removing run as coroutines that report back through a
 * callback; a busy flag lets one run at a time, and a request made meanwhile is dropped.
 * Successful changes end in setInstalled(), which updates the state, the manager and the listeners
 * in that order. The texts are built from the current state on each call, so a view has to ask
 * again after changed().
 */
#include "desktopshortcutoffer.h"

#include "hotkeydisplay.h"
#include "hotkeymanager.h"
#include "waylandhotkeytap.h"

#include <QCoreApplication>
#include <QPointer>

namespace vesko::hotkey {

namespace {

// The shared pointer keeps the shortcut alive across the awaits even if the offer is deleted. The
// offer is checked after the last await, right before `done`, so the callbacks may use it without
// checking again.
QCoro::Task<> readState(QPointer<DesktopShortcutOffer> offer, std::shared_ptr<GnomeShortcut> shortcut,
                        std::function<void(bool, std::optional<QString>)> done)
{
    const bool supported = co_await shortcut->isSupported();
    const auto binding = supported ? co_await shortcut->installedBinding() : std::nullopt;
    if (offer)
        done(supported, binding);
}

QCoro::Task<> write(QPointer<DesktopShortcutOffer> offer, std::shared_ptr<GnomeShortcut> shortcut, std::optional<Hotkey> chord,
                    QString command, std::function<void(bool)> done)
{
    // A chord means install, none means remove.
    const bool ok = chord ? co_await shortcut->install(*chord, command) : co_await shortcut->remove();
    if (offer)
        done(ok);
}

} // namespace

DesktopShortcutOffer::DesktopShortcutOffer(HotkeyManager &manager, std::unique_ptr<GnomeShortcut> shortcut, QString command,
                                           bool gnome, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_shortcut(std::move(shortcut))
    , m_command(std::move(command))
    , m_gnome(gnome)
{
    // offered() and the texts depend on the manager, so its change of availability is passed on as
    // a change of the offer.
    connect(&m_manager, &HotkeyManager::availabilityChanged, this, &DesktopShortcutOffer::changed);
}

DesktopShortcutOffer::~DesktopShortcutOffer() = default;

// The manager's direct children serve as the registry: the first call creates the offer as a
// child, later calls find it, and it is deleted together with its manager.
DesktopShortcutOffer &DesktopShortcutOffer::of(HotkeyManager &manager)
{
    if (auto *offer = manager.findChild<DesktopShortcutOffer *>(QString(), Qt::FindDirectChildrenOnly))
        return *offer;
    auto *created = new DesktopShortcutOffer(manager, std::make_unique<GnomeShortcut>(),
                                             GnomeShortcut::command(QCoreApplication::applicationFilePath()),
                                             GnomeShortcut::isGnomeSession(), &manager);
    created->refresh();
    return *created;
}

bool DesktopShortcutOffer::offered() const
{
    return m_gnome && m_supported && m_manager.limitation() == HotkeyLimitation::x11WindowsOnlyWithoutPortal;
}

// Worked out from the manager's key on each call, so the result can differ between two calls if
// the user picks another key.
Hotkey DesktopShortcutOffer::chord() const { return nearestChord({m_manager.targetKeyCode(), m_manager.targetModifiers()}); }

QString DesktopShortcutOffer::detail() const
{
    // A failure text hides the other descriptions until the next add() or remove() clears it.
    if (!m_failure.isEmpty())
        return m_failure;
    const bool toggles = m_manager.mode() == RecordingMode::toggle;
    if (m_installed)
        return toggles ? QStringLiteral("%1 начинает и останавливает диктовку во всех окнах: нажми, чтобы начать, и ещё "
                                        "раз, чтобы закончить.")
                             .arg(displayOfBinding(*m_installed))
                       : QStringLiteral("%1 ведёт диктовку во всех окнах: удерживай его, пока говоришь, или нажми, "
                                        "чтобы начать, и ещё раз, чтобы закончить. Что клавиши ещё держат, Vesko узнаёт по "
                                        "повтору клавиш; если он выключен в настройках клавиатуры GNOME, сочетание "
                                        "работает только нажатием.")
                             .arg(displayOfBinding(*m_installed));
    const Hotkey key = chord();
    // Both values go through one arg() call, which fills the places in a single pass, so a percent
    // sign in the key's name is not taken for a place.
    return QStringLiteral("Vesko добавит в настройки GNOME сочетание %1 для диктовки во всех окнах: %2 "
                          "Отдельные клавиши-модификаторы там недоступны.")
        .arg(hotkeyDisplayString(key.keyCode, key.modifiers),
             toggles ? QStringLiteral("нажми его, чтобы начать, и ещё раз, чтобы закончить.")
                     : QStringLiteral("удерживай его, пока говоришь, или нажми, чтобы начать, и ещё раз, чтобы закончить."));
}

QString DesktopShortcutOffer::actionTitle() const
{
    return m_installed ? QStringLiteral("Убрать из GNOME") : QStringLiteral("Добавить в GNOME");
}

// Turns a GNOME accelerator into readable keys: "<Control><Alt>space" becomes "Ctrl+Alt+Пробел"
// and "<Super>d" becomes "Super+D".
QString DesktopShortcutOffer::displayOfBinding(const QString &binding)
{
    QStringList parts;
    QString rest = binding;
    const std::pair<const char *, const char *> names[] = {
        {"<Control>", "Ctrl"}, {"<Primary>", "Ctrl"}, {"<Ctrl>", "Ctrl"}, {"<Alt>", "Alt"}, {"<Shift>", "Shift"}, {"<Super>", "Super"}};
    bool found = true;
    // Each round strips one known modifier. An unknown one ends the loop and stays in the text as
    // written, so "<Hyper>d" is shown unchanged.
    while (found && rest.startsWith(QLatin1Char('<'))) {
        found = false;
        for (const auto &[accelerator, name] : names) {
            if (rest.startsWith(QLatin1String(accelerator), Qt::CaseInsensitive)) {
                parts << QString::fromLatin1(name);
                rest = rest.mid(qsizetype(qstrlen(accelerator)));
                found = true;
                break;
            }
        }
    }
    if (rest == QLatin1String("space"))
        rest = QStringLiteral("Пробел");
    else if (rest.size() == 1)
        rest = rest.toUpper();
    parts << rest;
    return parts.join(QLatin1Char('+'));
}

void DesktopShortcutOffer::refresh()
{
    if (!m_gnome || m_busy)
        return;
    // Set before the signal, so a listener that calls refresh() from it returns at once instead of
    // starting a second read.
    m_busy = true;
    Q_EMIT changed();
    QPointer<DesktopShortcutOffer> self(this);
    readState(self, m_shortcut, [self](bool supported, std::optional<QString> binding) {
        self->m_supported = supported;
        // Cleared before setInstalled() emits changed(), so listeners see the finished state.
        self->m_busy = false;
        self->m_read = true;
        self->setInstalled(std::move(binding));
    });
}

void DesktopShortcutOffer::add()
{
    if (m_busy || !m_gnome)
        return;
    m_busy = true;
    m_failure.clear();
    Q_EMIT changed();
    // Taken once, so the chord sent to GNOME and the binding recorded on success agree even if the
    // manager's key changes while the write runs.
    const Hotkey key = chord();
    QPointer<DesktopShortcutOffer> self(this);
    write(self, m_shortcut, key, m_command, [self, binding = GnomeShortcut::binding(key)](bool ok) {
        self->m_busy = false;
        if (!ok) {
            // m_installed is left alone here: a shortcut recorded earlier still counts as
            // installed.
            self->m_failure = QStringLiteral("GNOME не принял сочетание. Добавь его сам в настройках клавиатуры: команда «%1».")
                                  .arg(self->m_command);
            Q_EMIT self->changed();
            return;
        }
        self->setInstalled(binding);
    });
}

void DesktopShortcutOffer::remove()
{
    if (m_busy || !m_gnome)
        return;
    m_busy = true;
    m_failure.clear();
    Q_EMIT changed();
    QPointer<DesktopShortcutOffer> self(this);
    // No chord asks write() to remove. If that fails, the recorded binding stays and the action
    // remains a removal.
    write(self, m_shortcut, std::nullopt, m_command, [self](bool ok) {
        self->m_busy = false;
        if (ok)
            self->setInstalled(std::nullopt);
        else
            Q_EMIT self->changed();
    });
}

// Only this method changes m_installed in these operations, which keeps the manager's copy in
// step. The manager gets the readable form, or nothing once the shortcut is gone.
void DesktopShortcutOffer::setInstalled(std::optional<QString> binding)
{
    m_installed = std::move(binding);
    m_manager.setDesktopShortcut(m_installed ? std::optional<QString>(displayOfBinding(*m_installed)) : std::nullopt);
    Q_EMIT changed();
}

} // namespace vesko::hotkey

#include "moc_desktopshortcutoffer.cpp"
