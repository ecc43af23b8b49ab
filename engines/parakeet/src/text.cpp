/*
 * Rebuilds words from the tokens of the search. The piece of each kept token is turned into bytes,
 * a space among them closes the word in progress, and the frames of the tokens that gave its first
 * and last bytes become its times. Bytes are checked as UTF-8 only once a word is complete,
 * because one character may be spread over several byte pieces.
 */
#include "parakeet/text.h"

#include <algorithm>

namespace parakeet {

namespace {

const std::string kWordMark = "\xE2\x96\x81"; // "▁"

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string validUtf8(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t min = 0;
        // The lead byte gives the length n, and min is the smallest code point that needs n bytes.
        // C0, C1 and F5 to FF start no valid sequence and leave n at 0.
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, min = 0x10000;
        bool ok = n > 0 && i + n <= s.size();
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; ok && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms and surrogates fail here: E0 80 80 decodes to 0, below 0x800. E2 82 AC
        // goes 2, 130, 8364 (U+20AC) and passes.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte keeps a valid character that follows a bad lead byte; a
            // cut-off E2 96 therefore becomes two U+FFFD.
            ++i;
        }
    }
    return out;
}

} // namespace

std::string pieceBytes(const std::string &piece)
{
    // "<0x41>" gives 4 * 16 + 1 = 65, the byte 'A'. Without two hex digits the piece is read as
    // ordinary text below.
    if (piece.size() == 6 && piece.compare(0, 3, "<0x") == 0 && piece[5] == '>') {
        const int hi = hexDigit(piece[3]), lo = hexDigit(piece[4]);
        if (hi >= 0 && lo >= 0)
            return std::string(1, static_cast<char>(hi * 16 + lo));
    }
    std::string out;
    for (size_t i = 0; i < piece.size();) {
        if (piece.compare(i, kWordMark.size(), kWordMark) == 0) {
            out += ' ';
            i += kWordMark.size();
        } else {
            out += piece[i++];
        }
    }
    return out;
}

std::vector<speech::TimedWord> timedWords(const std::vector<Emission> &emissions, const Vocabulary &vocabulary,
                                          double secondsPerFrame, double offset)
{
    std::vector<speech::TimedWord> words;
    std::string current;
    int64_t first = 0, end = 0;
    bool started = false;
    auto flush = [&] {
        if (started) {
            std::string text = validUtf8(current);
            words.push_back({std::move(text), offset + secondsPerFrame * static_cast<double>(first),
                             offset + secondsPerFrame * static_cast<double>(end)});
        }
        current.clear();
        started = false;
    };
    for (const Emission &e : emissions) {
        if (e.token < 0 || e.token >= static_cast<int64_t>(vocabulary.pieces.size()) ||
            vocabulary.dropped[static_cast<size_t>(e.token)])
            continue;
        const std::string bytes = pieceBytes(vocabulary.pieces[static_cast<size_t>(e.token)]);
        // A duration of 0 still covers one frame. Pieces at frame 3 (duration 2) and frame 5
        // (duration 0) make a word from frame 3 to frame 6.
        const int64_t pieceEnd = e.frame + std::max<int64_t>(1, e.duration);
        // A word runs from the piece of its first byte to the piece of its last; a space ends it.
        auto take = [&](size_t from, size_t to) {
            if (to <= from)
                return;
            if (!started) {
                first = e.frame;
                started = true;
            }
            current.append(bytes, from, to - from);
            end = pieceEnd;
        };
        size_t from = 0;
        // For " he" the space at 0 makes take(0, 0) do nothing, flush() closes the previous word
        // and "he" opens the next. Repeated or lone spaces add no empty word, since flush() needs
        // a started one.
        for (size_t space = bytes.find(' '); space != std::string::npos; space = bytes.find(' ', from)) {
            take(from, space);
            flush();
            from = space + 1;
        }
        take(from, bytes.size());
    }
    // The last word has no space after it to close it.
    flush();
    return words;
}

std::string wordsText(const std::vector<speech::TimedWord> &words)
{
    std::string text;
    for (const speech::TimedWord &w : words) {
        if (!text.empty())
            text += ' ';
        text += w.text;
    }
    return text;
}

} // namespace parakeet
