#pragma once
// @brief The output stage of a dictation: its translation into the chosen output language,
// fixed once in the draft so that a retry delivers the stored translation.
//
// The translation input (source text and request id) is fixed in the draft first; a stored
// translation for the same target is reused without calling the translator; a new one is
// stored only while the draft still names the same translation request (the store's
// compare-and-set), so a translation that finishes after its draft was re-targeted is dropped.
#include "cloudretrystore.h"

#include "cancellation.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vesko {

class DictationOutputStage {
public:
    DictationOutputStage() = delete;

    struct Result {
        QString text;
        std::optional<QString> target;
        std::optional<QString> translationID;
        bool usedCache = false;
        std::optional<pipeline::TranslationEvidence> evidence;
    };
    /// (text, target, translation request id) -> the routed translation.
    using Translator = std::function<QCoro::Task<pipeline::RoutedTranslation>(QString, QString, QString)>;

    /// Throws CancelledError, the store's errors, the translator's errors, FileStoreError
    /// coderValueNotFound (blank translation) and fileWriteNoPermission (re-targeted meanwhile).
    static QCoro::Task<Result> translate(QString text, QString language, QString target, QString requestID, CloudRetryStore store,
                                         Translator translator, CancellationToken token = {});
};

} // namespace vesko
