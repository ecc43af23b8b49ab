#include "whisper/whisper.h"

namespace whisper {

struct Recognizer::Impl {};

const std::vector<std::string> &publishedFiles()
{
    static const std::vector<std::string> files;
    return files;
}

void installModel(const std::filesystem::path &, const std::filesystem::path &, const std::function<void(double)> &,
                  const Check &)
{
    throw tensor::EngineError::notImplemented("installing the model");
}

bool isComplete(const std::filesystem::path &) { return false; }

Recognizer::Recognizer(const std::filesystem::path &modelFolder)
{
    throw tensor::EngineError::modelDirectoryNotFound(modelFolder.string());
}

Recognizer::~Recognizer() = default;

Transcript Recognizer::transcribe(const std::vector<float> &, const Options &, const Check &) const
{
    throw tensor::EngineError::notImplemented("the Whisper network");
}

Transcript Recognizer::transcribeFile(const std::filesystem::path &, const Options &, const Check &) const
{
    throw tensor::EngineError::notImplemented("the Whisper network");
}

} // namespace whisper
