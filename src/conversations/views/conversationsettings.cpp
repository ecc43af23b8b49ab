/*
 * Backs the conversations section of the settings: its getters read the store directly and its
 * setters write to it, so no stored value is cached here. The store's changed signal, whoever
 * wrote, makes m_announcer announce. Summary consent is kept per account through consentKey(),
 * permissions are left to an owned ConversationPermissions, and the pack texts are derived from
 * the engine given to setEngine(), which may be absent.
 */
#include "conversationsettings.h"

#include <conversations/panel/globalhotkey.h>
#include <dictation/hotkey/hotkeydisplay.h>
#include <dictation/hotkey/hotkeykeys.h>
#include <conversations/engine/conversationsmodel.h>
#include <support/typedsettings.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vesko {

using namespace Qt::StringLiterals;

const QString ConversationSettings::kOfferCalls = u"VeskoMac.offerCallRecording"_s;
const QString ConversationSettings::kIgnoredApps = u"VeskoMac.callIgnoredApps"_s;
const QString ConversationSettings::kCompact = u"VeskoMac.conversationCompact"_s;
const QString ConversationSettings::kHiddenFromCapture = u"VeskoMac.conversationPanelHiddenFromCapture"_s;
const QString ConversationSettings::kEchoCancellation = u"VeskoMac.conversationEchoCancellation"_s;

namespace {

// The panel's keys in the stored key space: R and M with Command and Option.
constexpr std::uint16_t kKeyR = 15;
constexpr std::uint16_t kKeyM = 46;
constexpr std::uint64_t kCtrlAlt = hotkey::kCtrl | hotkey::kAlt;

} // namespace

ConversationSettings::ConversationSettings(TypedSettings &defaults, std::function<std::optional<QString>()> owner, QObject *parent)
    : ConversationSettings(defaults, std::move(owner), ConversationPermissions::System{}, parent)
{
}

ConversationSettings::ConversationSettings(TypedSettings &defaults, std::function<std::optional<QString>()> owner,
                                           ConversationPermissions::System system, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_owner(std::move(owner))
    , m_permissions(new ConversationPermissions(std::move(system), this))
{
    connect(&defaults, &TypedSettings::changed, this, [this](const QString &key) {
        // The consent key differs per account, so it is matched by its prefix and the others are
        // compared whole. A new stored setting needs its key in this list, or writes made
        // elsewhere would not be announced.
        static const QStringList keys{kOfferCalls, kIgnoredApps, kCompact, kHiddenFromCapture, kEchoCancellation};
        if (keys.contains(key) || key.startsWith(u"vesko.conversations.summaryConsent."_s))
            m_announcer.announce();
    });
    m_announcer.settle();
}

bool ConversationSettings::offerCalls() const { return m_defaults.boolValue(kOfferCalls, true); }

void ConversationSettings::setOfferCalls(bool on) { m_defaults.setValue(kOfferCalls, on); }

QString ConversationSettings::ignoredApplications() const
{
    const auto stored = m_defaults.jsonValue(kIgnoredApps);
    // An absent value, or one that is not an object, reads as no ignored applications.
    if (!stored || !stored->is_object())
        return {};
    QStringList names;
    // An entry whose name is not text is shown by its identifier: {"a.b": "Notes", "c.d": null}
    // gives "Notes, c.d".
    for (const auto &[id, name] : stored->items())
        names.append(name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString::fromStdString(id));
    std::sort(names.begin(), names.end());
    return names.join(u", "_s);
}

void ConversationSettings::clearIgnoredApplications() { m_defaults.remove(kIgnoredApps); }

bool ConversationSettings::compact() const { return m_defaults.boolValue(kCompact, false); }

void ConversationSettings::setCompact(bool compact) { m_defaults.setValue(kCompact, compact); }

QVariantList ConversationSettings::compactOptions() const
{
    return {QVariantMap{{u"value"_s, false}, {u"title"_s, u"Панель сбоку"_s}},
            QVariantMap{{u"value"_s, true}, {u"title"_s, u"Капсулу внизу"_s}}};
}

bool ConversationSettings::hiddenFromCapture() const { return m_defaults.boolValue(kHiddenFromCapture, true); }

void ConversationSettings::setHiddenFromCapture(bool hidden) { m_defaults.setValue(kHiddenFromCapture, hidden); }

QString ConversationSettings::recordingKeys() const { return hotkey::hotkeyDisplayString(kKeyR, kCtrlAlt); }

QString ConversationSettings::momentKeys() const { return hotkey::hotkeyDisplayString(kKeyM, kCtrlAlt); }

QString ConversationSettings::keysReach() const
{
    // Availability is asked first, because keys that do not work at all have a notice of their
    // own; how far they reach matters after that.
    if (!GlobalHotKey::available())
        return GlobalHotKey::unavailableNotice();
    if (!GlobalHotKey::reachesEveryWindow())
        return u"В этом сеансе Wayland — только в окнах приложений X11"_s;
    return u"Работает из любого приложения"_s;
}

bool ConversationSettings::echoCancellation() const { return m_defaults.boolValue(kEchoCancellation, true); }

void ConversationSettings::setEchoCancellation(bool on) { m_defaults.setValue(kEchoCancellation, on); }

std::optional<QString> ConversationSettings::consentKey() const
{
    // Without an owner function, an account or a non-empty id there is no key: consent then reads
    // as false and writes are ignored. The owner is lowercased, so "AB12" and "ab12" share one
    // consent.
    const auto owner = m_owner ? m_owner() : std::nullopt;
    if (!owner || owner->isEmpty())
        return std::nullopt;
    return u"vesko.conversations.summaryConsent."_s + owner->toLower();
}

bool ConversationSettings::summaryConsent() const
{
    const auto key = consentKey();
    return key && m_defaults.boolValue(*key, false);
}

void ConversationSettings::setSummaryConsent(bool on)
{
    if (const auto key = consentKey())
        m_defaults.setValue(*key, on);
}

void ConversationSettings::setEngine(ConversationsModel *engine)
{
    // The engine's changes also follow the account, whose summary consent the section shows.
    if (!followEngine(engine, this, [this] { m_announcer.announce(); }))
        return;
    // Announced here as well, since the pack values change with the engine itself, before it has
    // signalled anything.
    m_announcer.announce();
}

QString ConversationSettings::packDetail() const
{
    if (!m_engine)
        return {};
    // The order matters: a running preparation outranks readiness, and a failure shows when
    // neither holds.
    if (m_engine->isPreparingAssets())
        return m_engine->status();
    if (m_engine->assetsReady())
        return u"Готово, работает без интернета"_s;
    if (const auto &failure = m_engine->assetFailure())
        return *failure;
    return u"Загрузим один раз"_s;
}

QString ConversationSettings::packControl() const
{
    if (!m_engine)
        return {};
    if (m_engine->isPreparingAssets())
        return u"progress"_s;
    // After a final failure the button goes too, since no further attempt is offered.
    return m_engine->assetsReady() || m_engine->assetFailureIsFinal() ? QString() : u"button"_s;
}

QString ConversationSettings::packButton() const
{
    return m_engine && m_engine->assetFailure() ? u"Повторить"_s : u"Загрузить"_s;
}

double ConversationSettings::packProgress() const
{
    // -1 covers both a missing engine and a fraction not yet known.
    return m_engine && m_engine->assetProgress() ? *m_engine->assetProgress() : -1;
}

void ConversationSettings::prepareAssets()
{
    if (m_engine)
        m_engine->prepareAssets();
}

void ConversationSettings::pageShown()
{
    // This re-reads the call audio status alone; the microphone has its own readMicrophone().
    m_permissions->refresh();
    if (m_engine)
        m_engine->refreshAssetsReady();
}

} // namespace vesko

#include "moc_conversationsettings.cpp"
