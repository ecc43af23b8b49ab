#pragma once
// For headers that only hold or pass a clock, a duration, a timer's id or a pointer to a
// timer: the names without the timers and their Qt headers, so that a change to clock.h
// recompiles only the files that use it.

#include <chrono>
#include <cstdint>

namespace vesko {

class Clock;
class ClockTimer;

using Duration = std::chrono::nanoseconds;
/// Clock::TimerId.
using ClockTimerId = std::uint64_t;

/// The process clock that reads the kernel: Clock::system().
Clock &systemClock();

} // namespace vesko
