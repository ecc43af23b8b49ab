#pragma once
// From emitted tokens to text: the pieces' bytes ("▁" a space, "<0xNN>" the byte NN), tokens
// that stand for no text dropped, and the words with their times.

#include "parakeet/folder.h"
#include "parakeet/transducer.h"

#include <speech/transcript.h>

#include <string>
#include <vector>

namespace parakeet {

/// The bytes a piece stands for.
std::string pieceBytes(const std::string &piece);

/// The words of the emissions in order: a word starts at a piece that begins with a space, at
/// the frame of that piece, and ends where the duration of its last piece ends (at least one
/// frame after it). Times in seconds, `offset` added. Bytes that are no UTF-8 become U+FFFD.
std::vector<speech::TimedWord> timedWords(const std::vector<Emission> &emissions, const Vocabulary &vocabulary,
                                          double secondsPerFrame, double offset);

/// The words joined by single spaces.
std::string wordsText(const std::vector<speech::TimedWord> &words);

} // namespace parakeet
