/*
 * Converts between stored key codes, X key codes and modifier masks by searching one constant
 * table and testing single bits. The functions keep no state, so any thread may call them. Both
 * key lookups use the same table, in opposite directions.
 */
#include "x11keys.h"

#include "hotkeykeys.h"

#include <array>

namespace vesko::hotkey::x11 {

namespace {

struct Pair {
    std::uint16_t stored;
    std::uint16_t evdev;
};

// Stored key code → Linux evdev code of the same physical key.
constexpr Pair kKeys[] = {
    {0, 30},   {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   {6, 44},   {7, 45},
    {8, 46},   {9, 47},   {10, 86},  {11, 48},  {12, 16},  {13, 17},  {14, 18},  {15, 19},
    {16, 21},  {17, 20},  {18, 2},   {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},
    {24, 13},  {25, 10},  {26, 8},   {27, 12},  {28, 9},   {29, 11},  {30, 27},  {31, 24},
    {32, 22},  {33, 26},  {34, 23},  {35, 25},  {36, 28},  {37, 38},  {38, 36},  {39, 40},
    {40, 37},  {41, 39},  {42, 43},  {43, 51},  {44, 53},  {45, 49},  {46, 50},  {47, 52},
    {48, 15},  {49, 57},  {50, 41},  {51, 14},  {53, 1},
    {54, 97},  // right Command → right Ctrl
    {55, 29},  // left Command → left Ctrl
    {56, 42},  {57, 58},
    {58, 56},  // left Option → left Alt
    {59, 125}, // left Control → left Super
    {60, 54},
    {61, 100}, // right Option → right Alt
    {62, 126}, // right Control → right Super
    {64, 187}, {65, 83},  {67, 55},  {69, 78},  {71, 69},  {75, 98},  {76, 96},  {78, 74},
    {79, 188}, {80, 189}, {81, 117}, {82, 82},  {83, 79},  {84, 80},  {85, 81},  {86, 75},
    {87, 76},  {88, 77},  {89, 71},  {90, 190}, {91, 72},  {92, 73},  {96, 63},  {97, 64},
    {98, 65},  {99, 61},  {100, 66}, {101, 67}, {103, 87}, {105, 183}, {106, 186}, {107, 184},
    {109, 68}, {110, 127}, {111, 88}, {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111},
    {118, 62}, {119, 107}, {120, 60}, {121, 109}, {122, 59}, {123, 105}, {124, 106}, {125, 108},
    {126, 103},
};

// Core state bits; Lock (2) and Mod2 (16) are left out, so Caps Lock and Num Lock never reach the
// stored flags.
constexpr std::uint16_t kShiftMask = 1, kControlMask = 4, kMod1Mask = 8, kMod4Mask = 64;

} // namespace

// Stored code 9 finds evdev 47 and gives 55. The sum fits a byte because the largest evdev code in
// the table is 190.
std::optional<std::uint8_t> xKeyCode(std::uint16_t keyCode)
{
    for (const auto &p : kKeys)
        if (p.stored == keyCode)
            return std::uint8_t(p.evdev + 8);
    return std::nullopt;
}

// The reverse lookup: 55 gives 9. A miss is an empty optional, never 0, because 0 is itself a
// stored code.
std::optional<std::uint16_t> storedKeyCode(std::uint8_t xKeyCode)
{
    for (const auto &p : kKeys)
        if (p.evdev + 8 == xKeyCode)
            return p.stored;
    return std::nullopt;
}

// Bits are tested one by one, so kShift with kCtrl gives 1 + 4 = 5.
std::uint16_t xModifiers(std::uint64_t flags)
{
    std::uint16_t mask = 0;
    if (flags & kShift)
        mask |= kShiftMask;
    if (flags & kCtrl)
        mask |= kControlMask;
    if (flags & kAlt)
        mask |= kMod1Mask;
    if (flags & kSuper)
        mask |= kMod4Mask;
    return mask;
}

// A state of 20 (Control 4 plus Mod2 16) gives just kCtrl.
std::uint64_t storedFlags(std::uint16_t xState)
{
    std::uint64_t flags = 0;
    if (xState & kShiftMask)
        flags |= kShift;
    if (xState & kControlMask)
        flags |= kCtrl;
    if (xState & kMod1Mask)
        flags |= kAlt;
    if (xState & kMod4Mask)
        flags |= kSuper;
    return flags;
}

} // namespace vesko::hotkey::x11
