#pragma once
// @brief The local grammar of spoken edit commands on a selected text: change the case,
// capitalise, remove or add the final period, tidy spaces, replace or remove a phrase, add a
// text at the beginning or the end. Pure and synchronous; nothing leaves the computer.
//
//     QString edited = VoiceEditCommands::apply(u"замени завтра на сегодня"_s, selection);
//
// Exact phrases are compared with the lower-cased instruction (trimmed, and trimmed of
// ".!?。"); then the patterns replace, add at the beginning, add at the end, remove are tried.
// Replacements are literal: "$1" or "\\" in what the user said is inserted as spoken.
//
// @note Limits: the selection 1..20,000 UTF-16 units, the instruction at most 4,000
// characters, every result at most 24,000 UTF-16 units.

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesko {

namespace VoiceEditCommands {

inline constexpr qsizetype maximumSelection = 20000;
inline constexpr qsizetype maximumInstruction = 4000;
inline constexpr qsizetype maximumResult = 24000;

class Failure : public std::exception {
public:
    enum class Case { unsupported, notFound, tooLarge };
    explicit Failure(Case c) : m_case(c) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    const char *what() const noexcept override;
    bool operator==(const Failure &o) const { return m_case == o.m_case; }

private:
    Case m_case;
};

/// The two text steps of the dictation output stage that the commands use.
struct OutputStage {
    /// The first lower-case letter upper-cased, unless the first word looks like an address
    /// or already has an upper-case letter after its first letter.
    std::function<QString(const QString &)> capitalizingFirstLetter;
    /// Without one trailing "." unless kept (abbreviations, "..", initials).
    std::function<QString(const QString &, bool keepPeriod)> removingFinalPeriod;
};

/// The stage's rules as this area knows them; the pipeline may pass its own.
OutputStage defaultOutputStage();

/// The edited text. Throws Failure.
QString apply(const QString &instruction, const QString &text, const OutputStage &stage = defaultOutputStage());

/// The texts of groups 1..n of the first case-insensitive match, or nothing.
std::optional<std::vector<QString>> captures(const QString &pattern, const QString &string);
/// Trimmed, then without one pair of surrounding quotes.
QString cleanedArgument(const QString &argument);
/// Every whole-word occurrence of `phrase` (any case) replaced literally. Throws Failure.
QString replacingWholeWords(const QString &phrase, const QString &replacement, const QString &text);
/// Runs of white space other than line breaks become one space; lines are trimmed.
QString tidySpaces(const QString &text);

} // namespace VoiceEditCommands

} // namespace vesko
