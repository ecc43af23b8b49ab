/*
 * Sends a line to the shared diagnostic logger as info, under one category.
 */
#include "flowviews.h"

#include <support/diagnosticlogger.h>

namespace vesko::app::live {

void logLine(const QString &line) { DiagnosticLogger::shared().info(QStringLiteral("LiveDictation"), line); }

} // namespace vesko::app::live
