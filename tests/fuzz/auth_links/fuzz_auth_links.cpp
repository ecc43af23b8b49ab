// One link handed to the application (opened from a letter or pasted), read as sign-in reads it.
#include "fuzzentry.h"

#include <account/authlinks.h>

namespace vesko::fuzz {

int authLinks(const QByteArray &input)
{
    const QString text = QString::fromUtf8(input);
    (void)account::RawURL::split(text);
    (void)account::authLinkParameter(text, QStringLiteral("code"));
    const auto link = account::normalizeAuthLink(text);
    for (const QString &candidate : {text, link.value_or(QString())}) {
        for (const bool recovery : {false, true}) {
            try {
                (void)account::AuthCallbackPayload::parse(candidate, recovery);
            } catch (const AuthLinkFailure &) {
            }
        }
    }
    if (const auto split = account::RawURL::split(text))
        (void)account::RawURL::split(split->text());
    return 0;
}

} // namespace vesko::fuzz
