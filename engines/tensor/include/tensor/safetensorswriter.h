#pragma once
// Writing a safetensors file (the layout safetensors.h reads) tensor by tensor: the index of
// every tensor first, then their values in that order, so that a converter never holds more
// than one tensor.
//
//   tensor::SafetensorsWriter out(path, {{"w", "F16", {4, 8}}, {"b", "F32", {4}}});
//   out.write(w.data(), 32);   // converted to 16 bits as it is written
//   out.write(b.data(), 4);
//   out.finish();              // on disk, or an exception

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tensor {

class SafetensorsWriter {
public:
    struct Entry {
        std::string name;
        std::string dtype; // "F16" or "F32"
        std::vector<int64_t> shape;
    };
    /// Sees every byte of the file as it is written (a digest of it, say).
    using Observer = std::function<void(const char *bytes, size_t count)>;

    /// Creates (or truncates) the file and writes the index. Names must be unique and dtypes
    /// "F16" or "F32": else EngineError::invalidArguments. File errors are std::system_error.
    SafetensorsWriter(const std::filesystem::path &path, std::vector<Entry> entries, Observer observer = {});
    ~SafetensorsWriter();
    SafetensorsWriter(const SafetensorsWriter &) = delete;
    SafetensorsWriter &operator=(const SafetensorsWriter &) = delete;

    /// The values of the next entry, as many as its shape holds (else invalidArguments). For an
    /// "F16" entry each is rounded to the nearest 16-bit float; a value that is not finite, or
    /// out of that range, is EngineError::invalidArguments naming the entry.
    void write(const float *values, int64_t count);
    /// Every entry written: the file flushed to disk and closed.
    void finish();
    /// Bytes written so far, the index included.
    uint64_t bytesWritten() const { return m_written; }

private:
    void put(const void *bytes, size_t count);

    std::filesystem::path m_path;
    std::vector<Entry> m_entries;
    Observer m_observer;
    size_t m_next = 0;
    uint64_t m_written = 0;
    int m_fd = -1;
};

} // namespace tensor
