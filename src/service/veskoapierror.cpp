/*
 * Creates the service client's errors and picks the Russian sentence a person sees for each.
 * errorMessage() words HTTP refusals, mapURLError() words transport failures, and describe() holds
 * the fixed sentences of the kinds that carry no message. userFacingDescription() takes any caught
 * exception and leads it to one of these texts or to an empty string. The only shared state is the
 * support address, which is read while a sentence is being built, so changing it later does not
 * alter errors that already exist.
 */
#include "veskoapierror.h"

#include <mutex>

#include <support/shownerror.h>

namespace vesko {

namespace {
// Guards g_supportAddress. The getter copies the string while holding the lock, so callers never
// keep a reference to the shared value.
std::mutex g_supportMutex;
QString g_supportAddress = QStringLiteral("support@vesko.app");

QString describe(VeskoAPIError::Kind kind, const QString &message)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a text. The return after the switch covers values outside the enumerators.
    switch (kind) {
    case VeskoAPIError::Kind::network:
    case VeskoAPIError::Kind::api:
        return message;
    case VeskoAPIError::Kind::invalidBaseURL:
        return QStringLiteral("Укажи корректный адрес сервера.");
    case VeskoAPIError::Kind::invalidResponse:
        return QStringLiteral("Сервер вернул неожиданный ответ.");
    case VeskoAPIError::Kind::offline:
        return QStringLiteral("Нет интернета. Проверь подключение и повтори.");
    }
    return message;
}
} // namespace

VeskoAPIError::VeskoAPIError(Kind kind, int status, std::optional<QString> code, QString message)
    : m_kind(kind)
    , m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_what(describe(m_kind, m_message).toStdString())
{
}

VeskoAPIError VeskoAPIError::network(QString message) { return VeskoAPIError(Kind::network, 0, std::nullopt, std::move(message)); }
VeskoAPIError VeskoAPIError::api(int statusCode, std::optional<QString> backendCode, QString message)
{
    return VeskoAPIError(Kind::api, statusCode, std::move(backendCode), std::move(message));
}
VeskoAPIError VeskoAPIError::invalidBaseURL() { return VeskoAPIError(Kind::invalidBaseURL, 0, std::nullopt, {}); }
VeskoAPIError VeskoAPIError::invalidResponse() { return VeskoAPIError(Kind::invalidResponse, 0, std::nullopt, {}); }
VeskoAPIError VeskoAPIError::offline() { return VeskoAPIError(Kind::offline, 0, std::nullopt, {}); }

QString VeskoAPIError::description() const { return describe(m_kind, m_message); }

void setSupportContactAddress(const QString &address)
{
    std::lock_guard lock(g_supportMutex);
    g_supportAddress = address;
}

QString supportContactAddress()
{
    std::lock_guard lock(g_supportMutex);
    return g_supportAddress;
}

bool readsAsRussianSentence(const QString &text)
{
    // A route's or a framework's own words ("No route for GET ...") are no sentence for people:
    // only a message written in Russian is shown as the service wrote it.
    qsizetype cyrillic = 0;
    qsizetype latin = 0;
    // Digits, spaces and punctuation belong to neither script and do not count. "Ошибка API"
    // passes with 6 Cyrillic letters against 3 Latin, "Код HTTP" fails with 3 against 4, and a tie
    // passes. The test for at least one Cyrillic letter rejects empty text and bare numbers, which
    // would otherwise tie at 0 to 0.
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Cyrillic)
            ++cyrillic;
        else if (c.script() == QChar::Script_Latin)
            ++latin;
    }
    return cyrillic > 0 && cyrillic >= latin;
}

QString errorMessage(int status, const std::optional<QString> &code, const std::optional<QString> &serverMessage)
{
    const bool hasServer = serverMessage && readsAsRussianSentence(*serverMessage);
    // Prefers the service's sentence when it is fit to show. Only the branches that call this can
    // display the service's words; the others return fixed text whatever the message says.
    auto serverOr = [&](const QString &fallback) { return hasServer ? *serverMessage : fallback; };
    // A code not listed here falls through to the status checks. With an unknown code, a 503 still
    // gets its fixed sentence, while a 409 shows the service's Russian message if there is one.
    if (code) {
        const QString &c = *code;
        if (c == u"summary_unavailable")
            return serverOr(QStringLiteral("Не удалось подготовить итоги. Разговор сохранён; попробуй ещё раз."));
        if (c == u"transcription_identity_conflict")
            return QStringLiteral("Эта попытка относится к другой записи. Исходная запись сохранена.");
        if (c == u"transcription_deleted")
            return QStringLiteral("Эта запись уже удалена. Повторная отправка не восстановит её.");
        if (c == u"transcription_timeout")
            return QStringLiteral("Обработка записи заняла слишком много времени. Повтори попытку.");
        if (c == u"transcription_busy")
            return QStringLiteral("Другая запись ещё обрабатывается. Повтори попытку после её завершения.");
        if (c == u"unauthorized")
            return QStringLiteral("Сессия истекла. Войди в Vesko снова.");
        if (c == u"auth_context_unavailable")
            return QStringLiteral("Не удалось проверить доступ к аккаунту. Попробуй ещё раз.");
        if (c == u"internal_error")
            return QStringLiteral("На сервере произошла ошибка. Попробуй ещё раз.");
        if (c == u"egress_unavailable" || c == u"egress_auth_failed")
            return QStringLiteral("Сервис расшифровки недоступен. Повтори попытку.");
        if (c == u"unsupported_transcription_model")
            return QStringLiteral("Эта модель недоступна для выбранного провайдера. Обнови настройки расшифровки.");
        if (c == u"unsupported_transcription_provider")
            return QStringLiteral("Выбранный провайдер расшифровки пока недоступен.");
        if (c == u"invalid_credentials")
            return QStringLiteral("Неверный email или пароль");
        if (c == u"email_not_confirmed")
            return QStringLiteral("Почта не подтверждена. Проверь письмо и перейди по ссылке");
        if (c == u"email_exists")
            return QStringLiteral("Пользователь с таким email уже существует");
        if (c == u"invalid_token")
            return QStringLiteral("Ссылка недействительна или срок её действия истёк");
        if (c == u"export_rate_limited")
            return QStringLiteral("Экспорт доступен раз в 24 часа. Попробуй позже.");
        if (c == u"referrals_unavailable")
            return serverOr(QStringLiteral("Не удалось загрузить друзей и бонусы. Попробуй ещё раз."));
        // The fallback is assembled before serverOr() chooses, so the address lock is taken
        // briefly even when the service's own sentence wins.
        if (c == u"support_rate_limited")
            return serverOr(QStringLiteral("Слишком много обращений за сутки. Напиши на ") + supportContactAddress() + u'.');
        if (c == u"rate_limited") {
            // This code covers more than one limit, and the beginning of the message tells the
            // export limit apart. The comparison is case-sensitive, and the message itself is not
            // shown.
            if (serverMessage && serverMessage->startsWith(QStringLiteral("Экспорт")))
                return QStringLiteral("Экспорт доступен раз в 24 часа. Попробуй позже.");
            return QStringLiteral("Слишком много попыток. Попробуй чуть позже");
        }
        if (c == u"password_not_available")
            return QStringLiteral("Для этого способа входа удаление аккаунта по паролю недоступно.");
        if (c == u"validation_error") {
            // Searches the raw message instead of using hasServer, because the English phrase
            // would not pass as a Russian sentence. Lowercasing makes the search ignore case.
            if (serverMessage && serverMessage->toLower().contains(QStringLiteral("duration exceeds")))
                return QStringLiteral("Запись слишком длинная. Попробуй более короткую.");
            return QStringLiteral("Не удалось обработать запись. Проверь данные и попробуй снова.");
        }
        if (c == u"transcription_region_blocked")
            return QStringLiteral("Сервер расшифровки сейчас недоступен. Попробуй позже, а если ошибка повторяется — напиши в поддержку");
        if (c == u"transcription_provider_busy" || c == u"transcription_failed")
            return QStringLiteral("Сервер расшифровки временно недоступен. Попробуй ещё раз.");
    }
    // Reached when the reply had no usable code or an unknown one. From here to the last line the
    // service's message is ignored.
    if (status == 429)
        return QStringLiteral("Слишком много попыток. Попробуй чуть позже.");
    if (status == 401)
        return QStringLiteral("Сессия истекла. Войди в Vesko снова.");
    if (status == 502 || status == 503)
        return QStringLiteral("Сервер расшифровки временно недоступен. Попробуй ещё раз.");
    if (status == 504)
        return QStringLiteral("Расшифровка заняла слишком много времени. Попробуй более короткую запись.");
    // 502, 503 and 504 have returned above, so this takes the rest of the 5xx range. Other
    // statuses, such as 404 or 409, go on to the fallback below.
    if (status == 500 || status == 501 || (status >= 505 && status <= 599))
        return QStringLiteral("На сервере произошла ошибка. Попробуй ещё раз.");
    return serverOr(QStringLiteral("Не удалось выполнить запрос. Попробуй ещё раз."));
}

VeskoAPIError mapURLError(const TransportError &error)
{
    // Lack of a connection keeps a kind of its own, so callers can recognise it through kind().
    // The other codes all become `network` and differ only in their sentence; `detail` is not
    // carried over.
    switch (error.code) {
    case TransportError::Code::timedOut:
        return VeskoAPIError::network(QStringLiteral("Сервер долго отвечает. Попробуй ещё раз."));
    case TransportError::Code::notConnected:
        return VeskoAPIError::offline();
    case TransportError::Code::connectionLost:
        return VeskoAPIError::network(QStringLiteral("Соединение прервалось. Проверь подключение и повтори."));
    case TransportError::Code::cannotFindHost:
    case TransportError::Code::cannotConnect:
        return VeskoAPIError::network(QStringLiteral("Не удалось подключиться к серверу Vesko."));
    case TransportError::Code::other:
        break;
    }
    return VeskoAPIError::network(QStringLiteral("Не удалось связаться с сервером. Попробуй ещё раз."));
}

QString userFacingDescription(const std::exception_ptr &error)
{
    // Rethrowing is how the stored exception's real type is recovered, so `error` must hold an
    // exception. VeskoAPIError and TransportError both derive from std::exception, so their
    // handlers have to stay ahead of the general one or their texts would be lost.
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const TransportError &e) {
        return mapURLError(e).description();
    } catch (const std::exception &e) {
        // Not worded for people: logged, and the caller's own sentence stands instead.
        unexpectedErrorText(e, QStringLiteral("Service"), {});
        return {};
    } catch (...) {
        return {};
    }
}

} // namespace vesko
