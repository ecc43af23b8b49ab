/*
 * Reads a record's JSON text in one pass, turning the long lists of words, voices and turns
 * straight into typed values. The remaining members are copied as text into a smaller object,
 * which the JSON library then parses. readRecordText drives a Scanner whose cursor moves forward
 * through nested calls, from list to element to single value. A failure at any level returns false
 * up to the top without rewinding, so the outputs may be partly filled and count only when the
 * result is true.
 */
#include "conversationrecordtext.h"

#include "textrules.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vesko::conversationcoding {

namespace {

using Json = json::Json;

// The four characters JSON allows as white space. Unlike std::isspace, the test does not depend on
// the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Reads the text as JSON does: every rule the library enforces is enforced here, or the
/// reader gives up, so that what it accepts the library accepts the same way.
class Scanner {
public:
    // Holds pointers into the caller's text, which must outlive the scanner and any key taken from
    // it.
    Scanner(const char *begin, const char *end) : p(begin), e(end) {}

    // Public because readRecordText copies raw slices between two cursor positions.
    const char *p;
    const char *const e;

    void skipSpace()
    {
        while (p != e && isSpace(*p))
            ++p;
    }
    // Leading space is consumed even when the answer is false; the character that did not match
    // stays for the next attempt.
    bool eat(char c)
    {
        skipSpace();
        if (p == e || *p != c)
            return false;
        ++p;
        return true;
    }
    bool peek(char c)
    {
        skipSpace();
        return p != e && *p == c;
    }

    /// A key of plain characters, its text between the quotes; false for an escaped one.
    bool key(std::string_view &name)
    {
        if (!eat('"'))
            return false;
        const char *start = p;
        while (p != e && *p != '"') {
            // Keys are compared as raw text, so an escaped spelling of "words" would go
            // unrecognised. Giving up avoids treating it as a different member.
            if (*p == '\\')
                return false;
            ++p;
        }
        if (p == e)
            return false;
        // A view into the source, not a copy. The bytes are not checked here: a list's key must
        // equal a known name, and any other top-level key is copied out for the library to check.
        name = std::string_view(start, std::size_t(p - start));
        ++p;
        return eat(':');
    }

    /// A string value, decoded; the library's UTF-8 and escape rules.
    bool string(QString &out)
    {
        if (!eat('"'))
            return false;
        const char *start = p;
        while (p != e) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                // Without escapes the source bytes are already the final UTF-8, so they are
                // decoded in one step with no intermediate buffer.
                out = QString::fromUtf8(start, qsizetype(p - start));
                ++p;
                return true;
            }
            // The cursor is still on the backslash, and everything from `start` up to it has been
            // checked.
            if (c == '\\')
                return escapedString(start, out);
            // JSON requires control characters inside a string to be escaped.
            if (c < 0x20)
                return false;
            if (c < 0x80)
                ++p;
            else if (!utf8())
                return false;
        }
        return false;
    }

    struct Number {
        double value = 0;
        bool isInt = false; ///< an integer token within the range of int
        // Meaningful only when isInt is set. For 3000000000, value holds the number and isInt is
        // false.
        int integer = 0;
    };

    /// A number token; the library reads integers as integers, everything else as a double.
    bool number(Number &n)
    {
        skipSpace();
        const char *start = p;
        const bool negative = p != e && *p == '-';
        if (negative)
            ++p;
        if (p == e)
            return false;
        // A leading zero ends the integer part. In "012" the token is "0", and the caller then
        // fails on the "1" where it expects a comma or a bracket.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p != e && isDigit(*p))
                ++p;
        } else {
            return false;
        }
        // A fraction or an exponent makes the token a double even when its value is whole, so 2.0
        // is not accepted as a speaker number.
        bool integral = true;
        if (p != e && *p == '.') {
            integral = false;
            ++p;
            if (p == e || !isDigit(*p))
                return false;
            while (p != e && isDigit(*p))
                ++p;
        }
        if (p != e && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p != e && (*p == '+' || *p == '-'))
                ++p;
            if (p == e || !isDigit(*p))
                return false;
            while (p != e && isDigit(*p))
                ++p;
        }
        if (integral) {
            // Negative tokens are tried as signed and the rest as unsigned 64-bit, so integers up
            // to 18446744073709551615 are still read exactly before the conversion to double.
            if (negative) {
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(start, p, v);
                if (ec == std::errc() && end == p) {
                    n.value = double(v);
                    n.isInt = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
                    n.integer = int(v);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                const auto [end, ec] = std::from_chars(start, p, v);
                if (ec == std::errc() && end == p) {
                    n.value = double(v);
                    n.isInt = v <= std::uint64_t(std::numeric_limits<int>::max());
                    n.integer = int(v);
                    return true;
                }
            }
            // Too long for 64 bits: the library reads it as a double.
        }
        // Reached by fractions, exponents and integers beyond 64 bits. std::from_chars ignores the
        // locale, so the decimal separator stays a point; a value such as 1e400 reports an error
        // and ends the read.
        const auto [end, ec] = std::from_chars(start, p, n.value);
        n.isInt = false;
        // Out of range (the library would give an infinity or a denormal): not ours to judge.
        return ec == std::errc() && end == p;
    }

    /// Steps over one value without reading it; the library checks it afterwards.
    bool skipValue()
    {
        skipSpace();
        if (p == e)
            return false;
        if (*p == '"')
            return skipString();
        if (*p == '{' || *p == '[') {
            // Both kinds of bracket share one counter, so a mismatched pair such as "[}" passes
            // here and is refused when the library parses the copy.
            int depth = 0;
            while (p != e) {
                const char c = *p;
                // Strings are stepped over whole, so a bracket inside one does not change the
                // depth.
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++p;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0)
                        return true;
                }
            }
            return false;
        }
        // A number or literal runs to the next delimiter. Its spelling is not checked, so "tru"
        // passes here and fails in the library. An empty token, as in "[1,]" cut down to a missing
        // value, is refused at once.
        const char *start = p;
        while (p != e && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p))
            ++p;
        return p != start;
    }

private:
    bool skipString()
    {
        // Expects the cursor on the opening quote.
        ++p;
        while (p != e) {
            // Steps over the backslash and the character after it, so an escaped quote does not
            // end the string.
            if (*p == '\\') {
                p += 1;
                if (p == e)
                    return false;
            } else if (*p == '"') {
                ++p;
                return true;
            }
            ++p;
        }
        return false;
    }

    bool continuation(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Each continuation byte must have the bit form 10xxxxxx.
            if (p == e || (static_cast<unsigned char>(*p) & 0xC0) != 0x80)
                return false;
            ++p;
        }
        return true;
    }

    /// One multi-byte sequence as RFC 3629 allows it (no overlong forms, no surrogates).
    bool utf8()
    {
        const auto lead = static_cast<unsigned char>(*p);
        // Looks at the byte after the lead without moving the cursor, and refuses a sequence cut
        // off by the end of the text.
        const auto second = [this](unsigned char low, unsigned char high) {
            if (p + 1 >= e)
                return false;
            const auto c = static_cast<unsigned char>(p[1]);
            return c >= low && c <= high;
        };
        // Leads 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            ++p;
            return continuation(1);
        }
        if (lead == 0xE0 || lead == 0xED || (lead >= 0xE1 && lead <= 0xEF)) {
            // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F
            // would encode a surrogate.
            const bool fits = lead == 0xE0 ? second(0xA0, 0xBF) : lead == 0xED ? second(0x80, 0x9F) : second(0x80, 0xBF);
            if (!fits)
                return false;
            p += 2;
            return continuation(1);
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would pass U+10FFFF.
            const bool fits = lead == 0xF0 ? second(0x90, 0xBF) : lead == 0xF4 ? second(0x80, 0x8F) : second(0x80, 0xBF);
            if (!fits)
                return false;
            p += 2;
            return continuation(2);
        }
        return false;
    }

    bool hex4(unsigned &value)
    {
        // Checked once for all four digits, so the loop can advance without testing the end.
        if (e - p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Spreads the code point over one to four bytes: U+044F becomes D1 8F. The caller has already
    // excluded surrogates, and the largest pair gives U+10FFFF, so four bytes are enough.
    static void appendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    /// The rest of a string that holds an escape, from its first character.
    bool escapedString(const char *start, QString &out)
    {
        // Starts with the part that string() already checked; the loop then continues at the
        // backslash.
        std::string text(start, std::size_t(p - start));
        while (p != e) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                out = QString::fromUtf8(text.data(), qsizetype(text.size()));
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const char *from = p;
                if (!utf8())
                    return false;
                // utf8() has moved the cursor past the sequence, so all its bytes are copied
                // together.
                text.append(from, std::size_t(p - from));
                continue;
            }
            ++p;
            if (c != '\\') {
                text.push_back(char(c));
                continue;
            }
            if (p == e)
                return false;
            const char kind = *p++;
            switch (kind) {
            case '"':
            case '\\':
            case '/':
                text.push_back(kind);
                break;
            case 'b':
                text.push_back('\b');
                break;
            case 'f':
                text.push_back('\f');
                break;
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                // A low surrogate is valid only as the second half of a pair, which the next
                // branch consumes.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (e - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(text, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
};

// One bit per field, so the allowed, needed and seen fields of an element are plain masks.
enum Field : unsigned { fText = 1, fStart = 2, fEnd = 4, fSpeaker = 8, fId = 16, fSpeakers = 32, fWordCount = 64, fUid = 128 };

Field fieldNamed(std::string_view name)
{
    if (name == "text")
        return fText;
    if (name == "start")
        return fStart;
    if (name == "end")
        return fEnd;
    if (name == "speaker")
        return fSpeaker;
    if (name == "id")
        return fId;
    if (name == "speakers")
        return fSpeakers;
    if (name == "wordCount")
        return fWordCount;
    if (name == "uid")
        return fUid;
    // Zero shares no bit with a mask, so readElement refuses an unknown name through the same test
    // as a field that is not allowed.
    return Field(0);
}

/// One element's members; `allowed` the fields its list may hold.
struct Element {
    // readList reuses one Element for the whole list, so an optional field holds a value of the
    // current element only when its bit is set here.
    unsigned seen = 0;
    QString text, uid;
    QList<int> speakers;
    double start = 0, end = 0;
    int speaker = 0, id = 0, wordCount = 0;
};

// Fills `out` from one object with its members in any order. It checks what may appear; readList
// checks that nothing needed is missing.
bool readElement(Scanner &s, unsigned allowed, Element &out)
{
    if (!s.eat('{'))
        return false;
    out.seen = 0;
    if (s.peek('}'))
        return false; // an empty element lacks what it needs
    do {
        std::string_view name;
        if (!s.key(name))
            return false;
        const Field field = fieldNamed(name);
        // A field foreign to this list or given twice ends the whole read, so nothing is dropped
        // silently.
        if (!(allowed & field) || (out.seen & field))
            return false;
        out.seen |= field;
        switch (field) {
        case fText:
            if (!s.string(out.text))
                return false;
            break;
        case fUid:
            if (!s.string(out.uid))
                return false;
            break;
        case fStart:
        case fEnd: {
            Scanner::Number n;
            if (!s.number(n))
                return false;
            (field == fStart ? out.start : out.end) = n.value;
            break;
        }
        case fSpeaker:
        case fId:
        case fWordCount: {
            Scanner::Number n;
            // Needs an integer token within int: both 1.0 and 3000000000 are refused.
            if (!s.number(n) || !n.isInt)
                return false;
            (field == fSpeaker ? out.speaker : field == fId ? out.id : out.wordCount) = n.integer;
            break;
        }
        case fSpeakers:
            // The list may still hold the speakers of the previous element.
            out.speakers.clear();
            if (!s.eat('['))
                return false;
            if (!s.eat(']')) {
                do {
                    Scanner::Number n;
                    if (!s.number(n) || !n.isInt)
                        return false;
                    out.speakers.append(n.integer);
                } while (s.eat(','));
                if (!s.eat(']'))
                    return false;
            }
            break;
        }
    } while (s.eat(','));
    return s.eat('}');
}

// Calls `add` for each element that has all the needed fields. `add` gets a mutable reference and
// may move values out, since the next element writes them again. An empty array succeeds without a
// call.
template<typename Add>
bool readList(Scanner &s, unsigned allowed, unsigned needed, Add add)
{
    if (!s.eat('['))
        return false;
    if (s.eat(']'))
        return true;
    Element element;
    do {
        if (!readElement(s, allowed, element) || (element.seen & needed) != needed)
            return false;
        add(element);
    } while (s.eat(','));
    return s.eat(']');
}

/// The elements are gathered in a vector kept by the thread, then moved into a list of the
/// exact size: a growing list of 18,000 words spent its time copying itself.
template<typename T>
QList<T> exactList(std::vector<T> &scratch)
{
    QList<T> list;
    list.reserve(qsizetype(scratch.size()));
    for (T &value : scratch)
        list.append(std::move(value));
    // Clearing keeps the vector's capacity, so later reads on the same thread reuse its memory.
    scratch.clear();
    return list;
}

bool readWords(Scanner &s, QList<ConversationWord> &words)
{
    thread_local std::vector<ConversationWord> scratch;
    scratch.clear();
    const bool read = readList(s, fText | fStart | fEnd, fText | fStart | fEnd,
                               [&](Element &w) { scratch.push_back({std::move(w.text), w.start, w.end}); });
    // Runs after a failed read too, which hands over the elements gathered so far and leaves the
    // scratch empty. The returned flag tells the two cases apart.
    words = exactList(scratch);
    return read;
}

bool readVoices(Scanner &s, QList<ConversationVoice> &voices)
{
    thread_local std::vector<ConversationVoice> scratch;
    scratch.clear();
    const bool read = readList(s, fStart | fEnd | fSpeaker, fStart | fEnd | fSpeaker,
                               [&](Element &v) { scratch.push_back({v.start, v.end, v.speaker}); });
    voices = exactList(scratch);
    return read;
}

bool readTurns(Scanner &s, QList<ConversationTurn> &turns)
{
    thread_local std::vector<ConversationTurn> scratch;
    scratch.clear();
    // The second mask leaves out id, wordCount and uid, so a turn without them is still accepted
    // and gets the fallbacks below.
    const bool read = readList(s, fId | fStart | fEnd | fSpeakers | fText | fWordCount | fUid, fStart | fEnd | fSpeakers | fText, [&](Element &t) {
        ConversationTurn turn;
        turn.id = (t.seen & fId) ? t.id : 0;
        turn.start = t.start;
        turn.end = t.end;
        turn.speakers = std::move(t.speakers);
        // Counts the words while t.text still holds them; the move on the next line must stay
        // after this.
        turn.wordCount = (t.seen & fWordCount) ? t.wordCount : int(textrules::words(t.text).size());
        turn.text = std::move(t.text);
        // A missing uid stays unset. Neither uniqueness nor positions of ids are settled here.
        if (t.seen & fUid)
            turn.uid = std::move(t.uid);
        // A moved-from value is unspecified, so the shared element is reset before the next turn
        // is read.
        t.speakers = {};
        t.uid.clear();
        scratch.push_back(std::move(turn));
    });
    turns = exactList(scratch);
    return read;
}

} // namespace

// `lists` must arrive with its three lists unset, because a list that already holds a value is
// taken for a repeated member. A list missing from the text stays unset, while "[]" gives an empty
// one.
bool readRecordText(std::string_view source, Json &rest, LongLists &lists)
{
    Scanner s(source.data(), source.data() + source.size());
    // Collects the members that are not long lists: {"id":"A","words":[],"title":"B"} leaves
    // {"id":"A","title":"B"}.
    std::string others = "{";
    if (!s.eat('{'))
        return false;
    if (!s.eat('}')) {
        do {
            s.skipSpace();
            const char *keyStart = s.p;
            std::string_view name;
            if (!s.key(name))
                return false;
            // Setting the optional marks the member as met, so a second "words" in the same object
            // ends the read.
            const auto claim = [](auto &list) {
                if (list)
                    return false;
                list.emplace();
                return true;
            };
            if (name == "words") {
                if (!claim(lists.words) || !readWords(s, *lists.words))
                    return false;
            } else if (name == "voices") {
                if (!claim(lists.voices) || !readVoices(s, *lists.voices))
                    return false;
            } else if (name == "turns") {
                if (!claim(lists.turns) || !readTurns(s, *lists.turns))
                    return false;
            } else {
                // The key with its colon, then the value as it stands.
                const char *keyEnd = s.p;
                if (!s.skipValue())
                    return false;
                // Only the opening brace is there before the first copied member, so a longer text
                // means that a comma is due.
                if (others.size() > 1)
                    others.push_back(',');
                others.append(keyStart, std::size_t(keyEnd - keyStart));
                s.skipSpace();
                others.append(keyEnd, std::size_t(s.p - keyEnd));
            }
        } while (s.eat(','));
        if (!s.eat('}'))
            return false;
    }
    s.skipSpace();
    // Anything but white space after the closing brace refuses the whole text.
    if (s.p != s.e)
        return false;
    others.push_back('}');
    // The nesting limit is tested on the text, before a tree is built from it.
    if (json::nestsDeeperThan(others, json::maxDepth))
        return false;
    // With exceptions turned off, a syntax error comes back as a discarded value. This is where
    // the members that were skipped unread get their full check.
    rest = Json::parse(others, nullptr, false);
    return !rest.is_discarded();
}

} // namespace vesko::conversationcoding
