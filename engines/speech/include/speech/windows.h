#pragma once
// Cutting long audio into the windows the recognizer runs one by one.
//
// Audio is 16 kHz mono; positions are sample indices. A window is at most 20 s long (or the
// length a network asks for) and ends at the centre of the quietest 100 ms of its last 3 s (energy windows stepping by 20 ms,
// the later one winning a tie), so that a cut falls in a pause where there is one.
//
//   windowCuts(samples)   // {end of window 1, end of window 2, ..., samples.size()}

#include <cstdint>
#include <vector>

namespace speech {

constexpr int64_t windowSampleRate = 16000;

constexpr int64_t windowSamples = 20 * windowSampleRate;

/// The end of every window of at most `length` samples (longer than the 3 s searched for a
/// cut); the last is the sample count, none for no samples.
std::vector<int64_t> windowCuts(const std::vector<float> &samples, int64_t length = windowSamples);
/// Centre of the 100 ms of lowest energy in [from, to) (later wins ties), stepping by 20 ms;
/// the midpoint when the range is shorter than 100 ms.
int64_t quietestPoint(const std::vector<float> &samples, int64_t from, int64_t to);

} // namespace speech
