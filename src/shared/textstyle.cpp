/*
 * Maps a text style to its Russian title, which is separate from the raw text that codes the
 * style.
 */
#include "textstyle.h"

namespace vesko {

QString sharedTextStyleTitle(SharedTextStyle style)
{
    switch (style) {
    case SharedTextStyle::raw:
        return QStringLiteral("Как есть");
    case SharedTextStyle::clean:
        return QStringLiteral("Чистый текст");
    case SharedTextStyle::formal:
        return QStringLiteral("Деловой");
    case SharedTextStyle::emoji:
        return QStringLiteral("Эмоджи");
    case SharedTextStyle::brief:
        return QStringLiteral("Коротко");
    case SharedTextStyle::warcraft:
        return QStringLiteral("Варкрафт");
    case SharedTextStyle::papuas:
        return QStringLiteral("Папуас");
    case SharedTextStyle::yoda:
        return QStringLiteral("Йода");
    case SharedTextStyle::custom:
        return QStringLiteral("Свой промт");
    }
    // Reached only by a value outside the enumeration, such as 9 cast to it. The switch has no
    // default, so a compiler can warn about a style without a title.
    return QStringLiteral("Стиль");
}

} // namespace vesko
