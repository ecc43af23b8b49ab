/*
 * Sends the error's own text to the diagnostic log and hands the caller's sentence back unchanged
 * for display.
 */
#include "shownerror.h"

#include "diagnosticlogger.h"

namespace vesko {

QString unexpectedErrorText(const std::exception &error, const QString &category, const QString &sentence)
{
    DiagnosticLogger::shared().warn(category, QStringLiteral("shown as \"%1\": %2").arg(sentence, QString::fromUtf8(error.what())));
    return sentence;
}

} // namespace vesko
