#pragma once
// @brief The one table between the stored key space and X11.
//
// Stored key codes name physical key positions; on Linux the X key code of a position is its
// evdev code plus 8 (the evdev keycodes of XKB), whatever the layout. Modifiers map Command →
// Control, Option → Mod1 (Alt), Control → Mod4 (Super), Shift → Shift; Fn has no X modifier.

#include <cstdint>
#include <optional>

namespace vesko::hotkey::x11 {

/// The X key code of a stored key code, or nothing for keys without a Linux position (Fn).
std::optional<std::uint8_t> xKeyCode(std::uint16_t keyCode);
/// The stored key code of an X key code, or nothing for keys the stored space cannot name.
std::optional<std::uint16_t> storedKeyCode(std::uint8_t xKeyCode);

/// X modifier mask (core state bits) of stored flags; Fn and other bits are dropped.
std::uint16_t xModifiers(std::uint64_t flags);
/// Stored flags of an X modifier state.
std::uint64_t storedFlags(std::uint16_t xState);

} // namespace vesko::hotkey::x11
