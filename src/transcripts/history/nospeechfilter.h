#pragma once
// @brief Recognition results that carry no speech.
//
// A recogniser fed silence or noise tends to produce an empty text or one of a few stock lines
// (a sign-off, subtitle credits). Such a result is treated as a recording without speech.

#include <QString>

namespace vesko {

/// True for an empty (or blank) text, for one of the stock lines after trimming punctuation,
/// white space and letter case, and for any text that contains a credited name or site.
bool isNoSpeechTranscript(const QString &text);

} // namespace vesko
