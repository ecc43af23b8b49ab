/*
 * Composes an error's full description once, at construction, from a fixed prefix for its kind and
 * the caller's text, and keeps the kind and the bare text beside it.
 */
#include "gigaam/errors.h"

#include <stdexcept>

namespace gigaam {

namespace {
const char *prefix(GigaAMError::Kind kind)
{
    switch (kind) {
    case GigaAMError::Kind::fileNotFound: return "File not found: ";
    case GigaAMError::Kind::modelDirectoryNotFound: return "Model directory not found: ";
    case GigaAMError::Kind::manifestNotFound: return "Model manifest not found: ";
    case GigaAMError::Kind::weightsNotFound: return "Model weights not found: ";
    case GigaAMError::Kind::tokenizerNotFound: return "Tokenizer not found: ";
    case GigaAMError::Kind::invalidManifest: return "Invalid manifest: ";
    case GigaAMError::Kind::invalidArguments: return "Invalid arguments: ";
    case GigaAMError::Kind::notImplemented: return "Not implemented yet: ";
    }
    return "";
}
} // namespace

// Members initialise in the order they are declared, so m_text has to be declared before
// m_description, which reads it.
GigaAMError::GigaAMError(Kind kind, std::string text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_description(prefix(kind) + m_text)
{
}

} // namespace gigaam
