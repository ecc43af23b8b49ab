#pragma once
// @brief The sections of the built-in help article about conversations; the settings' help
// builds its other articles from the same record.
//
//   for (const HelpArticleSection &section : conversationHelpSections(true)) ...

#include <QString>

#include <vector>

namespace vesko {

/// One titled part of a help article, with its symbol.
struct HelpArticleSection {
    QString id;
    QString symbol;
    QString title;
    QString text;
    bool operator==(const HelpArticleSection &) const = default;
};

/// The five sections of the conversation article, in display order. `desktop` picks the
/// computer's wording (the only one there is here).
std::vector<HelpArticleSection> conversationHelpSections(bool desktop);

} // namespace vesko
