#pragma once
// @brief The writing configuration of an account: a style per application category, rules
// per application and per site, and the voice snippets; and WritingPreferences, which
// loads, validates and stores it under "VeskoMac.writing.v1.<owner>" in the settings.
//
// Stored form (JSON bytes): {"categoryStyles":{"email":"formal"},"applicationStyles":
// {"org.telegram.desktop:web.telegram.org":"casual"},"snippets":[{"id":"<UPPER UUID>",
// "trigger":"...","text":"...","rtf":"<base64>"}]}.
//
// A stored value that cannot be read is never overwritten silently: its bytes are copied
// aside under "<key>.unreadable" and stores are refused until the user confirms replacing it
// (confirmReplacingUnreadable()).
//
// @note Limits: 1,000 snippets, 256 rules, rule keys 1..512 characters, triggers 1..60
// characters with a letter or digit, texts 1..4,000 characters, RTF 65,536 bytes, the whole
// value 1,048,576 bytes.

#include "snippetrtf.h"

#include <shared/recordcodingfwd.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <map>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;

enum class WritingStyle { unchanged, formal, casual, lowercase };
enum class WritingCategory { email, work, personal, other, coding };

QString writingStyleTitle(WritingStyle style);
QString writingCategoryTitle(WritingCategory category);
/// The category of a target by the words of its identity (and site).
WritingCategory classifyWritingCategory(const QString &bundleID, const std::optional<QString> &site);

struct Snippet {
    QUuid id;
    QString trigger;
    QString text;
    std::optional<QByteArray> rtf;
    VESKO_CODED_RECORD(Snippet)

    /// The formatted text to edit: the RTF's runs when they read as `text` (attachments
    /// dropped), otherwise `text` without formatting.
    std::vector<snippetrtf::Run> attributedText() const;
};

struct WritingConfiguration {
    std::map<QString, WritingStyle> categoryStyles;
    std::map<QString, WritingStyle> applicationStyles;
    std::vector<Snippet> snippets;
    VESKO_CODED_RECORD(WritingConfiguration)

    WritingStyle style(const QString &bundleID, const std::optional<QString> &site) const;
    bool isValid() const;
    QByteArray encoded() const;
    /// Throws json::DecodeError.
    static WritingConfiguration fromBytes(const QByteArray &bytes);
};

struct WritingCapture {
    WritingStyle style = WritingStyle::unchanged;
    std::vector<Snippet> snippets;
    std::vector<QString> protectedWords;
    VESKO_CODED_RECORD(WritingCapture)
};

class WritingPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasUnreadableStoredValue READ hasUnreadableStoredValue NOTIFY configurationChanged)

public:
    static constexpr qsizetype maximumBytes = 1048576;
    static constexpr std::size_t maximumSnippets = 1000;
    static constexpr std::size_t maximumRules = 256;
    static constexpr qsizetype maximumRuleKey = 512;
    static constexpr qsizetype maximumTrigger = 60;
    static constexpr qsizetype maximumText = 4000;
    static constexpr qsizetype maximumRTF = 65536;

    static QString keyFor(const QString &owner);
    static QString unreadableKeyFor(const QString &owner);

    explicit WritingPreferences(TypedSettings &defaults, QObject *parent = nullptr);

    const WritingConfiguration &configuration() const { return m_configuration; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QString> &owner() const { return m_owner; }
    bool hasUnreadableStoredValue() const { return m_unreadable; }

    void load(const std::optional<QString> &ownerID);
    void setStyle(WritingStyle style, WritingCategory category);
    void setStyle(std::optional<WritingStyle> style, const QString &bundleID, const std::optional<QString> &site);
    bool saveSnippet(Snippet snippet);
    void deleteSnippet(const QUuid &id);
    bool save(const WritingConfiguration &configuration);
    /// The user agreed to replace an unreadable stored value; its copy aside stays.
    void confirmReplacingUnreadable();
    void clearError();

Q_SIGNALS:
    void configurationChanged();
    void errorChanged();

private:
    void setError(std::optional<QString> error);

    TypedSettings &m_defaults;
    WritingConfiguration m_configuration;
    std::optional<QString> m_error;
    std::optional<QString> m_owner;
    bool m_unreadable = false;
};

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::WritingStyle> {
    static constexpr std::array<std::u16string_view, 4> names = {u"unchanged", u"formal", u"casual", u"lowercase"};
};
template<>
struct vesko::coding::EnumNames<vesko::WritingCategory> {
    static constexpr std::array<std::u16string_view, 5> names = {u"email", u"work", u"personal", u"other", u"coding"};
};
