/*
 * Turns translation codes into reasons with messages, settles the source language of a request,
 * and implements the layer that refuses each translation with one of those reasons.
 */
#include "ondevicetranslation.h"

#include "languagerecognizer.h"

#include <cstring>

namespace vesko {

// Codes are compared by content, so `code` must be a non-null, terminated string.
TranslationReason localTranslationReason(const char *code)
{
    namespace C = LocalTranslationCodes;
    struct Entry {
        const char *code;
        const char *message;
    };
    static const Entry entries[] = {
        {C::backgroundAPIUnavailable, "Локальный перевод на этом компьютере недоступен."},
        {C::sourceUndetermined, "Не удалось определить язык исходного текста."},
        {C::languagesNotInstalled, "Языки локального перевода ещё не загружены. Подготовь их в настройках диктовки."},
        {C::languagesUnavailable, "Локальный перевод пока недоступен для этой пары языков."},
        {C::thermalPressure, "Компьютер нагрет; используем облачный перевод."},
        {C::preparationTimeout, "Локальный перевод ещё готовится. Используем резервный перевод."},
        {C::translationTimeout, "Локальный перевод не завершился вовремя."},
        {C::emptyResult, "Локальный перевод вернул пустой текст."},
        {C::translationFailed, "Локальный перевод завершился ошибкой."},
    };
    for (const Entry &e : entries) {
        if (std::strcmp(e.code, code) == 0)
            return {QString::fromLatin1(e.code), QString::fromUtf8(e.message)};
    }
    // An unknown code is reported as translationFailed. Index 8 is that row of the table, so
    // inserting or moving rows means changing the index too.
    return {QString::fromLatin1(C::translationFailed), QString::fromUtf8(entries[8].message)};
}

std::optional<QString> resolvedTranslationSource(const QString &text, const QString &source)
{
    // An explicit source is returned as it stands, without a look at the text.
    if (source != u"auto")
        return source;
    const auto hypothesis = dominantLanguage(text);
    if (hypothesis && hypothesis->probability >= 0.6)
        return hypothesis->language;
    return std::nullopt;
}

QCoro::Task<RoutedTranslation> UnavailableOnDeviceTranslation::translate(QString, QString, QString, bool,
                                                                         CancellationToken token)
{
    token.throwIfCancelled();
    throw LocalTranslationUnavailable(localTranslationReason(LocalTranslationCodes::backgroundAPIUnavailable));
    // Never reached, but the co_return makes this function a coroutine, so the exceptions above
    // reach whoever awaits the task instead of leaving the call itself.
    co_return RoutedTranslation{};
}

QCoro::Task<QString> UnavailableOnDeviceTranslation::availability(QString, QString)
{
    co_return QStringLiteral("unavailable");
}

UnavailableOnDeviceTranslation &UnavailableOnDeviceTranslation::shared()
{
    // Built on the first call and then shared; the class holds no state of its own.
    static UnavailableOnDeviceTranslation instance;
    return instance;
}

} // namespace vesko
