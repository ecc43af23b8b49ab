/*
 * Tracks by id which keys are known, grabbed and bound, and drives one portal session towards
 * having every known key bound. `grab` starts the work through `advance`, the portal's signals
 * carry it on, and `onBound` calls `advance` again for keys that are still unbound. A press comes
 * back as a shortcut id, is turned into the key's id and goes on to `GlobalHotKey::pressed`. The
 * first failure ends this: the grabbed and bound sets are emptied and later grabs are refused.
 */
#include "portalhotkeygrabs.h"

#include "logging.h"

#include <dictation/hotkey/hotkeykeys.h>
#include <dictation/hotkey/portalhotkeytap.h>

#include <QList>

VESKO_LOGGING_CATEGORY(lcHotKeyPortal, "ConversationHotKeys")

namespace vesko {

namespace {

const QString kShortcutPrefix = QStringLiteral("conversation-");

} // namespace

PortalHotKeyGrabs::PortalHotKeyGrabs(QDBusConnection bus, hotkey::PortalHotkeyTap::Binding binding, QObject *parent)
    : QObject(parent)
    , m_portal(std::move(bus), QStringLiteral("vesko_conversation"))
    , m_bindingKind(binding)
{
    connect(&m_portal, &hotkey::PortalShortcutSession::created, this, &PortalHotKeyGrabs::bindShortcuts);
    connect(&m_portal, &hotkey::PortalShortcutSession::bound, this, &PortalHotKeyGrabs::onBound);
    connect(&m_portal, &hotkey::PortalShortcutSession::failed, this, &PortalHotKeyGrabs::fail);
    connect(&m_portal, &hotkey::PortalShortcutSession::activated, this, &PortalHotKeyGrabs::onActivated);
    connect(&m_portal, &hotkey::PortalShortcutSession::closedByPortal, this, &PortalHotKeyGrabs::onSessionClosed);
}

PortalHotKeyGrabs::~PortalHotKeyGrabs() = default;

QString PortalHotKeyGrabs::shortcutID(std::uint32_t id) { return kShortcutPrefix + QString::number(id); }

// The number is parsed and the id rebuilt from it: "conversation-07" gives 7, which makes
// "conversation-7", so the text is no key.
std::optional<std::uint32_t> PortalHotKeyGrabs::keyOf(const QString &shortcut)
{
    if (!shortcut.startsWith(kShortcutPrefix))
        return std::nullopt;
    bool ok = false;
    const std::uint32_t id = shortcut.mid(kShortcutPrefix.size()).toUInt(&ok);
    // Only the exact form this process binds: no sign, no leading zeros, no spaces.
    if (!ok || shortcutID(id) != shortcut)
        return std::nullopt;
    return id;
}

void PortalHotKeyGrabs::declare(std::uint16_t keyCode, std::uint32_t id, const QString &description)
{
    if (hotkey::portalTrigger(keyCode, hotkey::kCtrl | hotkey::kAlt).isEmpty())
        return;
    // Another key code drops the bound mark, so presses of this id are ignored until a binding is
    // confirmed again; a new description alone keeps the mark. Nothing is sent to the portal here,
    // that takes a `grab`.
    if (const auto known = m_shortcuts.find(id); known == m_shortcuts.end() || known->second.keyCode != keyCode)
        m_bound.erase(id);
    m_shortcuts[id] = Shortcut{keyCode, description};
}

bool PortalHotKeyGrabs::grab(std::uint16_t keyCode, std::uint32_t id)
{
    if (m_failed || !m_portal.bus().isConnected())
        return false;
    if (hotkey::portalTrigger(keyCode, hotkey::kCtrl | hotkey::kAlt).isEmpty())
        return false;
    const auto known = m_shortcuts.find(id);
    if (known == m_shortcuts.end() || known->second.keyCode != keyCode) {
        // Another key under a known id is a new shortcut: it is bound afresh.
        m_shortcuts[id] = Shortcut{keyCode, known == m_shortcuts.end() ? QString() : known->second.description};
        m_bound.erase(id);
    }
    // True means accepted, not bound: the portal answers later, and presses of a key that is not
    // bound yet are dropped in `onActivated`.
    m_grabbed.insert(id);
    advance();
    return true;
}

void PortalHotKeyGrabs::ungrab(std::uint32_t id) { m_grabbed.erase(id); }

bool PortalHotKeyGrabs::isBound() const
{
    if (m_portal.step() != hotkey::PortalShortcutSession::Step::ready)
        return false;
    for (const auto &entry : m_shortcuts)
        if (!m_bound.count(entry.first))
            return false;
    return true;
}

// Acts only when the session is idle or ready; in between, a request is under way and `onBound`
// calls this again. Without `withSession` an idle session is created empty and its `created`
// signal leads to `bindShortcuts`.
void PortalHotKeyGrabs::advance()
{
    using Step = hotkey::PortalShortcutSession::Step;
    if (m_grabbed.empty() || m_failed)
        return;
    const bool withSession = m_bindingKind == hotkey::PortalHotkeyTap::Binding::withSession;
    if (m_portal.step() == Step::idle)
        withSession ? createWithShortcuts() : m_portal.create();
    else if (m_portal.step() == Step::ready && !isBound())
        withSession ? createWithShortcuts() : bindShortcuts();
}

void PortalHotKeyGrabs::createWithShortcuts()
{
    const QList<hotkey::PortalShortcut> shortcuts = shortcutsToBind();
    // "CTRL+ALT+r" and "CTRL+ALT+m" name the session "vesko_conversation_CTRL_ALT_r_CTRL_ALT_m":
    // Plasma keeps a session's keys under its name, so other keys are another name.
    QString token = QStringLiteral("vesko_conversation");
    for (const auto &shortcut : shortcuts)
        token += u'_' + shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
    // `isLetterOrNumber` is also true for letters outside ASCII, so the code point is checked too.
    for (QChar &c : token)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    m_portal.create(shortcuts, token);
}

void PortalHotKeyGrabs::bindShortcuts() { m_portal.bind(shortcutsToBind()); }

QList<hotkey::PortalShortcut> PortalHotKeyGrabs::shortcutsToBind()
{
    QList<hotkey::PortalShortcut> shortcuts;
    m_binding.clear();
    // The map runs in id order, so the list, and the session name built from it, is the same
    // whatever order the keys were declared in.
    for (const auto &[id, shortcut] : m_shortcuts) {
        const QString trigger = hotkey::portalTrigger(shortcut.keyCode, hotkey::kCtrl | hotkey::kAlt);
        if (trigger.isEmpty())
            continue;
        const QString description = shortcut.description.isEmpty() ? QStringLiteral("Запись разговора") : shortcut.description;
        shortcuts.append({shortcutID(id),
                          {{QStringLiteral("description"), description}, {QStringLiteral("preferred_trigger"), trigger}}});
        m_binding.insert(id);
    }
    return shortcuts;
}

void PortalHotKeyGrabs::onBound()
{
    // Only ids named in the last request become bound. One first grabbed after it was sent is not
    // in `m_binding`, so the `advance` below sends another request with all known keys.
    m_bound.insert(m_binding.begin(), m_binding.end());
    m_binding.clear();
    qCInfo(lcHotKeyPortal) << "Conversation shortcuts bound through the portal";
    // A key grabbed while the portal was answering.
    advance();
}

void PortalHotKeyGrabs::onActivated(const QString &shortcutID)
{
    const auto id = keyOf(shortcutID);
    if (id && m_grabbed.count(*id) && m_bound.count(*id)) {
        qCInfo(lcHotKeyPortal).noquote() << "Conversation shortcut pressed through the portal:" << shortcutID;
        GlobalHotKey::pressed(*id);
    }
}

void PortalHotKeyGrabs::onSessionClosed()
{
    // Set before `fail`, which returns early after an earlier failure. An ordinary failure leaves
    // this flag alone, so `isAvailable` stays true then although grabs are refused.
    m_closedByPortal = true;
    fail(QStringLiteral("the portal closed the session"));
    qCWarning(lcHotKeyPortal).noquote() << GlobalHotKey::unavailableNotice();
}

void PortalHotKeyGrabs::fail(const QString &why)
{
    if (m_failed)
        return;
    qCWarning(lcHotKeyPortal).noquote() << "The conversation shortcuts portal failed:" << why;
    // `m_failed` is never reset, so `grab` and `advance` stop at it for the life of this object.
    m_failed = true;
    m_portal.close();
    m_grabbed.clear();
    m_bound.clear();
    m_binding.clear();
}

} // namespace vesko

#include "moc_portalhotkeygrabs.cpp"
