#pragma once
// FFmpeg only when it is used: decoding a media file, the AAC of an upload and the shared
// recording run in libvesko-media.so, a module of this build linked against libavformat and
// libavcodec, opened on first use. Without it Vesko starts without FFmpeg's 80 libraries.
// The module is looked for in one place only, fixed by the build (modulePath()): no variable
// of the environment, no file, no argument can make Vesko load another library.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vesko::media {

/// The module is missing, or is not the one this build made: callers fail as when the
/// service behind them is unavailable.
class ModuleUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A step of the module that failed, in the terms of the caller's own error: `domain` and
/// `code` as it carries them, what() its text.
class Failure : public std::runtime_error {
public:
    Failure(std::string domain, int code, const std::string &text)
        : std::runtime_error(text)
        , m_domain(std::move(domain))
        , m_code(code)
    {
    }
    const std::string &domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    std::string m_domain;
    int m_code = 0;
};

using MonoSink = std::function<void(double rate, const float *samples, std::size_t count)>;
using SampleSink = std::function<void(const float *samples, std::size_t count)>;

/// What the module does. Built from the same tree as its caller: kApiVersion tells a module of
/// another build apart.
struct Api {
    /// One audio stream of a media file (the best, or the first), frame by frame, as mono at its rate.
    bool (*decodeStream)(const std::filesystem::path &path, bool firstStream, const MonoSink &sink,
                         const std::function<void()> &poll);
    /// AudioShareJob::convertToM4A: any audio to AAC in MP4. `checkCancelled` throws to stop.
    void (*convertToM4A)(const std::string &source, const std::string &destination,
                         const std::function<void(double)> &progress, const std::function<void()> &checkCancelled);
    /// 16 kHz mono AAC in MP4 at `destination` from what `produce` hands its sink; `produce`
    /// returns false when it had no audio to give. Failure domains "open", "read" and "write".
    void (*encodeAAC)(const std::string &destination, const std::function<bool(const SampleSink &)> &produce);
};

constexpr int kApiVersion = 1;
/// The module's one entry point.
constexpr const char *kEntryPoint = "vesko_media_api";

/// The module, opened on the first call; ModuleUnavailable when it cannot be.
const Api &module();

/// Where module() opens the module for the program `executable`: a program of the build tree
/// takes the build's module, any other the module installed beside it
/// (<bindir>/../<libdir>/vesko/libvesko-media.so).
std::filesystem::path modulePath(const std::filesystem::path &executable);

/// Whether module() has opened the module in this process.
bool isLoaded();

/// The module module() opens in place of modulePath()'s while it is not empty, read at every
/// call: a test sets it to see the callers without the module. Nothing outside the process
/// can set it.
std::filesystem::path &chosenModulePath();

} // namespace vesko::media
