#pragma once
// @brief The companion keyboard's settings, published in the bridge document.
//
// Three keys are required (isHapticsEnabled, playCueSoundsInSilentMode, flowAutoStop); every
// other non-optional field falls back to its default when absent or null, while a present
// value of the wrong type still fails. Encoding writes everything but the two optional strings
// when they have no value.

#include "recordcoding.h"
#include "textstyle.h"

#include <QString>

#include <optional>

namespace vesko {

struct SharedKeyboardPreferences {
    bool isHapticsEnabled = false;
    bool playCueSoundsInSilentMode = false;
    SharedFlowAutoStopOption flowAutoStop = SharedFlowAutoStopOption::immediate;
    SharedTextStyle textStyle = SharedTextStyle::formal;
    std::optional<QString> customStylePrompt;
    QString dictationLanguage = QStringLiteral("ru");
    std::optional<QString> outputLanguage;
    bool betaVoiceFirst = true;
    bool isKeyClickSoundEnabled = true;
    bool autoSpaceAfterPunctuation = true;
    bool allowMultipleSpaces = false;
    bool periodOnDoubleSpace = true;
    bool autoPairBrackets = true;
    bool autoCapitalization = true;
    bool keepFinalDictationPeriod = false;
    VESKO_CODED_RECORD(SharedKeyboardPreferences)
};

} // namespace vesko
