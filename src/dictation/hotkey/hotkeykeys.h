#pragma once
// @brief The stored key space of the dictation hotkey.
//
// Hotkeys are stored as the original virtual key code (16 bit, physical key position of the
// ANSI layout) and the original event-flag word, so stored settings keep working unchanged.
// Only the X11 layer translates this space to X key codes and modifier masks, through the one
// table in x11keys.h. The modifiers map Command → Ctrl, Option → Alt, Control → Super,
// Shift → Shift; Fn has no Linux equivalent.
//
//   auto hotkey = vesko::hotkey::readHotkey(settings);   // 54 / 0x100000 = right Ctrl
//   if (vesko::hotkey::modifierFlags(hotkey.keyCode)) ... // a modifier-only hotkey

#include <QString>

#include <cstdint>
#include <optional>

class QVariant;

namespace vesko {
class TypedSettings;
}

namespace vesko::hotkey {

// Event-flag bits of the stored space, named for the keys they stand for here.
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kSuper = 0x40000;
inline constexpr std::uint64_t kAlt = 0x80000;
inline constexpr std::uint64_t kCtrl = 0x100000;
inline constexpr std::uint64_t kFn = 0x800000;
/// The bits that take part in matching a key-down (Caps Lock and Fn never do).
inline constexpr std::uint64_t kModifierMask = 0x1E0000;

inline constexpr std::uint16_t kEscKeyCode = 53;
inline constexpr std::uint16_t kVKeyCode = 9;
inline constexpr std::uint16_t kDefaultKeyCode = 54;
inline constexpr std::uint64_t kDefaultModifiers = kCtrl;

inline const QString kHotkeyKeyCodeKey = QStringLiteral("VeskoMac.hotkeyKeyCode");
inline const QString kHotkeyModifiersKey = QStringLiteral("VeskoMac.hotkeyModifiers");
inline const QString kRecordingModeKey = QStringLiteral("VeskoMac.recordingMode");

/// The flag of a modifier-only key, or nothing for every other key (Caps Lock, 57, included).
std::optional<std::uint64_t> modifierFlags(std::uint16_t keyCode);
inline bool isModifierOnlyKey(std::uint16_t keyCode) { return modifierFlags(keyCode).has_value(); }

/// The modifier that turns a press into a voice-edit press: Super when the target holds Alt,
/// otherwise Alt.
inline std::uint64_t extraModifier(std::uint64_t targetModifiers)
{
    return (targetModifiers & kAlt) ? kSuper : kAlt;
}

enum class RecordingMode { holdToTalk, toggle };
/// "Удержание" or "Нажатие": the stored raw value.
QString rawValue(RecordingMode mode);
/// "Нажатие" is toggle; anything else, absence included, is hold.
RecordingMode recordingModeFromRaw(const std::optional<QString> &raw);

struct Hotkey {
    std::uint16_t keyCode = kDefaultKeyCode;
    std::uint64_t modifiers = kDefaultModifiers;
    bool operator==(const Hotkey &) const = default;
    bool isModifierOnly() const { return isModifierOnlyKey(keyCode); }
};

inline constexpr Hotkey kDefaultHotkey{kDefaultKeyCode, kDefaultModifiers};

/// Applies the reading rule to the two stored values (invalid QVariant = absent): a missing or
/// non-integer key code, or a chord key without valid modifiers, falls back to the default as
/// a whole; a modifier-only key takes its own flag and ignores the stored modifiers. A key code
/// outside 0...65535 is treated as missing.
Hotkey hotkeyFromStored(const QVariant &keyCode, const QVariant &modifiers);
Hotkey readHotkey(const TypedSettings &settings);
/// Stores the key code as an integer and the modifiers as an unsigned 64-bit number.
void writeHotkey(TypedSettings &settings, const Hotkey &hotkey);
RecordingMode readRecordingMode(const TypedSettings &settings);
/// Stores the mode's raw value.
void writeRecordingMode(TypedSettings &settings, RecordingMode mode);

} // namespace vesko::hotkey
