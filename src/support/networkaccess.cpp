/*
 * Puts Vesko's User-Agent and Accept-Language on outgoing requests. createRequest() passes each
 * request through nameRequest(), which fills in only the headers that are absent.
 */
#include "networkaccess.h"

#include "applicationbuild.h"

#include <QCoreApplication>
#include <QNetworkRequest>

namespace vesko {

namespace {

/// Only what a header value can carry: printable ASCII.
QByteArray headerToken(const QString &text)
{
    // Spaces, parentheses and semicolons are dropped as well, because they delimit the parts of
    // the User-Agent: "1.2 (beta)" becomes "1.2beta".
    QByteArray token;
    for (const QChar c : text) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'(' && c != u')' && c != u';')
            token += char(c.unicode());
    }
    return token;
}

} // namespace

QByteArray VeskoNetworkAccessManager::userAgent()
{
    const QByteArray version = headerToken(QCoreApplication::applicationVersion());
    const std::optional<QString> build = applicationBuild();
    const QByteArray number = build ? headerToken(*build) : QByteArray();
    // Tests the filtered text, so a version made up only of dropped characters counts as none and
    // leaves no trailing slash.
    QByteArray agent = version.isEmpty() ? QByteArrayLiteral("Vesko") : QByteArrayLiteral("Vesko/") + version;
    agent += number.isEmpty() ? QByteArrayLiteral(" (Linux)") : QByteArrayLiteral(" (") + number + QByteArrayLiteral("; Linux)");
    return agent;
}

QByteArray VeskoNetworkAccessManager::acceptLanguage() { return QByteArrayLiteral("ru-RU,ru;q=0.9"); }

void VeskoNetworkAccessManager::nameRequest(QNetworkRequest &request)
{
    if (!request.hasRawHeader("User-Agent"))
        request.setRawHeader("User-Agent", userAgent());
    if (!request.hasRawHeader("Accept-Language"))
        request.setRawHeader("Accept-Language", acceptLanguage());
}

QNetworkReply *VeskoNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData)
{
    // The caller's request is const, so the headers go on a copy.
    QNetworkRequest named(request);
    nameRequest(named);
    return QNetworkAccessManager::createRequest(operation, named, outgoingData);
}

} // namespace vesko

#include "moc_networkaccess.cpp"
