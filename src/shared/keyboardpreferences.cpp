/*
 * Converts the keyboard settings record to and from a JSON object, one key at a time. decode()
 * pulls the fields through the reader, which throws on a bad value, so the caller gets a complete
 * record or an exception. encode() hands the same keys to the writer; the two lists are kept by
 * hand, so a key must be spelled alike in both.
 */
#include "keyboardpreferences.h"

namespace vesko {

SharedKeyboardPreferences SharedKeyboardPreferences::decode(const coding::ObjectReader &in)
{
    SharedKeyboardPreferences p;
    p.isHapticsEnabled = in.required<bool>("isHapticsEnabled");
    p.playCueSoundsInSilentMode = in.required<bool>("playCueSoundsInSilentMode");
    p.flowAutoStop = in.required<SharedFlowAutoStopOption>("flowAutoStop");
    // The fallbacks from here on equal the member initialisers in the header; change both
    // together, or a default-constructed record and one decoded without the key will differ.
    p.textStyle = in.optionalOr("textStyle", SharedTextStyle::formal);
    p.customStylePrompt = in.optional<QString>("customStylePrompt");
    p.autoSpaceAfterPunctuation = in.optionalOr("autoSpaceAfterPunctuation", true);
    p.allowMultipleSpaces = in.optionalOr("allowMultipleSpaces", false);
    p.periodOnDoubleSpace = in.optionalOr("periodOnDoubleSpace", true);
    p.autoPairBrackets = in.optionalOr("autoPairBrackets", true);
    p.dictationLanguage = in.optionalOr("dictationLanguage", QStringLiteral("ru"));
    p.outputLanguage = in.optional<QString>("outputLanguage");
    p.betaVoiceFirst = in.optionalOr("betaVoiceFirst", true);
    p.isKeyClickSoundEnabled = in.optionalOr("isKeyClickSoundEnabled", true);
    p.autoCapitalization = in.optionalOr("autoCapitalization", true);
    p.keepFinalDictationPeriod = in.optionalOr("keepFinalDictationPeriod", false);
    return p;
}

void SharedKeyboardPreferences::encode(coding::ObjectWriter &out) const
{
    out.put("isHapticsEnabled", isHapticsEnabled);
    out.put("playCueSoundsInSilentMode", playCueSoundsInSilentMode);
    out.put("flowAutoStop", flowAutoStop);
    out.put("textStyle", textStyle);
    // An empty prompt is still written and so stays distinct from no prompt.
    out.putOptional("customStylePrompt", customStylePrompt);
    out.put("dictationLanguage", dictationLanguage);
    out.putOptional("outputLanguage", outputLanguage);
    out.put("betaVoiceFirst", betaVoiceFirst);
    out.put("isKeyClickSoundEnabled", isKeyClickSoundEnabled);
    out.put("autoSpaceAfterPunctuation", autoSpaceAfterPunctuation);
    out.put("allowMultipleSpaces", allowMultipleSpaces);
    out.put("periodOnDoubleSpace", periodOnDoubleSpace);
    out.put("autoPairBrackets", autoPairBrackets);
    out.put("autoCapitalization", autoCapitalization);
    out.put("keepFinalDictationPeriod", keepFinalDictationPeriod);
}

} // namespace vesko
