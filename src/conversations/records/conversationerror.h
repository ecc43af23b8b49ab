#pragma once
// @brief The one error of the conversation subsystems.
//
// Every failure that the records, the library, the audio helpers, the capture log and the
// speaker model pack make themselves is a ConversationError: domain "Vesko.Conversations",
// code 1, and a Russian message that reaches the user unchanged. Errors of the file system
// and of outside libraries are passed on as their own types.
//
//   throw conversationError(QStringLiteral("Некорректный идентификатор разговора"));

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesko {

class ConversationError : public std::exception {
public:
    explicit ConversationError(QString message);
    static QString domain() { return QStringLiteral("Vesko.Conversations"); }
    static int code() { return 1; }
    /// The localized description: the message as given.
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// The error value with `message` as its description.
ConversationError conversationError(QString message);

} // namespace vesko
