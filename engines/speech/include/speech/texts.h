#pragma once
// The texts of recognised pieces, in UTF-8: joining the texts of consecutive windows, and
// taking Russian hesitation fillers out of a finished text.
//
// Every piece is recognised on its own, so each starts with a capital: the join lower-cases
// the first word of a piece that follows a text without sentence-final punctuation, unless the
// word looks like a name of its own kind (acronym, mixed case, digits, "@", "I"). Letter case
// and the other character classes follow the Unicode character properties.
//
//   joinTexts({"Привет", "Как дела"})          // "Привет как дела"
//   removingFillers("Привет. Э, как дела")     // "Привет. Как дела"

#include <string>
#include <vector>

namespace speech {

/// Trimmed non-empty pieces joined with single spaces.
std::string joinTexts(const std::vector<std::string> &pieces);

/// The text without its fillers (words that only hesitate: "э", "мм", "хм", "эммм", "э-э",
/// "м-м" and the like; a single "м" is not one); a filler's sentence punctuation goes to the
/// word before it and its capital to the word after it.
std::string removingFillers(const std::string &text);

/// A word as words are compared across a cut: lower case, letters and numbers only
/// ("Привет," and "привет" are the same word).
std::string comparisonForm(const std::string &word);

} // namespace speech
