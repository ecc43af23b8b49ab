#pragma once
// The module's own functions behind the table it hands over (mediamodule.h).
#include <media/mediamodule.h>

namespace vesko::media::ffmpeg {

bool decodeStream(const std::filesystem::path &path, bool firstStream, const MonoSink &sink,
                  const std::function<void()> &poll);
void convertToM4A(const std::string &source, const std::string &destination, const std::function<void(double)> &progress,
                  const std::function<void()> &checkCancelled);
void encodeAAC(const std::string &destination, const std::function<bool(const SampleSink &)> &produce);

} // namespace vesko::media::ffmpeg
