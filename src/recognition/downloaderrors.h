#pragma once
// Errors of model downloads and how they are classified for another attempt.
//
// Log lines name an error by a domain and a code; transfer errors use the URL-error codes
// the service's original clients log, so the lines read the same on every platform.

#include "localrecognitionengine.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vesko {

/// The server answered a finished transfer with a status outside 200-299.
class ModelDownloadHTTPError : public std::exception {
public:
    explicit ModelDownloadHTTPError(int status);
    int status() const { return m_status; }
    /// 401, 403, 404 or 410: the hub does not offer the file, and asking again changes nothing.
    bool isRefusal() const { return m_status == 401 || m_status == 403 || m_status == 404 || m_status == 410; }
    /// 5xx: the server failed; worth another try after a pause.
    bool isServerFailure() const { return m_status > 499 && m_status < 600; }
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_status;
    std::string m_what;
};

/// A transfer failed on the network (or writing its file). `urlErrorCode` is the URL-error
/// code of the failure (-1001 timed out, -1005 connection lost, -3003 cannot write, ...).
class NetworkTransferError : public std::exception {
public:
    NetworkTransferError(int urlErrorCode, QString detail);
    static NetworkTransferError fromReply(QNetworkReply::NetworkError error, const QString &detail);
    int urlErrorCode() const { return m_code; }
    QString detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.c_str(); }

    static constexpr int timedOut = -1001;
    static constexpr int cannotFindHost = -1003;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int networkConnectionLost = -1005;
    static constexpr int notConnectedToInternet = -1009;
    static constexpr int badServerResponse = -1011;
    static constexpr int secureConnectionFailed = -1200;
    static constexpr int cannotWriteToFile = -3003;
    static constexpr int unknown = -1;

private:
    int m_code;
    QString m_detail;
    std::string m_what;
};

/// A download URL that is neither HTTPS nor plain HTTP to this machine.
class InsecureDownloadError : public std::exception {
public:
    const char *what() const noexcept override { return "model downloads use HTTPS only"; }
};

/// No counted progress for the stall time-out.
class ModelDownloadStalled : public std::exception {
public:
    static QString message() { return QStringLiteral("Загрузка остановилась: данные перестали приходить."); }
    const char *what() const noexcept override { return "download stalled"; }
};

/// Every attempt was used up; `underlying` is the last attempt's error.
class ModelDownloadFailed : public std::exception {
public:
    ModelDownloadFailed(int attempts, std::exception_ptr underlying)
        : m_attempts(attempts)
        , m_underlying(std::move(underlying))
    {
    }
    int attempts() const { return m_attempts; }
    std::exception_ptr underlying() const { return m_underlying; }
    static QString message()
    {
        return QStringLiteral("Не удалось загрузить файлы модели: связь несколько раз прерывалась. Проверь интернет и "
                              "нажми «Повторить» — загрузка продолжится с того же места.");
    }
    const char *what() const noexcept override { return "download failed after retries"; }

private:
    int m_attempts;
    std::exception_ptr m_underlying;
};

/// The network path is metered or data-saving; downloads wait for another network.
class WiFiRequired : public std::exception {
public:
    static QString message()
    {
        return QStringLiteral("Подключись к сети без лимита трафика и отключи экономию данных, затем повтори загрузку.");
    }
    const char *what() const noexcept override { return "an unmetered network is required"; }
};

/// A downloaded file whose size or digest is not the published one. It is deleted, never used.
class ModelFileRefused : public std::exception {
public:
    explicit ModelFileRefused(QString name)
        : m_name(std::move(name))
        , m_what("the downloaded " + m_name.toStdString() + " is not the published file")
    {
    }
    QString name() const { return m_name; }
    static QString message()
    {
        return QStringLiteral("Скачанный файл модели не совпал с опубликованным, и Vesko его не использует. "
                              "Похоже, сервер отдаёт его с ошибкой — попробуй загрузить позже.");
    }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    std::string m_what;
};

/// The volume has less room than the installation needs at its peak.
class NotEnoughSpaceError : public LocalRecognitionError {
public:
    NotEnoughSpaceError(qint64 needed, qint64 available)
        : LocalRecognitionError(Code::insufficientSpace)
        , m_needed(needed)
        , m_available(available)
    {
    }
    qint64 needed() const { return m_needed; }
    qint64 available() const { return m_available; }
    QString message() const;
    /// "3,8 ГБ": gigabytes of 10^9 bytes, rounded up to a tenth.
    static QString gigabytes(qint64 bytes);

private:
    qint64 m_needed;
    qint64 m_available;
};

/// A model asset table row without the integrity data needed to verify its file.
class ModelAssetTableError : public std::exception {
public:
    explicit ModelAssetTableError(const QString &detail)
        : m_what(detail.toStdString())
    {
    }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

/// Writing a downloaded file failed because the volume is full.
class DiskFullError : public std::exception {
public:
    const char *what() const noexcept override { return "no space left on the volume"; }
    static QString message()
    {
        return QStringLiteral("Во время подготовки модели на диске закончилось место. Освободи место — "
                              "загрузка продолжится с того же места.");
    }
};

/// Whether the volume that holds `path` has (next to) no room left: a failed write there is a full disk.
bool volumeIsNearlyFull(const QString &path);

struct ErrorIdentity {
    QString domain;
    int code = 0;
};

/// The domain and code under which an error is logged.
ErrorIdentity errorIdentity(const std::exception_ptr &error);
/// The user-facing message of any download or recognition error.
QString downloadErrorMessage(const std::exception_ptr &error);

/// For the application's own transfers.
bool isTransient(const std::exception_ptr &error);
/// A refusal that no later attempt of this launch can turn (the asset table cannot verify the
/// files, the hub does not offer them, a file came wrong twice).
bool isFinalDownloadRefusal(const std::exception_ptr &error);
/// The HTTP error inside `error` (itself, or the last attempt of a ModelDownloadFailed).
std::optional<int> httpStatusOf(const std::exception_ptr &error);
/// For downloads whose errors come from an outside package.
bool mayRetry(const std::exception_ptr &error);

} // namespace vesko
