#pragma once
// A recognised word with its place in the audio, as both GigaAM engines report words.

#include <QString>

namespace vesko {

struct GigaAMTimedWord {
    QString text;
    double start = 0; // seconds from the first transcribed sample
    double end = 0;
    bool operator==(const GigaAMTimedWord &) const = default;
};

} // namespace vesko
