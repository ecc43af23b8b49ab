#include "apphotkeys.h"

namespace vesko::app {

std::optional<std::uint64_t> AppHotkeys::modifierFlags(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return 0x100000;
    case 56:
    case 60:
        return 0x20000;
    case 58:
    case 61:
        return 0x80000;
    case 59:
    case 62:
        return 0x40000;
    case 63:
        return 0x800000;
    default:
        return std::nullopt; // 57 (Caps Lock) included
    }
}

} // namespace vesko::app
