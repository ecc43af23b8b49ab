/*
 * Turns RTF bytes into runs of bold, italic and underlined text and writes such runs back as RTF.
 * The reader walks the bytes once with a stack of states: an opening brace pushes a copy of the
 * current state and a closing one drops it, so formats and skipping end with their group. Ordinary
 * and hex-escaped bytes gather in a buffer that is decoded and stored under the top state, so it
 * has to be flushed before that state changes. Both directions pass their runs through the same
 * merging step.
 */
#include "snippetrtf.h"

#include <QStringDecoder>

#include <set>
#include <string>

namespace vesko::snippetrtf {

std::vector<Run> normalized(std::vector<Run> runs)
{
    std::vector<Run> out;
    for (Run &r : runs) {
        // Dropped before the comparison, so bold "a", an empty italic run and bold "b" become one
        // bold "ab".
        if (r.text.isEmpty())
            continue;
        if (!out.empty() && out.back().bold == r.bold && out.back().italic == r.italic
            && out.back().underline == r.underline)
            out.back().text += r.text;
        else
            out.push_back(std::move(r));
    }
    return out;
}

QString plainText(const std::vector<Run> &runs)
{
    QString out;
    for (const Run &r : runs)
        out += r.text;
    return out;
}

namespace {

struct State {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Nested groups copy this, so in {\fonttbl{\f0 Helvetica;}} the font name is left out too.
    bool skip = false;
    int unicodeSkip = 1;
};

// Destinations whose content is not document text (attachments included).
const std::set<std::string> &skippedDestinations()
{
    static const std::set<std::string> names{"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                             "shp", "shpinst", "header", "footer", "footnote", "listtable",
                                             "listoverridetable", "generator", "themedata", "datastore",
                                             "latentstyles", "rsidtbl", "xmlnstbl", "mmathPr", "field",
                                             "fldinst", "nonshppict", "bkmkstart", "bkmkend", "filetbl"};
    return names;
}

} // namespace

// Gives nothing only when the bytes do not begin with {\rtf. A cut-off end or a surplus closing
// brace just ends the loop, and the runs read up to there are returned.
std::optional<std::vector<Run>> read(const QByteArray &rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return std::nullopt;
    // The bottom state is never popped, so stack.back() is valid throughout.
    std::vector<State> stack{State{}};
    std::vector<Run> runs;
    QByteArray pendingBytes; // \'hh bytes, decoded in the document's code page
    QString codePage = QStringLiteral("windows-1252");
    int skipChars = 0;

    // Decoding the gathered bytes together lets a character of several bytes come out whole. A
    // code page Qt has no decoder for is read as Latin-1.
    auto flushBytes = [&] {
        if (pendingBytes.isEmpty())
            return;
        QStringDecoder decoder(codePage.toLatin1().constData());
        QString text = decoder.isValid() ? decoder.decode(pendingBytes) : QString::fromLatin1(pendingBytes);
        pendingBytes.clear();
        if (!stack.back().skip)
            runs.push_back({text, stack.back().bold, stack.back().italic, stack.back().underline});
    };
    auto emitText = [&](const QString &text) {
        flushBytes();
        if (stack.back().skip)
            return;
        runs.push_back({text, stack.back().bold, stack.back().italic, stack.back().underline});
    };

    const qsizetype n = rtf.size();
    bool firstInGroup = false;
    for (qsizetype i = 0; i < n;) {
        const char c = rtf[i];
        if (c == '{') {
            flushBytes();
            stack.push_back(stack.back());
            firstInGroup = true;
            ++i;
            continue;
        }
        if (c == '}') {
            // Flushed before the pop: the x in {\b x} must still be stored as bold.
            flushBytes();
            if (stack.size() <= 1)
                break;
            stack.pop_back();
            firstInGroup = false;
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                break;
            const char d = rtf[i + 1];
            if (d == '\\' || d == '{' || d == '}') {
                if (skipChars > 0)
                    --skipChars;
                else
                    emitText(QString(QChar(d)));
                i += 2;
                firstInGroup = false;
                continue;
            }
            if (d == '\'') {
                // Both hex digits must lie within the input; otherwise, or when they do not parse,
                // the escape is stepped over and adds nothing.
                if (i + 3 <= n - 1) {
                    bool ok = false;
                    const int byte = rtf.mid(i + 2, 2).toInt(&ok, 16);
                    if (ok) {
                        if (skipChars > 0)
                            --skipChars;
                        else if (!stack.back().skip)
                            pendingBytes.append(char(byte));
                    }
                }
                i += 4;
                firstInGroup = false;
                continue;
            }
            if (d == '*') {
                // \* marks a destination that a reader may ignore; here the rest of its group is
                // skipped whichever word follows.
                stack.back().skip = true;
                i += 2;
                continue;
            }
            if (d == '~') {
                emitText(QString(QChar(0xA0)));
                i += 2;
                continue;
            }
            if (d == '\n' || d == '\r') {
                emitText(QStringLiteral("\n"));
                i += 2;
                continue;
            }
            // A control word: letters, an optional signed number, an optional space.
            qsizetype j = i + 1;
            // The cast is needed because a byte above 0x7F can be a negative char, which
            // std::isalpha must not be given.
            while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const std::string word = rtf.mid(i + 1, j - i - 1).toStdString();
            if (word.empty()) { // another control symbol
                i += 2;
                continue;
            }
            qsizetype k = j;
            if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                ++k;
                while (k < n && std::isdigit(static_cast<unsigned char>(rtf[k])))
                    ++k;
            }
            const bool hasParam = k > j;
            const int param = hasParam ? rtf.mid(j, k - j).toInt() : 0;
            // Only one space belongs to the control word; a second one is text.
            if (k < n && rtf[k] == ' ')
                ++k;
            i = k;
            flushBytes(); // text before a format change keeps the format it had
            State &s = stack.back();
            if (firstInGroup && skippedDestinations().count(word))
                s.skip = true;
            firstInGroup = false;
            if (word == "b")
                s.bold = !hasParam || param != 0;
            else if (word == "i")
                s.italic = !hasParam || param != 0;
            else if (word == "ul")
                s.underline = !hasParam || param != 0;
            else if (word == "ulnone")
                s.underline = false;
            else if (word == "plain")
                s.bold = s.italic = s.underline = false;
            else if (word == "par" || word == "line")
                emitText(QStringLiteral("\n"));
            else if (word == "tab")
                emitText(QStringLiteral("\t"));
            else if (word == "uc")
                s.unicodeSkip = param;
            else if (word == "ansicpg" && hasParam)
                codePage = QStringLiteral("windows-%1").arg(param);
            else if (word == "u" && hasParam) {
                // RTF numbers are signed 16-bit values: -10179 + 65536 = 55357, or 0xD83D, the
                // first half of a surrogate pair.
                const char16_t unit = char16_t(param < 0 ? param + 65536 : param);
                emitText(QString(QChar(unit)));
                skipChars = s.unicodeSkip;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        firstInGroup = false;
        // Taken one at a time, since the stretch of plain bytes gathered below may be longer than
        // the fallback.
        if (skipChars > 0) {
            --skipChars;
            ++i;
            continue;
        }
        // Plain bytes up to the next special character.
        qsizetype j = i;
        while (j < n && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n')
            ++j;
        if (!stack.back().skip)
            pendingBytes.append(rtf.mid(i, j - i));
        i = j;
    }
    flushBytes();
    return normalized(std::move(runs));
}

QByteArray write(const std::vector<Run> &runs)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
    for (const Run &r : normalized(runs)) {
        // A group for each run means that no format has to be switched off again.
        out += "{";
        if (r.bold)
            out += "\\b";
        if (r.italic)
            out += "\\i";
        if (r.underline)
            out += "\\ul";
        // Ends the last control word; without it bold "cat" would become \bcat, a single unknown
        // word.
        if (r.bold || r.italic || r.underline)
            out += ' ';
        for (QChar ch : r.text) {
            const char16_t u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\n') {
                out += "\\par\n";
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u >= 0x20 && u < 0x80) {
                out += char(u);
            } else {
                out += "\\u" + QByteArray::number(int(qint16(u))) + ' ';
            }
        }
        out += "}";
    }
    out += "}";
    return out;
}

} // namespace vesko::snippetrtf
