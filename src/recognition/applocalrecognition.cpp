/*
 * Converts engine choices to and from raw strings through one table; text that matches no entry
 * exactly gives no engine.
 */
#include "applocalrecognition.h"

namespace vesko {

namespace {
// Indexed by enum value, so the order must match RecognitionEngineChoice.
const char *const kAppEngineRaw[] = {"automatic", "cloud", "onDevice", "parakeet", "whisperKit", "gigaam", "gigaamCoreML"};
}

QString rawValue(RecognitionEngineChoice engine) { return QString::fromLatin1(kAppEngineRaw[int(engine)]); }

std::optional<RecognitionEngineChoice> engineFromRaw(const QString &raw)
{
    for (int i = 0; i < 7; ++i) {
        if (raw == QLatin1String(kAppEngineRaw[i]))
            return RecognitionEngineChoice(i);
    }
    return std::nullopt;
}

} // namespace vesko
