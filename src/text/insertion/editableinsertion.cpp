#include "editableinsertion.h"

namespace vesko::EditableInsertion {

qint32 insertLength(const Toolkit &toolkit, const QString &text)
{
    const QString name = toolkit.name.toLower();
    // Qt's own bridge cuts the text as a QString; GTK 4's counts characters. Every toolkit that
    // goes through ATK (GTK 3, LibreOffice, Firefox, Chromium) hands the length on as ATK's,
    // which is in bytes.
    if (name == QLatin1String("qt"))
        return qint32(text.size());
    if (name == QLatin1String("gtk") && toolkit.version.section(u'.', 0, 0).toInt() >= 4)
        return qint32(text.toUcs4().size());
    return qint32(text.toUtf8().size());
}

AtspiError insert(const AtspiElement &field, const AtspiTextRange &range, const QString &text)
{
    return AtspiAccessibility::setRaw(field, QStringLiteral("insert-text"), QVariant::fromValue(Insertion{range, text}));
}

} // namespace vesko::EditableInsertion
