#pragma once
// What a recognizer gives back of its audio: words with their times.

#include <string>

namespace speech {

/// A recognised word with its place in the transcribed audio.
struct TimedWord {
    std::string text;
    double start = 0; // seconds from the first transcribed sample
    double end = 0;
    bool operator==(const TimedWord &) const = default;
};

} // namespace speech
