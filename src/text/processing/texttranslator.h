#pragma once
// @brief On-device translation and its failure.

#include <QString>

#include <QCoroTask>

#include <exception>

namespace vesko {

/// An on-device translation failure with its code.
class LocalTranslationError : public std::exception {
public:
    explicit LocalTranslationError(QString code) : m_code(std::move(code)) {}
    const QString &code() const { return m_code; }
    const char *what() const noexcept override { return "local translation failed"; }

private:
    QString m_code;
};

/// On-device translation (translation area); none exists on Linux.
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    /// Throws LocalTranslationError.
    virtual QCoro::Task<QString> translate(QString text, QString source, QString target) = 0;
};

} // namespace vesko
