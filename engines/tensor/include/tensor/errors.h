#pragma once
// The one error type of the speech engines and their tensor layer.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace tensor {

/// Every failure the library reports itself. Failures of the platform underneath (file
/// reading, JSON parsing, audio decoding) are thrown as their own exceptions, unchanged.
class EngineError : public std::exception {
public:
    enum class Kind {
        fileNotFound,
        modelDirectoryNotFound,
        manifestNotFound,
        weightsNotFound,
        tokenizerNotFound,
        invalidManifest,
        invalidArguments,
        notImplemented,
    };

    EngineError(Kind kind, std::string text);

    static EngineError fileNotFound(std::string text) { return {Kind::fileNotFound, std::move(text)}; }
    static EngineError modelDirectoryNotFound(std::string text) { return {Kind::modelDirectoryNotFound, std::move(text)}; }
    static EngineError manifestNotFound(std::string text) { return {Kind::manifestNotFound, std::move(text)}; }
    static EngineError weightsNotFound(std::string text) { return {Kind::weightsNotFound, std::move(text)}; }
    static EngineError tokenizerNotFound(std::string text) { return {Kind::tokenizerNotFound, std::move(text)}; }
    static EngineError invalidManifest(std::string text) { return {Kind::invalidManifest, std::move(text)}; }
    static EngineError invalidArguments(std::string text) { return {Kind::invalidArguments, std::move(text)}; }
    static EngineError notImplemented(std::string text) { return {Kind::notImplemented, std::move(text)}; }

    Kind kind() const { return m_kind; }
    /// The text the case carries.
    const std::string &text() const { return m_text; }
    /// The English description: a fixed prefix per case, then the text.
    const std::string &description() const { return m_description; }
    const char *what() const noexcept override { return m_description.c_str(); }

private:
    Kind m_kind;
    std::string m_text;
    std::string m_description;
};

} // namespace tensor
