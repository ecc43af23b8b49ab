#pragma once
// @brief The service's stylization request as note text jobs use it.

#include <QString>

#include <QCoroTask>

#include <optional>

namespace vesko {

/// The service's stylization request (text processing area).
class TextStylizer {
public:
    virtual ~TextStylizer() = default;
    virtual QCoro::Task<QString> requestStylization(QString requestID, QString text, QString style, std::optional<QString> customPrompt,
                                                    QString provider, QString baseURL, QString token) = 0;
};

} // namespace vesko
