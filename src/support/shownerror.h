#pragma once
// The sentence a view shows for a failure that no mapping of its area knows. An error's own
// text is written for developers (codes, file names, English) and goes to the diagnostic log;
// the user reads a Russian sentence.
//
//     } catch (const std::exception &e) {
//         return unexpectedErrorText(e, QStringLiteral("Notes"), QStringLiteral("Не удалось обработать текст."));
//     }

#include <QString>

#include <exception>
#include <string>

namespace vesko {

/// A failure already put into the words a view shows, for a layer that passes errors on
/// without knowing the area they came from.
class ShownError : public std::exception {
public:
    explicit ShownError(QString text)
        : m_text(std::move(text))
        , m_what(m_text.toStdString())
    {
    }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_text;
    std::string m_what;
};

/// The generic sentence of an unknown failure.
inline QString unknownErrorSentence() { return QStringLiteral("Неизвестная ошибка"); }

/// Logs `error`'s own text under `category` (warn level) and returns `sentence`.
QString unexpectedErrorText(const std::exception &error, const QString &category,
                            const QString &sentence = unknownErrorSentence());

} // namespace vesko
