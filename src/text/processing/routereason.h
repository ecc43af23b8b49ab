#pragma once
// @brief Why a dictation or a translation went where it went: a machine-readable code with
// its Russian message, {"code": ..., "message": ...}, both required. The recording pipeline's
// routes and the translation records (the fallback reason of an evidence, the reason of an
// unavailable on-device translation) share this one type.

#include <shared/recordcodingfwd.h>

#include <QString>

namespace vesko {

struct RecognitionRouteReason {
    QString code;
    QString message;

    /// "model_not_ready": automatic dictation without a usable local engine, cloud available.
    static RecognitionRouteReason modelNotReady();
    /// "local_inference_failed": the last local attempt failed, cloud available.
    static RecognitionRouteReason localInferenceFailed();
    /// "offline_model_missing": no local engine and no cloud; `message` says what this build
    /// can do about the model (recognition's missingModelText()).
    static RecognitionRouteReason offlineModelMissing(QString message);
    /// "offline_preparation_failed": the local attempt failed and no cloud.
    static RecognitionRouteReason offlinePreparationFailed();

    VESKO_CODED_RECORD(RecognitionRouteReason)
};

} // namespace vesko
