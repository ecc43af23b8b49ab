/*
 * Decides which tip a finished dictation may bring up, and remembers per owner what was offered,
 * dismissed or used. setOwner() loads the state from the settings; recordSuccess(), choose(),
 * dismiss() and markUsed() then change it in memory and write it back whole through save(). The
 * overloads taking a MomentTip translate the panel's enum and forward to those taking a
 * DictationTip.
 */
#include "dictationtips.h"

#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <set>

namespace vesko::overlay {

namespace {
// The order is the priority: when both tips qualify, styles wins.
constexpr DictationTip tipOrder[] = {DictationTip::styles, DictationTip::translation};

DictationTip fromMoment(overlay::MomentTip tip)
{
    return tip == overlay::MomentTip::Styles ? DictationTip::styles : DictationTip::translation;
}
} // namespace

QString tipRawValue(DictationTip tip)
{
    return tip == DictationTip::styles ? QStringLiteral("styles") : QStringLiteral("translation");
}

// Dates that are not set are left out rather than written as null; decode() accepts either form.
QByteArray DictationTips::State::encode() const
{
    json::OrderedJson out = json::OrderedJson::object();
    json::OrderedJson ids = json::OrderedJson::array();
    for (const QString &id : successfulIDs)
        ids.push_back(id.toStdString());
    out["successfulIDs"] = ids;
    if (lastPresented)
        out["lastPresented"] = json::toReferenceSeconds(*lastPresented);
    json::OrderedJson list = json::OrderedJson::object();
    for (const auto &[key, e] : entries) {
        json::OrderedJson item = json::OrderedJson::object();
        item["presentations"] = e.presentations;
        item["dismissed"] = e.dismissed;
        item["used"] = e.used;
        if (e.retryAfter)
            item["retryAfter"] = json::toReferenceSeconds(*e.retryAfter);
        list[key.toStdString()] = item;
    }
    out["entries"] = list;
    return QByteArray::fromStdString(json::writeJson(out));
}

std::optional<DictationTips::State> DictationTips::State::decode(const QByteArray &data)
{
    // A DecodeError from any field drops the whole state, so a half-read one is never returned.
    try {
        const json::Json object = json::parse(data);
        State state;
        for (const QString &id : json::required<std::vector<QString>>(object, "successfulIDs"))
            state.successfulIDs.push_back(id);
        if (auto it = object.find("lastPresented"); it != object.end() && !it->is_null())
            state.lastPresented = json::decodeReferenceSeconds(*it, "lastPresented");
        const json::Json &entries = json::required<json::Json>(object, "entries");
        if (!entries.is_object())
            return std::nullopt;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            Entry e;
            e.presentations = json::required<qint64>(it.value(), "presentations");
            e.dismissed = json::required<bool>(it.value(), "dismissed");
            e.used = json::required<bool>(it.value(), "used");
            if (auto r = it.value().find("retryAfter"); r != it.value().end() && !r->is_null())
                e.retryAfter = json::decodeReferenceSeconds(*r, "retryAfter");
            state.entries[QString::fromStdString(it.key())] = e;
        }
        return state;
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

DictationTips::DictationTips(TypedSettings &defaults)
    : m_defaults(defaults)
{
}

bool DictationTips::isFeaturedStyle(const QString &style)
{
    for (const char *featured : featuredStyles) {
        if (style == QLatin1String(featured))
            return true;
    }
    return false;
}

std::optional<QString> DictationTips::storageKey() const
{
    if (!m_owner)
        return std::nullopt;
    return QStringLiteral("VeskoMac.") + *m_owner + QStringLiteral(".dictationTips.v1");
}

void DictationTips::setOwner(std::optional<QString> owner)
{
    // Lower-casing makes owners that differ only in case share one storage key.
    m_owner = owner ? std::optional<QString>(owner->toLower()) : std::nullopt;
    // Reset before loading, so that the previous owner's state cannot carry over when the new one
    // has nothing stored, or something that does not decode.
    m_state = State{};
    if (const auto key = storageKey()) {
        const QVariant stored = m_defaults.value(*key);
        if (stored.typeId() == QMetaType::QByteArray) {
            if (auto decoded = State::decode(stored.toByteArray()))
                m_state = std::move(*decoded);
        }
    }
}

// Returns a copy: a change takes effect only through storeEntry(), and lasts only after save().
DictationTips::Entry DictationTips::entry(DictationTip tip) const
{
    const auto it = m_state.entries.find(tipRawValue(tip));
    return it == m_state.entries.end() ? Entry{} : it->second;
}

void DictationTips::storeEntry(DictationTip tip, const Entry &entry) { m_state.entries[tipRawValue(tip)] = entry; }

void DictationTips::save()
{
    if (const auto key = storageKey())
        m_defaults.setValue(*key, m_state.encode());
}

void DictationTips::recordSuccess(const QString &id)
{
    // Five identifiers are enough, because choose() asks for no more than three or five successes;
    // the stored list stops growing there.
    if (!m_owner || id.isEmpty() || m_state.successfulIDs.size() > 4)
        return;
    // The same dictation reported twice counts as one success.
    if (std::find(m_state.successfulIDs.begin(), m_state.successfulIDs.end(), id) != m_state.successfulIDs.end())
        return;
    m_state.successfulIDs.push_back(id);
    save();
}

// Not a plain query: a returned tip is at once counted as presented and saved, so call it only
// when the tip will be shown.
std::optional<DictationTip> DictationTips::choose(qint64 wordCount, bool stylesAvailable, bool translationAvailable,
                                                        const QDateTime &now)
{
    if (!m_owner || m_state.successfulIDs.size() < 3)
        return std::nullopt;
    // The pause is shared by both tips and ends after exactly 604800000 ms. If the clock was set
    // back, the difference is negative and the pause goes on.
    if (m_state.lastPresented && m_state.lastPresented->msecsTo(now) < qint64(week * 1000))
        return std::nullopt;
    std::optional<DictationTip> answer;
    for (DictationTip tip : tipOrder) {
        // Styles needs at least 20 words; translation needs at least 3 words and all five recorded
        // successes, not just three.
        const bool qualifies = tip == DictationTip::styles
            ? stylesAvailable && wordCount > 19
            : translationAvailable && wordCount > 2 && m_state.successfulIDs.size() > 4;
        if (!qualifies)
            continue;
        const Entry e = entry(tip);
        if (e.dismissed || e.used)
            continue;
        if (e.presentations == 0) {
            answer = tip;
            break;
        }
        // After one presentation a tip returns only if dismiss() set a retry date. Shown and put
        // off on day 0, it is due again on day 7; put off on day 1, on day 8. Until then the loop
        // moves on to the next tip.
        if (e.presentations > 1)
            continue;
        if (e.retryAfter && now >= *e.retryAfter) {
            answer = tip;
            break;
        }
    }
    if (!answer)
        return std::nullopt;
    Entry e = entry(*answer);
    e.presentations += 1;
    // The retry date is used up by this presentation.
    e.retryAfter.reset();
    storeEntry(*answer, e);
    m_state.lastPresented = now;
    save();
    return answer;
}

void DictationTips::dismiss(DictationTip tip, bool later, const QDateTime &now)
{
    if (!m_owner)
        return;
    // Neither branch touches the presentation count, which choose() has already raised.
    Entry e = entry(tip);
    if (later)
        e.retryAfter = now.addMSecs(qint64(week * 1000));
    else
        e.dismissed = true;
    storeEntry(tip, e);
    save();
}

void DictationTips::markUsed(DictationTip tip)
{
    if (!m_owner)
        return;
    // Skips the write to the settings when the tip is already marked, as usage may be reported
    // again and again.
    const auto it = m_state.entries.find(tipRawValue(tip));
    if (it != m_state.entries.end() && it->second.used)
        return;
    Entry e = entry(tip);
    e.used = true;
    storeEntry(tip, e);
    save();
}

void DictationTips::recordStylizationUsage(const QStringList &styles)
{
    // Repeated styles are collapsed first, so each distinct one is looked at once.
    const std::set<QString> distinct(styles.begin(), styles.end());
    for (const QString &style : distinct) {
        if (style.startsWith(QLatin1String("translation:")))
            markUsed(DictationTip::translation);
        else if (isFeaturedStyle(style))
            markUsed(DictationTip::styles);
    }
}

// One dictation can mark both tips, when it has a featured style and an output language.
void DictationTips::recordDictationUsage(const std::optional<QString> &style, const std::optional<QString> &outputLanguage)
{
    if (style && isFeaturedStyle(*style))
        markUsed(DictationTip::styles);
    if (outputLanguage && !outputLanguage->isEmpty())
        markUsed(DictationTip::translation);
}

std::optional<overlay::MomentTip> DictationTips::choose(int words, bool stylesAllowed, bool translationAllowed, const QDateTime &now)
{
    // The cast picks the qint64 overload; a plain int would call this method again without end.
    const auto tip = choose(qint64(words), stylesAllowed, translationAllowed, now);
    if (!tip)
        return std::nullopt;
    return *tip == DictationTip::styles ? overlay::MomentTip::Styles : overlay::MomentTip::Translation;
}

// Records the user's answer rather than the showing: later sets a retry date a week ahead,
// otherwise the tip is dismissed for good.
void DictationTips::markPresented(overlay::MomentTip tip, bool later, const QDateTime &now) { dismiss(fromMoment(tip), later, now); }

void DictationTips::markUsed(overlay::MomentTip tip) { markUsed(fromMoment(tip)); }

} // namespace vesko::overlay
