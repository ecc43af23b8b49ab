/*
 * Turns an error kind and a detail text into one readable message, fixed when the exception is
 * constructed.
 */
#include "tensor/errors.h"

#include <stdexcept>

namespace tensor {

namespace {
const char *prefix(EngineError::Kind kind)
{
    switch (kind) {
    case EngineError::Kind::fileNotFound: return "File not found: ";
    case EngineError::Kind::modelDirectoryNotFound: return "Model directory not found: ";
    case EngineError::Kind::manifestNotFound: return "Model manifest not found: ";
    case EngineError::Kind::weightsNotFound: return "Model weights not found: ";
    case EngineError::Kind::tokenizerNotFound: return "Tokenizer not found: ";
    case EngineError::Kind::invalidManifest: return "Invalid manifest: ";
    case EngineError::Kind::invalidArguments: return "Invalid arguments: ";
    case EngineError::Kind::notImplemented: return "Not implemented yet: ";
    }
    // Reached only by a value outside the cases above; the description is then the bare text.
    return "";
}
} // namespace

// `text` is moved from, so the description reads `m_text`, which must be declared before
// `m_description`; fileNotFound with "a.bin" gives "File not found: a.bin".
EngineError::EngineError(Kind kind, std::string text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_description(prefix(kind) + m_text)
{
}

} // namespace tensor
