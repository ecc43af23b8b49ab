// A stored crash or hang report, as the upload pass reads it: whatever the file holds, what
// leaves is either nothing or a JSON object of the allowed members, and its identifier is a
// version-4 UUID.
#include "fuzzentry.h"

#include <diagnostics/crashreportfile.h>

#include <cstdlib>

namespace vesko::fuzz {

int crashReports(const QByteArray &input)
{
    const std::optional<QByteArray> payload = CrashReportFile::sanitizedPayload(input);
    if (payload) {
        const nlohmann::json sent = nlohmann::json::parse(payload->toStdString(), nullptr, false);
        if (!sent.is_object())
            std::abort();
        for (const auto &[key, value] : sent.items()) {
            const bool span = key == "timeStampBegin" || key == "timeStampEnd";
            const bool list = key == "crashDiagnostics" || key == "hangDiagnostics";
            if (!span && !(list && value.is_array()))
                std::abort();
        }
        // The reduced payload is itself a report the sanitiser accepts.
        if (!CrashReportFile::sanitizedPayload(*payload))
            std::abort();
    }
    const QString id = CrashReportFile::reportID(input).toString(QUuid::WithoutBraces);
    if (id.size() != 36 || id[14] != u'4' || !QStringLiteral("89ab").contains(id[19]))
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
