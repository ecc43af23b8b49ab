#include "editableinsertion.h"

namespace vesko::EditableInsertion {

qint32 insertLength(const Toolkit &toolkit, const QString &text)
{
    const QString name = toolkit.name.toLower();
    // Qt's own bridge cuts the text as a QString. GTK 4's text view inserts the length in
    // bytes (its entry takes them too), as does every toolkit that goes through ATK (GTK 3,
    // LibreOffice, Firefox, Chromium): given characters, GTK 4.8's view got a cut UTF-8
    // string, refused it and answered yes all the same.
    if (name == QLatin1String("qt"))
        return qint32(text.size());
    return qint32(text.toUtf8().size());
}

AtspiError insert(const AtspiElement &field, const AtspiTextRange &range, const QString &text)
{
    return AtspiAccessibility::setRaw(field, QStringLiteral("insert-text"), QVariant::fromValue(Insertion{range, text}));
}

} // namespace vesko::EditableInsertion
