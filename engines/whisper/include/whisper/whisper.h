#pragma once
// Whisper on the tensor layer: the log-mel front end, the audio encoder and the text decoder with
// its byte-level tokenizer, decoded greedily with temperature fallback, from 16 kHz mono audio
// in 30 s windows.
//
// The model comes from its publishers' repository on the model hub as published (safetensors,
// the tokenizer's files, the configurations); installModel() turns those files once into the
// engine's own folder (16-bit weights in the layout the products read, the vocabulary and
// merges, the front end's tables and "whisper-model.json"), checks what it wrote, and the
// recognizer opens only such a folder.
//
// A caller's check (a function that throws to stop) runs at the start of a call, before every
// window and between decoding steps; a stopped call leaves the recognizer usable. Calls run one
// at a time.
//
//   whisper::installModel(downloads, folder);
//   whisper::Recognizer recognizer(folder);
//   whisper::Options options;
//   options.language = "ru";
//   std::string text = recognizer.transcribe(samples, options).text;

#include <speech/transcript.h>
#include <tensor/errors.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

/// Throws whatever should end the call.
using Check = std::function<void()>;

/// The published files installModel() reads from its folder, by their names in the repository.
const std::vector<std::string> &publishedFiles();

/// Where the published files came from, kept in the folder's "whisper-model.json".
struct Source {
    std::string repository; // "openai/whisper-large-v3-turbo"
    std::string revision;   // the commit the files were fetched at
};

/// Converts the published files in `published` into the engine's folder `modelFolder` (created,
/// or replaced as a whole through a staging folder beside it), reading every weight by the names
/// and shapes the published files give, and reads back what it wrote before it puts the folder
/// in place. `progress` gets the fraction done; `check` runs between tensors; `source` is
/// recorded in the folder. A published file missing, or of another shape than the configuration
/// gives: tensor::EngineError (weightsNotFound, invalidManifest); the folder is then left as it was.
void installModel(const std::filesystem::path &published, const std::filesystem::path &modelFolder,
                  const std::function<void(double)> &progress = {}, const Check &check = {}, const Source &source = {});

/// Whether `modelFolder` holds a whole converted model (every file there at its recorded size).
bool isComplete(const std::filesystem::path &modelFolder);

struct Options {
    /// The spoken language's code ("ru", "en", ...); none: detected from the first window.
    std::optional<std::string> language;
};

struct Transcript {
    std::string text;
    std::vector<speech::TimedWord> words;
    /// The language the text was decoded in (the one given, or the one detected).
    std::string language;
};

class Recognizer {
public:
    /// Opens a folder installModel() wrote; tensor::EngineError when it is not one.
    explicit Recognizer(const std::filesystem::path &modelFolder);
    ~Recognizer();
    Recognizer(const Recognizer &) = delete;
    Recognizer &operator=(const Recognizer &) = delete;

    /// 16 kHz mono samples, any length (cut into windows of at most 30 s at quiet points).
    Transcript transcribe(const std::vector<float> &samples, const Options &options = {}, const Check &check = {}) const;
    /// The file loaded as 16 kHz mono (speech::AudioLoader's errors pass unchanged).
    Transcript transcribeFile(const std::filesystem::path &file, const Options &options = {}, const Check &check = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace whisper
