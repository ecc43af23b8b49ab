#pragma once
// @brief The tips the post-dictation panel may show: restyling ("styles") and translation.
//
// A rate limiter with a small state per tip, kept per account: a tip is offered only after
// three successful dictations, at most once a week across both tips, at most twice per tip
// (the second time only after "Позже"), and never again once dismissed or once the feature
// was used by any road. Stored as compact JSON data under
// "VeskoMac.<owner>.dictationTips.v1" (dates in seconds since 2001); a value that does not
// decode counts as no state. Every operation but setOwner is a no-op without an owner.

#include <overlay/momentservices.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::overlay {

enum class DictationTip { styles, translation };

QString tipRawValue(DictationTip tip);

class DictationTips final : public overlay::MomentTips {
public:
    struct Entry {
        qint64 presentations = 0;
        bool dismissed = false;
        bool used = false;
        std::optional<QDateTime> retryAfter;
        bool operator==(const Entry &) const = default;
    };
    struct State {
        std::vector<QString> successfulIDs;
        std::optional<QDateTime> lastPresented;
        std::map<QString, Entry> entries;
        bool operator==(const State &) const = default;

        QByteArray encode() const;
        /// Nothing when any part fails to decode.
        static std::optional<State> decode(const QByteArray &data);
    };

    static constexpr std::array<const char *, 4> featuredStyles = {"emoji", "brief", "formal", "yoda"};
    static constexpr double week = 604800;

    explicit DictationTips(TypedSettings &defaults);

    void setOwner(std::optional<QString> owner);
    std::optional<QString> owner() const { return m_owner; }
    std::optional<QString> storageKey() const;
    const State &state() const { return m_state; }
    /// The entry of `tip`, or the default one.
    Entry entry(DictationTip tip) const;
    bool isUsed(DictationTip tip) const { return entry(tip).used; }

    void recordSuccess(const QString &id) override;
    std::optional<DictationTip> choose(qint64 wordCount, bool stylesAvailable, bool translationAvailable, const QDateTime &now);
    void dismiss(DictationTip tip, bool later, const QDateTime &now);
    void markUsed(DictationTip tip);
    void recordStylizationUsage(const QStringList &styles);
    void recordDictationUsage(const std::optional<QString> &style, const std::optional<QString> &outputLanguage);

    // What the post-dictation panel calls them.
    std::optional<overlay::MomentTip> choose(int words, bool stylesAllowed, bool translationAllowed, const QDateTime &now) override;
    void markPresented(overlay::MomentTip tip, bool later, const QDateTime &now) override;
    void markUsed(overlay::MomentTip tip) override;
    void markUsedHistoryStyles(const QStringList &styles) override { recordStylizationUsage(styles); }
    void markUsedStyleLanguage(const std::optional<QString> &style, const std::optional<QString> &language) override
    {
        recordDictationUsage(style, language);
    }

    static bool isFeaturedStyle(const QString &style);

private:
    void save();
    void storeEntry(DictationTip tip, const Entry &entry);

    TypedSettings &m_defaults;
    std::optional<QString> m_owner;
    State m_state;
};

} // namespace vesko::overlay
