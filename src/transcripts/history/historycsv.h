#pragma once
// @brief The dictation history as the CSV file of the account archive.
//
// UTF-8 with a byte-order mark, the header
//   Дата,Время,Текст,Слов,Длительность (сек),Язык,Источник,Конфиденциальность
// then one line per transcript, every field quoted, lines ended by LF (no CR). Dates and times
// are UTC. A field whose first visible character is "=", "+", "-" or "@" gets an apostrophe in
// front so that a spreadsheet does not read it as a formula.

#include "store/sharedsnapshot.h"

#include <QByteArray>

#include <vector>

namespace vesko {

QByteArray historyCSV(const std::vector<SharedTranscriptSnapshot> &transcripts);

/// One field as written: formula prefix, doubled quotes, enclosing quotes.
QString escapeCSVField(const QString &field);

/// Seconds as the archive writes them: shortest round-trip form, always with a fraction.
QString csvSeconds(double seconds);

} // namespace vesko
