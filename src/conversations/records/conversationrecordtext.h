#pragma once
// @brief A record file's long lists read by hand, the rest left to the JSON library.
//
// Words, voices and turns are most of a record's text; the general parser spends most of a
// load or a sync unpack lexing them. This reader walks the top level of the file itself, reads
// the three lists in the plain form they are written in, and hands every other member to the
// JSON library as a small document of its own. It gives up (false) on anything it does not
// expect: escaped keys, an unknown or repeated member in an element, another type, a number
// out of range, broken UTF-8, a repeated list. The caller then reads the file the general way,
// so results and errors stay those of the document.

#include "conversationrecord.h"

#include <support/jsoncoding.h>

#include <QList>

#include <optional>
#include <string_view>

namespace vesko::conversationcoding {

/// The long lists of a record, read straight from the text without a document.
struct LongLists {
    std::optional<QList<ConversationWord>> words;
    std::optional<QList<ConversationVoice>> voices;
    std::optional<QList<ConversationTurn>> turns;
};

/// Splits a record file into `rest` (the document of every other member) and `lists`; false
/// when the text is anything but well-formed JSON of the plain form.
bool readRecordText(std::string_view text, json::Json &rest, LongLists &lists);

} // namespace vesko::conversationcoding
