/*
 * Splits one space-separated literal into the output-language identifiers on the first call and
 * returns that same list afterwards.
 */
#include "textoutputlanguages.h"

namespace vesko {

const QStringList &textOutputLanguageIDs()
{
    static const QStringList ids = QStringLiteral("ru en uk de fr es it pt pl tr zh ja ko ar he hi nl sv da no fi cs sk ro "
                                                  "hu el bg sr hr ka hy kk uz vi th id")
                                       .split(QLatin1Char(' '));
    return ids;
}

} // namespace vesko
