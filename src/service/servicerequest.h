#pragma once
// @brief One HTTP request to the service as the client builds it, and the reply it gets.
//
// Header names compare case-insensitively; setHeader() replaces an earlier value. The
// request's `timeout` is its idle time-out in seconds (no byte moving for that long ends it);
// the session adds its own overall resource time-out.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesko {

struct ServiceRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double timeout = 60;
    /// The base URL text the request was built from (the device-only guard judges the path
    /// below it); empty for requests built from a plain URL.
    QString baseURL;

    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return std::nullopt;
    }
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                return;
            }
        }
        headers.append({name, value});
    }
    void removeHeader(QByteArrayView name)
    {
        headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
};

struct ServiceReply {
    /// False when the answer was not an HTTP response.
    bool isHttp = true;
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

} // namespace vesko
