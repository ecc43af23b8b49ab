// What a meeting site serves as its icon, and what the icon cache holds after it: the body is
// decoded as the network reader and the cache reader decode it, and the same bytes are taken as
// a host named by a conversation's source.
#include "fuzzentry.h"

#include <conversations/views/favicons.h>

#include <QDir>

#include <cstdlib>

namespace vesko::fuzz {

int favicons(const QByteArray &input)
{
    const auto image = Favicons::decode(input);
    if (image && (input.size() > Favicons::maxBodyBytes || image->width() > Favicons::maxIconSide
                  || image->height() > Favicons::maxIconSide))
        std::abort();
    const QString folder = scratchPath(QStringLiteral("Favicons"));
    QDir().mkpath(folder);
    Favicons icons(FaviconTransport{}, folder);
    const QString host = QStringLiteral("meet.google.com");
    writeScratch(QStringLiteral("Favicons/meet.google.com.icon"), input);
    if (icons.readCache(host).has_value() != image.has_value())
        std::abort();
    // A host that is fetched names a file inside the cache folder and nothing else.
    const QString named = QString::fromUtf8(input);
    if (Favicons::isFetchable(named) && (named.contains(QLatin1Char('/')) || named == QStringLiteral("..")))
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
