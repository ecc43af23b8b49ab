/*
 * Turns a stored source string into the symbol and short name that a QML view binds to. Assigning
 * the source runs the lookup once and keeps the result, so the symbol and label getters only read
 * it. Both come from the same lookup and cannot disagree.
 */
#include "notedevicelabel.h"

namespace vesko::controls {

// Matches whole names after lower-casing, without trimming: "iOS" becomes "ios" and gives iPhone,
// while "ios 17" matches nothing and gets the same result as an absent source.
NoteDeviceLabel::Name NoteDeviceLabel::displayName(const std::optional<QString> &source)
{
    const Name unknown{QStringLiteral("desktopcomputer"), QStringLiteral("Устройство не указано")};
    if (!source)
        return unknown;
    const QString s = source->toLower();
    auto is = [&s](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (s == QLatin1String(n))
                return true;
        return false;
    };
    if (is({"macos_app", "macos", "mac"}))
        return {QStringLiteral("laptopcomputer"), QStringLiteral("Компьютер")};
    if (is({"ios_app", "ios_keyboard", "keyboard", "ios", "iphone"}))
        return {QStringLiteral("iphone"), QStringLiteral("iPhone")};
    if (is({"ipad", "ipados_app"}))
        return {QStringLiteral("ipad"), QStringLiteral("iPad")};
    if (is({"web", "web_app"}))
        return {QStringLiteral("globe"), QStringLiteral("Веб")};
    return unknown;
}

NoteDeviceLabel::NoteDeviceLabel(QObject *parent)
    : QObject(parent)
    , m_name(displayName(std::nullopt))
{
}

void NoteDeviceLabel::setSource(const QVariant &source)
{
    m_source = source;
    // A QML null or undefined must become nullopt here, before toString() would turn it into text.
    const bool absent = !source.isValid() || source.isNull() || source.typeId() == QMetaType::Nullptr;
    m_name = displayName(absent ? std::nullopt : std::optional<QString>(source.toString()));
    Q_EMIT changed();
}

} // namespace vesko::controls

#include "moc_notedevicelabel.cpp"
