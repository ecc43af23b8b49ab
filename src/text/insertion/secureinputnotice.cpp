/*
 * Holds one application name and builds both notice texts from it at each read, so a single
 * changed() covers every property that depends on the name.
 */
#include "secureinputnotice.h"

namespace vesko {

void SecureInputNotice::setSecureInputApp(const QString &name)
{
    // Setting the same name again emits nothing, so bindings are not evaluated for no reason.
    if (name == m_app)
        return;
    m_app = name;
    Q_EMIT changed();
}

QString SecureInputNotice::title() const
{
    if (m_app.isEmpty())
        return {};
    return QStringLiteral("Сочетание не работает: «") + m_app + QStringLiteral("» включил защищённый ввод");
}

QString SecureInputNotice::explanation() const
{
    if (m_app.isEmpty())
        return {};
    return QStringLiteral("Пока в «") + m_app
        + QStringLiteral("» открыто поле пароля или включён защищённый ввод, система не передаёт сочетания клавиш "
                         "другим приложениям. Закрой поле или выключи этот режим. Одиночная клавиша, например "
                         "правый Ctrl, работает и при защищённом вводе.");
}

} // namespace vesko

#include "moc_secureinputnotice.cpp"
