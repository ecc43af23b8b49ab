#pragma once
// @brief A small RTF reader and writer for snippet texts: runs of text with bold, italic and
// underline. Paragraphs become "\n". Pictures, objects and the other destinations
// (font and colour tables, document info) are skipped.
//
//     auto runs = snippetrtf::read(bytes);            // nothing when it is not RTF
//     QByteArray rtf = snippetrtf::write(*runs);      // reads back as the same runs

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vesko::snippetrtf {

struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const Run &) const = default;
};

/// Adjacent runs of equal format merged; empty runs dropped.
std::vector<Run> normalized(std::vector<Run> runs);
std::optional<std::vector<Run>> read(const QByteArray &rtf);
QByteArray write(const std::vector<Run> &runs);
QString plainText(const std::vector<Run> &runs);

} // namespace vesko::snippetrtf
