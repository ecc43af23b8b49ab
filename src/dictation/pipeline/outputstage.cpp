/*
 * Gives a dictation's text in the target language, taking the cheapest way first: the unchanged
 * text, then the stored translation, then the translator. The store is asked before the
 * translator, because it supplies the source text and request id the translator must use. A new
 * translation is stored before it is returned, so a failure to store it also fails the stage.
 */
#include "outputstage.h"

#include "filestoreerror.h"

#include <shared/outputlanguage.h>

namespace vesko {

QCoro::Task<DictationOutputStage::Result> DictationOutputStage::translate(QString text, QString language, QString target,
                                                                          QString requestID, CloudRetryStore store,
                                                                          Translator translator, CancellationToken token)
{
    const auto entry = TextOutputLanguage::lookup(target);
    // An unknown target or one equal to the source language leaves the store untouched and the
    // result without a target.
    if (!entry || entry->id == language)
        co_return Result{text, std::nullopt, std::nullopt, false, std::nullopt};
    const QString targetID = entry->id;
    token.throwIfCancelled();
    const CloudRetryStore::TranslationInput input = store.prepareTranslation(requestID, text, targetID);
    if (input.cached)
        co_return Result{*input.cached, targetID, input.requestID, true, input.evidence};
    const QString sourceText = input.text;
    const QString translationID = input.requestID;
    const pipeline::RoutedTranslation routed = co_await translator(sourceText, targetID, translationID);
    token.throwIfCancelled();
    // A blank translation is refused before storing, so it cannot be served from the cache on a
    // retry.
    if (routed.text.trimmed().isEmpty())
        throw FileStoreError(FileStoreError::coderValueNotFound);
    store.storeTranslation(requestID, translationID, routed.text, routed.evidence);
    co_return Result{routed.text, targetID, translationID, false, routed.evidence};
}

} // namespace vesko
