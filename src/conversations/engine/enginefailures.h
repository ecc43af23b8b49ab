#pragma once
// @brief The text a failure of one of the model's operations shows. Internal to the engine
// (beside enginetasks.h).

#include <conversations/records/conversationerror.h>
#include <recognition/downloaderrors.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>
#include <support/cancelledfailure.h>

#include <QString>

#include <exception>

namespace vesko::enginetasks {

/// The localized description of a failure, as the user sees it.
inline QString errorDescription(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConversationError &e) {
        return e.message();
    } catch (const CancelledError &) {
        return QStringLiteral("Запись отменена");
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const TransportError &e) {
        return mapURLError(e).description();
    } catch (const DictationPrivacyError &e) {
        return e.description();
    } catch (...) {
    }
    const QString text = downloadErrorMessage(error);
    return text.isEmpty() ? QStringLiteral("Неизвестная ошибка") : text;
}

} // namespace vesko::enginetasks
