/*
 * Maps modifier keys to their flags and moves the hotkey and recording mode between typed settings
 * and the values used at run time. Reading is tolerant and falls back to defaults; writing uses
 * integer types that the reading check accepts, so a valid hotkey survives the round trip.
 */
#include "hotkeykeys.h"

#include "typedsettings.h"

#include <QVariant>

namespace vesko::hotkey {

// Left and right keys share one flag, so the flag word alone cannot tell which side is down.
std::optional<std::uint64_t> modifierFlags(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return kCtrl;
    case 56:
    case 60:
        return kShift;
    case 58:
    case 61:
        return kAlt;
    case 59:
    case 62:
        return kSuper;
    case 63:
        return kFn;
    default:
        return std::nullopt;
    }
}

// These words are stored data as well as text; changing one would make saved toggle settings read
// as hold.
QString rawValue(RecordingMode mode)
{
    return mode == RecordingMode::toggle ? QStringLiteral("Нажатие") : QStringLiteral("Удержание");
}

RecordingMode recordingModeFromRaw(const std::optional<QString> &raw)
{
    return raw && *raw == QStringLiteral("Нажатие") ? RecordingMode::toggle : RecordingMode::holdToTalk;
}

namespace {

// Checks the stored type instead of converting, so a string such as "54" or a double is refused.
bool isInteger(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Int
        || type == QMetaType::UInt;
}

} // namespace

Hotkey hotkeyFromStored(const QVariant &keyCode, const QVariant &modifiers)
{
    if (!isInteger(keyCode))
        return kDefaultHotkey;
    const bool isUnsignedType = keyCode.typeId() == QMetaType::ULongLong || keyCode.typeId() == QMetaType::UInt;
    // Caps huge unsigned values before the signed conversion: 2^63 becomes 1048576, which the
    // range check rejects, instead of wrapping negative.
    const qint64 code = isUnsignedType ? qint64(qMin<quint64>(keyCode.toULongLong(), 1u << 20)) : keyCode.toLongLong();
    if (code < 0 || code > 65535)
        return kDefaultHotkey;
    const auto key = std::uint16_t(code);
    if (const auto flag = modifierFlags(key))
        return {key, *flag};
    if (!isInteger(modifiers))
        return kDefaultHotkey;
    // A negative number would convert to a flag word with its high bits set.
    if ((modifiers.typeId() == QMetaType::LongLong || modifiers.typeId() == QMetaType::Int) && modifiers.toLongLong() < 0)
        return kDefaultHotkey;
    return {key, modifiers.toULongLong()};
}

Hotkey readHotkey(const TypedSettings &settings)
{
    return hotkeyFromStored(settings.value(kHotkeyKeyCodeKey), settings.value(kHotkeyModifiersKey));
}

void writeHotkey(TypedSettings &settings, const Hotkey &hotkey)
{
    settings.setValue(kHotkeyKeyCodeKey, QVariant::fromValue<qint64>(hotkey.keyCode));
    settings.setValue(kHotkeyModifiersKey, QVariant::fromValue<quint64>(hotkey.modifiers));
}

RecordingMode readRecordingMode(const TypedSettings &settings)
{
    return recordingModeFromRaw(settings.optionalString(kRecordingModeKey));
}

void writeRecordingMode(TypedSettings &settings, RecordingMode mode)
{
    settings.setValue(kRecordingModeKey, rawValue(mode));
}

} // namespace vesko::hotkey
