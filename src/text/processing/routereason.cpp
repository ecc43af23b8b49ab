/*
 * Builds the fixed route reasons and converts a reason to and from its two-key record; encode()
 * and decode() must agree on the key names.
 */
#include "routereason.h"

#include <shared/recordcoding.h>

namespace vesko {

RecognitionRouteReason RecognitionRouteReason::modelNotReady()
{
    return {QStringLiteral("model_not_ready"), QStringLiteral("Локальная модель ещё не подготовлена или выгружена из памяти.")};
}

RecognitionRouteReason RecognitionRouteReason::localInferenceFailed()
{
    return {QStringLiteral("local_inference_failed"), QStringLiteral("Локальная обработка завершилась ошибкой.")};
}

RecognitionRouteReason RecognitionRouteReason::offlineModelMissing(QString message)
{
    // Only the code is fixed here; the caller's text is moved in unchanged.
    return {QStringLiteral("offline_model_missing"), std::move(message)};
}

RecognitionRouteReason RecognitionRouteReason::offlinePreparationFailed()
{
    return {QStringLiteral("offline_preparation_failed"),
            QStringLiteral("Не удалось подготовить данные для распознавания. Открой Vesko и попробуй ещё раз.")};
}

RecognitionRouteReason RecognitionRouteReason::decode(const coding::ObjectReader &in)
{
    // The braces fill the fields in declaration order, code before message. Both are QString, so a
    // swap would still compile.
    return {in.required<QString>("code"), in.required<QString>("message")};
}

void RecognitionRouteReason::encode(coding::ObjectWriter &out) const
{
    out.put("code", code);
    out.put("message", message);
}

} // namespace vesko
