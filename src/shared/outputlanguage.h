#pragma once
// @brief The built-in table of 36 output (translation) languages and its three lookups.
//
// Codes are compared exactly (case-sensitive, no trimming). "auto" means no particular output
// language; it is not an entry and never yields a translation target.

#include <QString>

#include <array>
#include <optional>

namespace vesko {

struct TextOutputLanguage {
    QString id;         ///< ISO 639-1 code, the stored value
    QString title;      ///< the language's own name
    QString promptName; ///< its English name, used in instructions
    bool operator==(const TextOutputLanguage &) const = default;

    /// The table, in its fixed order (ru, en, uk, de, fr, ...).
    static const std::array<TextOutputLanguage, 36> &all();
    /// The entry with this code, or nothing ("auto" included).
    static std::optional<TextOutputLanguage> find(const std::optional<QString> &id);
    static std::optional<TextOutputLanguage> lookup(const std::optional<QString> &id) { return find(id); }
    /// The code when the table has it, else "auto".
    static QString normalizedID(const std::optional<QString> &id);
    /// The language to translate a `source` dictation into for the chosen `output`, or nothing.
    static std::optional<QString> translationTarget(const QString &source, const std::optional<QString> &output);
};

} // namespace vesko
