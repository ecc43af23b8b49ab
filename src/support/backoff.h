#pragma once
// @brief Exponential back-off after consecutive failures: the first wait, doubled after each
// further failure up to a ceiling.
//
//   wait = exponentialBackoff(failures, 5s, 300s);   // 5, 10, 20, ... 300, 300
//
//   RetryBackoff backoff{15, 300};                   // seconds
//   schedule(backoff.failed());                      // 15, then 30, 60, ...
//   backoff.reset();                                 // after a success
#include <algorithm>
#include <chrono>

namespace vesko {

/// The wait after `failures` consecutive failures (one or more; fewer count as one).
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> exponentialBackoff(int failures, std::chrono::duration<Rep, Period> first,
                                                                std::chrono::duration<Rep, Period> longest)
{
    auto wait = first;
    for (int i = 1; i < failures && wait < longest; ++i)
        wait *= 2;
    return std::min(wait, longest);
}

/// The same over seconds.
constexpr double exponentialBackoff(int failures, double first, double longest)
{
    return exponentialBackoff(failures, std::chrono::duration<double>(first), std::chrono::duration<double>(longest)).count();
}

/// Counts consecutive failures of one task and says how long to wait after each, in seconds.
class RetryBackoff {
public:
    constexpr RetryBackoff(double first, double longest) : m_first(first), m_longest(longest) {}

    /// The wait the next failure gets.
    constexpr double nextDelay() const { return exponentialBackoff(m_failures + 1, m_first, m_longest); }
    /// Counts a failure and returns its wait.
    constexpr double failed()
    {
        const double wait = nextDelay();
        if (wait < m_longest)
            ++m_failures;
        return wait;
    }
    constexpr void reset() { m_failures = 0; }

private:
    double m_first;
    double m_longest;
    int m_failures = 0;
};

} // namespace vesko
