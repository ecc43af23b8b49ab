#pragma once
// @brief The second pass of dictionary correction: runs of one to three words that sound like
// a correction target are replaced by it.
//
// Similarity of a phrase (the window's tokens joined by one space, lower-cased) and a target
// (lower-cased) is 1 - edit distance / longer length, raised by 0.3 of the rest when their
// five-character phonetic keys agree. Lengths and distances count user-perceived characters;
// pairs whose lengths differ by more than a quarter are never compared. Text already equal to a
// target (ignoring case and surrounding punctuation) is brought to the target's exact form, and
// tokens of protected phrases (the custom words) are never touched.
//
//     auto out = RussianPhoneticMatcher::correct(u"позвони кость"_s, {u"Костя"_s}, {}, {}, 0.7);
//     // "позвони Костя"
//
// The phonetic key keeps the first letter and codes the following consonants in nine classes
// (б п | в ф | д т | з с ц | ж ш щ ч | м н | л р | г к х | й); any other character separates
// consonants. "привет" -> "п7230", "ббб" -> "б0000", "Москва" -> "м4820".

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko::RussianPhoneticMatcher {

using Transform = std::function<QString(const QString &)>;

/// A target in the form the similarity works with.
struct TargetPair {
    QString lowered; ///< the target lower-cased
    QString target;  ///< the target as given
};

struct Match {
    double score = 0;
    QString target;
};

/// The targets and protected phrases of one dictionary, indexed once for many texts.
/// Immutable once built; correct() may run on several threads at once.
class PhoneticDictionary {
public:
    PhoneticDictionary(const std::vector<QString> &targets, const std::vector<QString> &protectedPhrases);
    ~PhoneticDictionary();
    PhoneticDictionary(const PhoneticDictionary &) = delete;
    PhoneticDictionary &operator=(const PhoneticDictionary &) = delete;

    bool isEmpty() const;
    /// The phonetic pass over `text`; never fails.
    QString correct(const QString &text, const Transform &transform, double threshold) const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

/// The phonetic pass; never fails (the text comes back unchanged when nothing applies).
QString correct(const QString &text, const std::vector<QString> &targets, const std::vector<QString> &protectedPhrases,
                const Transform &transform, double threshold);

/// The largest k such that the last k characters of `a` equal the first k of `b`.
qsizetype overlapLength(QStringView a, QStringView b);

} // namespace vesko::RussianPhoneticMatcher
