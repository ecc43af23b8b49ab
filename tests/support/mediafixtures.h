#pragma once
// Short media files of every format the readers meet, made in the test itself (libsndfile and
// FFmpeg's encoders), their headers changed to claim lengths they do not hold, and a bound on
// the memory a reader may take while it reads one.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace vesko::test::media {

enum class Kind { wav, flac, cafS16, cafF32, aiff, w64, au, oggVorbis, opus, mp3, m4a, webm };

struct KindInfo {
    Kind kind;
    const char *name;      ///< for test names and seed files
    const char *extension; ///< without the dot
};

/// Every format, libsndfile's first.
const std::vector<KindInfo> &allKinds();
const KindInfo &info(Kind kind);

/// A gliding tone of `seconds` at `rate` Hz in `channels` channels in the format; empty when
/// this system has no encoder for it (FFmpeg's MP3 encoder is optional).
QByteArray phrase(Kind kind, double seconds = 0.5, int rate = 16000, int channels = 1);

/// `bytes` of a FLAC, CAF or WAV file whose header now claims `frames` frames.
QByteArray claimingFrames(Kind kind, QByteArray bytes, qint64 frames);

/// A file a reader may meet whose header says more than its bytes hold.
struct HostileFile {
    const char *name; ///< with the extension a person's file would have
    QByteArray bytes;
};
/// A second of the phrase in FLAC, CAF (s16 and f32) and WAV whose headers claim 2^31 frames,
/// and five seconds of Ogg/Vorbis and Opus cut to half their length, in `channels` channels.
std::vector<HostileFile> hostileFiles(int channels = 1);

/// Runs `read` with the process's data capped at `cap` bytes more than it holds (DataLimit) and
/// returns how far its resident memory rose above where it stood meanwhile: the high-water mark,
/// reset before. -1 when this system cannot reset the mark, so the rise cannot be told.
qint64 peakRiseWhile(const std::function<void()> &read, std::size_t cap);

/// Caps the process's data (heap and private mappings) at what it holds now plus `bytes` until
/// destroyed: an allocation past it fails (std::bad_alloc) instead of taking the memory.
class DataLimit {
public:
    explicit DataLimit(std::size_t bytes);
    ~DataLimit();
    DataLimit(const DataLimit &) = delete;
    DataLimit &operator=(const DataLimit &) = delete;

private:
    unsigned long long m_previous = 0;
    bool m_set = false;
};

} // namespace vesko::test::media
