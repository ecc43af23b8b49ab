/*
 * Builds the texts of download errors and sorts failures by log identity, user message and whether
 * another attempt makes sense. The sorting functions rethrow the given exception_ptr and let the
 * catch clauses pick the answer, so the pointer must hold an exception and a derived type must be
 * caught before its base. The two retry classifiers differ in their default: isTransient refuses
 * errors it does not list, while mayRetry accepts them.
 */
#include "downloaderrors.h"

#include <QStorageInfo>

#include "cancellation.h"
#include "localrecognitionengine.h"

#include "shownerror.h"

#include <speech/errors.h>

#include <algorithm>
#include <set>

namespace vesko {

// Calling message() this early works because it reads only m_status, which the class declares
// before m_what. Swapping the two fields would format an uninitialised number.
ModelDownloadHTTPError::ModelDownloadHTTPError(int status)
    : m_status(status)
    , m_what(message().toStdString())
{
}

QString ModelDownloadHTTPError::message() const
{
    if (isRefusal())
        return QStringLiteral("Сервер не отдаёт файлы этой модели (ошибка %1). Обнови Vesko или выбери другую модель.").arg(m_status);
    if (isServerFailure())
        return QStringLiteral("Сервер с моделью не смог ответить (ошибка %1). Vesko попробует снова автоматически.").arg(m_status);
    // Statuses in neither group end here, such as 408 and 429, which the retry classifiers still
    // accept.
    return QStringLiteral("Сервер с моделью ответил ошибкой ") + QString::number(m_status) + QLatin1Char('.');
}

QString NotEnoughSpaceError::gigabytes(qint64 bytes)
{
    // Adding one less than a tenth of a gigabyte makes the integer division round up:
    // 3,712,345,678 bytes become 38 tenths and print as "3,8 ГБ", while a single byte prints as
    // "0,1 ГБ". Negative input counts as zero.
    const qint64 tenths = (std::max<qint64>(bytes, 0) + 99'999'999) / 100'000'000;
    return QStringLiteral("%1,%2 ГБ").arg(tenths / 10).arg(tenths % 10);
}

QString NotEnoughSpaceError::message() const
{
    return QStringLiteral("Для загрузки и подготовки модели нужно %1 свободного места, а свободно %2. "
                          "Освободи место — подготовка продолжится автоматически.")
        .arg(gigabytes(m_needed), gigabytes(m_available));
}

// The text is built from m_detail because the parameter has already been moved from; this relies
// on m_detail being declared before m_what.
NetworkTransferError::NetworkTransferError(int urlErrorCode, QString detail)
    : m_code(urlErrorCode)
    , m_detail(std::move(detail))
    , m_what(("transfer failed (" + std::to_string(urlErrorCode) + "): ") + m_detail.toStdString())
{
}

// Several Qt errors share one code, with proxy failures treated like those of the host itself.
// Anything not listed becomes unknown (-1), which isTransient does not accept, so a new case here
// can also change what is retried.
NetworkTransferError NetworkTransferError::fromReply(QNetworkReply::NetworkError error, const QString &detail)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return {timedOut, detail};
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return {cannotFindHost, detail};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return {cannotConnectToHost, detail};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return {networkConnectionLost, detail};
    case QNetworkReply::NetworkSessionFailedError:
        return {notConnectedToInternet, detail};
    case QNetworkReply::SslHandshakeFailedError:
        return {secureConnectionFailed, detail};
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownServerError:
        return {badServerResponse, detail};
    default:
        return {unknown, detail};
    }
}

bool volumeIsNearlyFull(const QString &path)
{
    // The validity test has to come first: bytesAvailable() is -1 for an invalid volume and would
    // pass as nearly full. The limit is 16,777,216 bytes, counted from the space available to the
    // current user.
    QStorageInfo volume(path);
    volume.refresh();
    // A write fails with a few blocks still free (reserved blocks, metadata): below a few
    // megabytes the volume counts as full.
    return volume.isValid() && volume.bytesAvailable() < 16 * 1024 * 1024;
}

// NotEnoughSpaceError has no clause of its own and is logged as a LocalRecognitionError with the
// insufficientSpace code. That code is the enum's numeric value, so reordering the enum changes
// the log lines. DiskFullError and ModelDownloadFailed, among others, share the general
// "Vesko.Error" with code 1.
ErrorIdentity errorIdentity(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkTransferError &e) {
        return {QStringLiteral("NSURLErrorDomain"), e.urlErrorCode()};
    } catch (const LocalRecognitionError &e) {
        return {QStringLiteral("Vesko.LocalRecognitionError"), static_cast<int>(e.code())};
    } catch (const ModelDownloadHTTPError &e) {
        return {QStringLiteral("Vesko.ModelDownloadHTTPError"), e.status()};
    } catch (const ModelFileRefused &) {
        return {QStringLiteral("Vesko.ModelFileRefused"), 1};
    } catch (const ModelDownloadStalled &) {
        return {QStringLiteral("Vesko.ModelDownloadStalled"), 1};
    } catch (const WiFiRequired &) {
        return {QStringLiteral("Vesko.LocalModelDownloadConnection.WiFiRequired"), 1};
    } catch (const CancelledError &) {
        return {QStringLiteral("Swift.CancellationError"), 1};
    } catch (const std::exception &) {
        return {QStringLiteral("Vesko.Error"), 1};
    } catch (...) {
        return {QStringLiteral("Vesko.Error"), 1};
    }
}

// NotEnoughSpaceError must stay ahead of LocalRecognitionError, its base, or the text would lose
// the needed and available sizes. The std::exception clause has to follow the specific ones for
// the same reason. A thrown value outside these types gives an empty string.
QString downloadErrorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NotEnoughSpaceError &e) {
        return e.message();
    } catch (const LocalRecognitionError &e) {
        return e.message();
    } catch (const ModelDownloadHTTPError &e) {
        return e.message();
    } catch (const ModelFileRefused &) {
        return ModelFileRefused::message();
    } catch (const ModelDownloadStalled &) {
        return ModelDownloadStalled::message();
    } catch (const ModelDownloadFailed &e) {
        // The server failing every time is no lost connection.
        if (const auto status = httpStatusOf(e.underlying()))
            return ModelDownloadHTTPError(*status).message();
        // Reached when the last attempt's error carries no HTTP status, such as a stall; with a
        // 503 inside, the server failure text is returned instead.
        return ModelDownloadFailed::message();
    } catch (const WiFiRequired &) {
        return WiFiRequired::message();
    } catch (const TranscriberError &e) {
        return e.message();
    } catch (const DiskFullError &) {
        return DiskFullError::message();
    } catch (const speech::EngineError &e) {
        // A model folder the engine cannot read (a missing file, a manifest that does not
        // match the weights): what the user can do is load it again.
        return unexpectedErrorText(e, QStringLiteral("ModelDownload"),
                                   LocalRecognitionError::message(LocalRecognitionError::Code::damagedModel));
    } catch (const NetworkTransferError &e) {
        if (e.urlErrorCode() == NetworkTransferError::cannotWriteToFile)
            return unexpectedErrorText(e, QStringLiteral("ModelDownload"),
                                       QStringLiteral("Не удалось записать файлы модели на диск. Проверь свободное место и повтори загрузку."));
        return unexpectedErrorText(e, QStringLiteral("ModelDownload"),
                                   QStringLiteral("Не удалось загрузить файлы модели: связь прервалась. Проверь интернет и повтори загрузку."));
    } catch (const ModelAssetTableError &e) {
        return unexpectedErrorText(e, QStringLiteral("ModelDownload"), localengine::notDownloadableText());
    } catch (const InsecureDownloadError &e) {
        return unexpectedErrorText(e, QStringLiteral("ModelDownload"),
                                   QStringLiteral("Файлы модели загружаются только по защищённому соединению. Обнови Vesko и повтори загрузку."));
    } catch (const std::exception &e) {
        return unexpectedErrorText(e, QStringLiteral("ModelDownload"), QStringLiteral("Не удалось подготовить модель. Попробуй ещё раз."));
    } catch (...) {
        return {};
    }
}

// Looks only at the outer error: a ModelDownloadFailed is not opened and counts as not final. This
// fits withRetries, which rethrows errors its classifier rejects, and a second wrong file, without
// wrapping them.
bool isFinalDownloadRefusal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelAssetTableError &) {
        return true;
    } catch (const ModelDownloadHTTPError &e) {
        return e.isRefusal();
    } catch (const ModelFileRefused &) {
        // Already fetched twice and wrong both times: the next launch asks again.
        return true;
    } catch (...) {
    }
    return false;
}

std::optional<int> httpStatusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadHTTPError &e) {
        return e.status();
    } catch (const ModelDownloadFailed &e) {
        // Recursion finds the status through nested failures; a wrapper with no underlying error
        // ends the search, since a null pointer must not be rethrown.
        return e.underlying() ? httpStatusOf(e.underlying()) : std::nullopt;
    } catch (...) {
    }
    return std::nullopt;
}

// Transfer errors are looked up by code: a time-out (-1001) is retried, while unknown (-1) is not.
// Errors without a clause, such as DiskFullError and WiFiRequired, are not retried either.
bool isTransient(const std::exception_ptr &error)
{
    static const std::set<int> transientUrlCodes = {
        -1001, // timedOut
        -1005, // networkConnectionLost
        -1009, // notConnectedToInternet
        -1004, // cannotConnectToHost
        -1003, // cannotFindHost
        -1006, // dnsLookupFailed
        -1200, // secureConnectionFailed
        -1011, // badServerResponse
        -1008, // resourceUnavailable
        -2000, // cannotLoadFromNetwork
        -997,  // backgroundSessionWasDisconnected
        -1017, // cannotParseResponse
        -1014, // zeroByteResource
        -3006, // downloadDecodingFailedMidStream
        -3007, // downloadDecodingFailedToComplete
        -3003, // cannotWriteToFile
        -1019, // callIsActive
        -1020, // dataNotAllowed
        -1018, // internationalRoamingOff
        -1010, // redirectToNonExistentLocation
        -1007, // httpTooManyRedirects
    };
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return false;
    } catch (const ModelDownloadStalled &) {
        return true;
    } catch (const ModelDownloadHTTPError &e) {
        // A hub that refuses the file (403, 404) refuses it next time too.
        const int s = e.status();
        // 408 (request time-out) and 429 (too many requests) are the client errors that can pass
        // with time.
        return s == 408 || s == 429 || s > 499;
    } catch (const ModelFileRefused &) {
        return true;
    } catch (const LocalRecognitionError &e) {
        return e.allowsDownloadRetry();
    } catch (const NetworkTransferError &e) {
        return transientUrlCodes.count(e.urlErrorCode()) > 0;
    } catch (...) {
        return false;
    }
}

// Lists the errors that must not be repeated and accepts the rest, because an outside package can
// throw types unknown here. A NetworkTransferError with code -1 is therefore retried here but not
// by isTransient.
bool mayRetry(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return false;
    } catch (const WiFiRequired &) {
        return false;
    } catch (const LocalRecognitionError &e) {
        // A damaged model can be fetched again; the other codes, including the insufficientSpace
        // of NotEnoughSpaceError, end the attempts.
        return e.code() == LocalRecognitionError::Code::damagedModel;
    } catch (const DiskFullError &) {
        return false;
    } catch (const ModelDownloadHTTPError &e) {
        const int s = e.status();
        return s == 408 || s == 429 || s > 499;
    } catch (const ModelAssetTableError &) {
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace vesko
