#pragma once
// The rule for every reader of outside input (socket frames, service replies, files in the
// data and config folders, links, model files):
// - types are checked before use: is_string(), is_object(), find() where value() would throw
//   for a member of another type; numbers reach integers only through checkednumbers.h;
//   text is parsed with json::parse() or json::tryParse(), which refuse deep nesting;
// - what still fails becomes the area's typed error (json::DecodeError for records, the
//   area's own error type above it), or, where nobody awaits the input, the input is dropped
//   through dropUnreadable(): logged once, without the input itself (it may carry tokens);
// - the process and its other data stay as they were.

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <exception>

namespace vesko::boundary {

/// A short reason for a failed read that holds none of the input's bytes (a library's parse
/// message quotes the text it stopped at).
const char *reasonWithoutInput(const std::exception &error);

/// Runs `read` over one piece of outside input; true when it finished. An exception inside it
/// drops that input and is logged once under `category` as "<what> dropped: <reason>".
template<typename Read>
bool dropUnreadable(const QLoggingCategory &(*category)(), const char *what, Read &&read) noexcept
{
    try {
        read();
        return true;
    } catch (const std::exception &error) {
        qCWarning(category).nospace() << what << " dropped: " << reasonWithoutInput(error);
    } catch (...) {
        qCWarning(category).nospace() << what << " dropped: unknown failure";
    }
    return false;
}

} // namespace vesko::boundary
