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

GigaAMError::GigaAMError(Kind kind, std::string text)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_description(prefix(kind) + m_text)
{
}

const GigaAMConfiguration &GigaAMConfiguration::defaultConfiguration()
{
    static const GigaAMConfiguration configuration;
    return configuration;
}

std::string toString(GigaAMConfiguration::ModelVariant)
{
    return "pro";
}

std::string toString(GigaAMConfiguration::ComputeMode mode)
{
    switch (mode) {
    case GigaAMConfiguration::ComputeMode::automatic: return "automatic";
    case GigaAMConfiguration::ComputeMode::cpu: return "cpu";
    case GigaAMConfiguration::ComputeMode::gpu: return "gpu";
    }
    return "automatic";
}

GigaAMConfiguration::ModelVariant modelVariantFromString(const std::string &raw)
{
    if (raw == "pro")
        return GigaAMConfiguration::ModelVariant::pro;
    throw std::invalid_argument("Cannot initialize ModelVariant from invalid String value " + raw);
}

GigaAMConfiguration::ComputeMode computeModeFromString(const std::string &raw)
{
    if (raw == "automatic")
        return GigaAMConfiguration::ComputeMode::automatic;
    if (raw == "cpu")
        return GigaAMConfiguration::ComputeMode::cpu;
    if (raw == "gpu")
        return GigaAMConfiguration::ComputeMode::gpu;
    throw std::invalid_argument("Cannot initialize ComputeMode from invalid String value " + raw);
}

} // namespace gigaam
