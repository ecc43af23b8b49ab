#pragma once
// Parakeet TDT 0.6B v3 on the tensor layer: a FastConformer encoder and a token-and-duration
// transducer that recognise 25 European languages (Russian and English among them) with
// punctuation and capital letters, from 16 kHz mono audio.
//
// The model comes from its publishers' repository on the model hub as published (F32
// safetensors, the tokenizer's JSON, the configuration); installModel() turns those files once
// into the engine's own folder (16-bit weights in the layout the products read, the
// vocabulary, the front end's tables and "parakeet-model.json"), checks what it wrote, and the
// recognizer opens only such a folder.
//
// A caller's check (a function that throws to stop) runs at the start of a call, before every
// window and at the end; a stopped call leaves the recognizer usable. Calls run one at a time.
//
//   parakeet::installModel(downloads, folder);
//   parakeet::Recognizer recognizer(folder);
//   std::string text = recognizer.transcribe(samples, [&] { if (stop) throw Stopped(); }).text;

#include <speech/transcript.h>
#include <tensor/errors.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parakeet {

/// Throws whatever should end the call.
using Check = std::function<void()>;

/// The published files installModel() reads from its folder, by their names in the repository.
const std::vector<std::string> &publishedFiles();

/// Where the published files come from, as the engine's folder records it.
struct Source {
    std::string repository = "nvidia/parakeet-tdt-0.6b-v3";
    std::string revision; // the revision they were fetched at
};

/// Converts the published files in `published` into the engine's folder `modelFolder` (created,
/// or replaced as a whole), reading every weight by the names and shapes the published files give,
/// and reads back what it wrote before it returns. `progress` gets the fraction done; `check`
/// runs between tensors. A published file missing, or of another shape than the network's:
/// tensor::EngineError (weightsNotFound, invalidManifest); the folder is then left out (and so is
/// a `modelFolder` that is `published` itself: invalidArguments). `source` goes into the
/// folder's record. The folder is written beside its place under a hidden name and renamed
/// into place, so that a stopped or failed installation leaves the folder as it was. Errors of
/// the file system (a full disk) pass as std::system_error or std::filesystem::filesystem_error.
void installModel(const std::filesystem::path &published, const std::filesystem::path &modelFolder,
                  const std::function<void(double)> &progress = {}, const Check &check = {},
                  const Source &source = {});

/// Whether `modelFolder` holds a whole converted model (every file there at its recorded size).
bool isComplete(const std::filesystem::path &modelFolder);

struct Transcript {
    std::string text;
    std::vector<speech::TimedWord> words;
};

class Recognizer {
public:
    /// Opens a folder installModel() wrote; tensor::EngineError when it is not one.
    explicit Recognizer(const std::filesystem::path &modelFolder);
    ~Recognizer();
    Recognizer(const Recognizer &) = delete;
    Recognizer &operator=(const Recognizer &) = delete;

    /// 16 kHz mono samples, any length (long audio is cut into windows at quiet points).
    Transcript transcribe(const std::vector<float> &samples, const Check &check = {}) const;
    /// The file loaded as 16 kHz mono (speech::AudioLoader's errors pass unchanged).
    Transcript transcribeFile(const std::filesystem::path &file, const Check &check = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace parakeet
