#include "applocalrecognition.h"

namespace vesko::app {

namespace {
const char *const kAppEngineRaw[] = {"automatic", "cloud", "onDevice", "parakeet", "whisperKit", "gigaam", "gigaamCoreML"};
}

QString rawValue(AppRecognitionEngine engine) { return QString::fromLatin1(kAppEngineRaw[int(engine)]); }

std::optional<AppRecognitionEngine> engineFromRaw(const QString &raw)
{
    for (int i = 0; i < 7; ++i) {
        if (raw == QLatin1String(kAppEngineRaw[i]))
            return AppRecognitionEngine(i);
    }
    return std::nullopt;
}

} // namespace vesko::app
