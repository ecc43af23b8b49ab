/*
 * Converts writing styles and voice snippets to JSON bytes and back, picks the style for a target,
 * and keeps one account's configuration in the settings. load() chooses the owner, decodes the
 * stored bytes and accepts them only if isValid() agrees. Edits are made on a copy of the
 * configuration and go through save(), which checks the copy, stores it and only then adopts it,
 * so a refused edit changes nothing in memory or in the settings. Without an owner, or while an
 * unreadable value awaits confirmation, save() returns false.
 */
#include "writingconfiguration.h"

#include "textunicode.h"

#include <shared/recordcoding.h>
#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <set>

namespace vesko {

namespace {

const QString loadMessage = QStringLiteral("Не удалось прочитать сохранённые шаблоны. Исходные данные не изменены.");
const QString encodeMessage = QStringLiteral("Не удалось сохранить шаблоны.");
const QString limitMessage = QStringLiteral("Слишком много данных в шаблонах. Сократи или удали часть записей.");
const QString snippetMessage = QStringLiteral("Добавь фразу до 60 символов и текст до 4000 символов.");
const QString duplicateMessage = QStringLiteral("Такая голосовая фраза уже есть. Выбери другую.");

// True if at least one code point is a letter, a number or a combining mark: "7" passes, "?!" and
// an empty string do not.
bool hasAlphanumeric(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype w = 1;
        // Reads whole code points and advances by the width reported in `w`, so a letter stored as
        // a surrogate pair is judged once, not as two halves.
        const char32_t c = textterms::codePointAt(text, i, &w);
        const auto cat = QChar::category(c);
        if (QChar::isLetterOrNumber(c) || cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining
            || cat == QChar::Mark_Enclosing)
            return true;
        i += w;
    }
    return false;
}

// Counts graphemes, so a letter with a separate combining accent is one character. Both ends are
// inclusive: with a maximum of 60, lengths 1 and 60 pass, 0 and 61 fail.
bool within(const QString &text, qsizetype maximum)
{
    const qsizetype n = textterms::graphemeCount(text);
    return n >= 1 && n <= maximum;
}

} // namespace

QString writingStyleTitle(WritingStyle style)
{
    switch (style) {
    case WritingStyle::unchanged: return QStringLiteral("Как распознано");
    case WritingStyle::formal: return QStringLiteral("С заглавной и точкой");
    case WritingStyle::casual: return QStringLiteral("Без конечной точки");
    case WritingStyle::lowercase: return QStringLiteral("Со строчной буквы");
    }
    return {};
}

QString writingCategoryTitle(WritingCategory category)
{
    switch (category) {
    case WritingCategory::email: return QStringLiteral("Почта");
    case WritingCategory::work: return QStringLiteral("Рабочие сообщения");
    case WritingCategory::personal: return QStringLiteral("Личные сообщения");
    case WritingCategory::other: return QStringLiteral("Другие приложения");
    case WritingCategory::coding: return QStringLiteral("Код и терминал");
    }
    return {};
}

WritingCategory classifyWritingCategory(const QString &bundleID, const std::optional<QString> &site)
{
    // The space keeps a word from matching across the border between identity and site. The words
    // in the table are lower case, hence toLower().
    const QString joined = (bundleID + u' ' + site.value_or(QString())).toLower();
    // Linux identities ("org.gnome.Terminal", "code", "org.mozilla.Thunderbird", "org.telegram.desktop",
    // "com.slack.Slack") hold the same words as the original ones, plus the few added here.
    static const std::vector<std::pair<WritingCategory, std::vector<const char16_t *>>> groups{
        {WritingCategory::coding,
         {u"terminal", u"iterm", u"warp", u"vscode", u"cursor", u"windsurf", u"xcode", u"konsole", u"alacritty",
          u"kitty", u"com.visualstudio.code", u"tilix"}},
        {WritingCategory::email, {u"mail", u"outlook", u"superhuman", u"missive", u"thunderbird", u"evolution"}},
        {WritingCategory::work, {u"slack", u"teams", u"linear", u"mattermost"}},
        {WritingCategory::personal,
         {u"telegram", u"whatsapp", u"imessage", u"mobile.sms", u"messages", u"signal"}},
    };
    // The first group with a match wins, so the order of the groups decides mixed cases: a target
    // "cursor" with the site "mail.yandex.ru" is coding, because that group is tried before email.
    // Words match anywhere in the text, so "gmail" counts as "mail".
    for (const auto &[category, words] : groups) {
        for (const char16_t *w : words)
            if (joined.contains(QStringView(w)))
                return category;
    }
    return WritingCategory::other;
}

Snippet Snippet::decode(const coding::ObjectReader &in)
{
    Snippet s;
    const QString id = in.required<QString>("id");
    const auto uuid = parseUuid(id);
    if (!uuid)
        throw json::DecodeError(in.memberPath("id"), "not a UUID");
    s.id = *uuid;
    s.trigger = in.required<QString>("trigger");
    s.text = in.required<QString>("text");
    if (const auto rtf = in.optional<QString>("rtf")) {
        // The abort option matters: by default Qt skips invalid characters and would accept
        // damaged data. A character outside Latin-1 becomes "?" in toLatin1(), which is not Base64
        // either, so it is refused too.
        auto decoded = QByteArray::fromBase64Encoding(rtf->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw json::DecodeError(in.memberPath("rtf"), "not Base64");
        s.rtf = *decoded;
    }
    return s;
}

void Snippet::encode(coding::ObjectWriter &out) const
{
    out.put("id", upperUuid(id));
    out.put("trigger", trigger);
    out.put("text", text);
    // Without RTF the member is left out entirely, which decode() reads back as no RTF.
    if (rtf)
        out.put("rtf", QString::fromLatin1(rtf->toBase64()));
}

std::vector<snippetrtf::Run> Snippet::attributedText() const
{
    if (rtf) {
        // `text` has the last word. RTF that reads differently would put other words into the
        // editor, and the next save there would store them.
        if (auto runs = snippetrtf::read(*rtf); runs && snippetrtf::plainText(*runs) == text)
            return *runs;
    }
    return {snippetrtf::Run{text}};
}

WritingConfiguration WritingConfiguration::decode(const coding::ObjectReader &in)
{
    WritingConfiguration c;
    // All three members must be present; if one is missing, decoding throws and load() treats the
    // stored value as unreadable.
    c.categoryStyles = in.required<std::map<QString, WritingStyle>>("categoryStyles");
    c.applicationStyles = in.required<std::map<QString, WritingStyle>>("applicationStyles");
    c.snippets = in.required<std::vector<Snippet>>("snippets");
    return c;
}

void WritingConfiguration::encode(coding::ObjectWriter &out) const
{
    out.put("categoryStyles", categoryStyles);
    out.put("applicationStyles", applicationStyles);
    out.put("snippets", snippets);
}

QByteArray WritingConfiguration::encoded() const
{
    // The key style has to be the one fromBytes() uses, or stored values could not be read back.
    return QByteArray::fromStdString(coding::encodeText(*this, coding::KeyStyle::plain));
}

WritingConfiguration WritingConfiguration::fromBytes(const QByteArray &bytes)
{
    return coding::decodeBytes<WritingConfiguration>(bytes, coding::KeyStyle::plain);
}

WritingStyle WritingConfiguration::style(const QString &bundleID, const std::optional<QString> &site) const
{
    // Goes from the narrowest rule to the widest. For "org.telegram.desktop" with the site
    // "web.telegram.org" it tries "org.telegram.desktop:web.telegram.org", then
    // "org.telegram.desktop", then the category "personal". A rule that says `unchanged` ends the
    // search as well, so it can exempt an application from its category's style.
    const QString key = site ? bundleID + u':' + *site : bundleID;
    if (const auto it = applicationStyles.find(key); it != applicationStyles.end())
        return it->second;
    // Without a site this repeats the lookup above, with the same outcome.
    if (const auto it = applicationStyles.find(bundleID); it != applicationStyles.end())
        return it->second;
    const QString category = coding::enumRaw(classifyWritingCategory(bundleID, site));
    if (const auto it = categoryStyles.find(category); it != categoryStyles.end())
        return it->second;
    return WritingStyle::unchanged;
}

bool WritingConfiguration::isValid() const
{
    using P = WritingPreferences;
    if (snippets.size() > P::maximumSnippets || applicationStyles.size() > P::maximumRules)
        return false;
    // Category keys are plain strings in the map, so an unknown name gets through decoding and is
    // caught here.
    for (const auto &[key, style] : categoryStyles)
        if (!coding::enumFromRaw<WritingCategory>(key))
            return false;
    for (const auto &[key, style] : applicationStyles)
        if (!within(key, P::maximumRuleKey))
            return false;
    std::set<QUuid> ids;
    std::set<QString> triggers;
    for (const Snippet &s : snippets) {
        if (!within(s.trigger, P::maximumTrigger) || !within(s.text, P::maximumText))
            return false;
        // This is the size of the decoded bytes; 65,536 of them take 87,384 characters as Base64
        // in the stored JSON.
        if (s.rtf && s.rtf->size() > P::maximumRTF)
            return false;
        // insert() reports false for a value already in the set. Triggers are compared in lower
        // case, as in saveSnippet(), so "Подпись" and "подпись" clash.
        if (!ids.insert(s.id).second || !triggers.insert(s.trigger.toLower()).second)
            return false;
    }
    return true;
}

WritingCapture WritingCapture::decode(const coding::ObjectReader &in)
{
    // The values are matched to the fields by position, so their order must follow the declaration
    // in the struct.
    return {in.required<WritingStyle>("style"), in.required<std::vector<Snippet>>("snippets"),
            in.required<std::vector<QString>>("protectedWords")};
}

void WritingCapture::encode(coding::ObjectWriter &out) const
{
    out.put("style", style);
    out.put("snippets", snippets);
    out.put("protectedWords", protectedWords);
}

QString WritingPreferences::keyFor(const QString &owner)
{
    return QStringLiteral("VeskoMac.writing.v1.") + owner;
}

QString WritingPreferences::unreadableKeyFor(const QString &owner)
{
    return keyFor(owner) + QStringLiteral(".unreadable");
}

WritingPreferences::WritingPreferences(TypedSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

void WritingPreferences::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void WritingPreferences::clearError()
{
    setError(std::nullopt);
}

void WritingPreferences::load(const std::optional<QString> &ownerID)
{
    // The canonical form gives one account the same settings key however its id is spelled. An id
    // that canonicalUuid() rejects leaves no owner.
    m_owner = ownerID ? canonicalUuid(*ownerID) : std::nullopt;
    // Reset and announced before anything is read, so the previous account's styles and snippets
    // disappear even when the new one has nothing stored.
    m_configuration = {};
    m_unreadable = false;
    setError(std::nullopt);
    Q_EMIT configurationChanged();
    if (!m_owner || !m_defaults.contains(keyFor(*m_owner)))
        return;
    const QByteArray bytes = m_defaults.dataValue(keyFor(*m_owner));
    const auto keepAside = [&] {
        m_unreadable = true;
        // A copy already under that key is left as it is. The signal below is needed because
        // hasUnreadableStoredValue is announced through configurationChanged.
        if (!m_defaults.contains(unreadableKeyFor(*m_owner)))
            m_defaults.setValue(unreadableKeyFor(*m_owner), bytes);
        Q_EMIT configurationChanged();
    };
    // Checked before parsing, so an overlong value is never decoded; exactly 1,048,576 bytes still
    // pass.
    if (bytes.size() > maximumBytes) {
        keepAside();
        return;
    }
    try {
        WritingConfiguration decoded = WritingConfiguration::fromBytes(bytes);
        // Values that parse but break a limit are thrown into the same handler as broken JSON.
        // Decoding into a local leaves m_configuration at its empty default in both cases.
        if (!decoded.isValid())
            throw json::DecodeError("$", "limits");
        m_configuration = std::move(decoded);
        Q_EMIT configurationChanged();
    } catch (const std::exception &) {
        keepAside();
        setError(loadMessage);
    }
}

void WritingPreferences::confirmReplacingUnreadable()
{
    if (!m_unreadable)
        return;
    // Only lifts the block; the unreadable bytes stay under the main key until the next successful
    // save().
    m_unreadable = false;
    Q_EMIT configurationChanged();
}

bool WritingPreferences::save(const WritingConfiguration &configuration)
{
    if (!m_owner)
        return false;
    if (m_unreadable) {
        // Would replace what could not be read; the user has to agree first.
        setError(loadMessage);
        return false;
    }
    QByteArray bytes;
    try {
        // Encoded before the limits are checked, because the total size is known only from the
        // bytes.
        bytes = configuration.encoded();
    } catch (const std::exception &) {
        setError(encodeMessage);
        return false;
    }
    if (bytes.size() > maximumBytes || !configuration.isValid()) {
        setError(limitMessage);
        return false;
    }
    // Stored and adopted before the signal, so that slots calling configuration() see the new
    // value.
    m_defaults.setValue(keyFor(*m_owner), bytes);
    m_configuration = configuration;
    Q_EMIT configurationChanged();
    // Clearing the error on success lets callers of the setters that return nothing tell the
    // outcome from error().
    setError(std::nullopt);
    return true;
}

void WritingPreferences::setStyle(WritingStyle style, WritingCategory category)
{
    WritingConfiguration copy = m_configuration;
    copy.categoryStyles[coding::enumRaw(category)] = style;
    save(copy);
}

void WritingPreferences::setStyle(std::optional<WritingStyle> style, const QString &bundleID,
                                     const std::optional<QString> &site)
{
    // Must be built exactly as in WritingConfiguration::style(), or the lookup would miss the
    // rule.
    const QString key = site ? bundleID + u':' + *site : bundleID;
    WritingConfiguration copy = m_configuration;
    // No style means removing the rule, after which the wider rules apply again. Erasing an absent
    // key is harmless.
    if (style)
        copy.applicationStyles[key] = *style;
    else
        copy.applicationStyles.erase(key);
    save(copy);
}

bool WritingPreferences::saveSnippet(Snippet snippet)
{
    // Trimmed before the checks, so the length limit and the duplicate search see the phrase as it
    // will be stored.
    snippet.trigger = snippet.trigger.trimmed();
    if (!within(snippet.trigger, maximumTrigger) || !within(snippet.text, maximumText)
        || !hasAlphanumeric(snippet.trigger) || (snippet.rtf && snippet.rtf->size() > maximumRTF)) {
        setError(snippetMessage);
        return false;
    }
    const QString lowered = snippet.trigger.toLower();
    for (const Snippet &s : m_configuration.snippets) {
        // The snippet's own entry is skipped, otherwise editing its text while keeping the phrase
        // would count as a duplicate.
        if (s.id != snippet.id && s.trigger.toLower() == lowered) {
            setError(duplicateMessage);
            return false;
        }
    }
    WritingConfiguration copy = m_configuration;
    const auto it = std::find_if(copy.snippets.begin(), copy.snippets.end(),
                                 [&](const Snippet &s) { return s.id == snippet.id; });
    // A known id is replaced in place and keeps its position; a new one goes to the end. With
    // 1,000 snippets stored, one more is refused by save().
    if (it != copy.snippets.end())
        *it = snippet;
    else
        copy.snippets.push_back(snippet);
    return save(copy);
}

void WritingPreferences::deleteSnippet(const QUuid &id)
{
    WritingConfiguration copy = m_configuration;
    std::erase_if(copy.snippets, [&](const Snippet &s) { return s.id == id; });
    save(copy);
}

} // namespace vesko

#include "moc_writingconfiguration.cpp"
