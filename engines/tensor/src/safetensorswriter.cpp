/*
 * Writes a safetensors file front to back, without seeking. The constructor needs the full list of
 * entries, because the header with every offset precedes the data. The caller then passes the
 * values to write once per entry, in the order of the list, and calls finish at the end. All bytes
 * go through put, which shows them to the observer, and m_next tracks the entry that is due.
 */
#include "tensor/safetensorswriter.h"

#include "tensor/errors.h"
#include "tensor/tensor.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tensor {

namespace {

// Dividing INT64_MAX by 4, the widest element size, also keeps the byte count from overflowing. A
// zero dimension skips the division and makes the count 0.
int64_t elementsOf(const SafetensorsWriter::Entry &e)
{
    int64_t n = 1;
    for (int64_t d : e.shape) {
        if (d < 0 || (d > 0 && n > INT64_MAX / 4 / d))
            throw EngineError::invalidArguments("Tensor " + e.name + " has an invalid shape " + Tensor::shapeText(e.shape));
        n *= d;
    }
    return n;
}

} // namespace

SafetensorsWriter::SafetensorsWriter(const std::filesystem::path &path, std::vector<Entry> entries, Observer observer)
    : m_path(path)
    , m_entries(std::move(entries))
    , m_observer(std::move(observer))
{
    // The ordered variant keeps the header in the order of the entries, which is also the order of
    // the data.
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    std::set<std::string> names;
    uint64_t offset = 0;
    for (const Entry &e : m_entries) {
        if (e.dtype != "F16" && e.dtype != "F32")
            throw EngineError::invalidArguments("Tensor " + e.name + " has dtype " + e.dtype + ", not F16 or F32");
        // The insert both tests for a repeat and records the name.
        if (e.name.empty() || e.name == "__metadata__" || !names.insert(e.name).second)
            throw EngineError::invalidArguments("Tensor name \"" + e.name + "\" is empty, reserved or repeated");
        // Tensors lie back to back, at offsets from the start of the data section: an F16 [2, 3]
        // takes 0 to 12, and an F32 [4] after it 12 to 28.
        const uint64_t bytes = static_cast<uint64_t>(elementsOf(e)) * (e.dtype == "F16" ? 2 : 4);
        index[e.name] = {{"dtype", e.dtype}, {"shape", e.shape}, {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    // A 61-byte header gets 3 spaces and becomes 64, so the data starts at byte 72.
    std::string header = index.dump();
    // The data section starts on an 8-byte boundary (spaces are the format's padding).
    header.append((8 - header.size() % 8) % 8, ' ');
    // Opening truncates, so it waits until the entries have passed their checks; a refused list
    // leaves an existing file untouched.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    unsigned char length[8];
    // Lowest byte first, the order readIndex expects. The length includes the padding.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(static_cast<uint64_t>(header.size()) >> (8 * i));
    put(length, 8);
    put(header.data(), header.size());
}

SafetensorsWriter::~SafetensorsWriter()
{
    if (m_fd >= 0)
        ::close(m_fd); // an unfinished file is the caller's to remove
}

// The observer gets each block once and in file order, before it is written, even if the system
// takes several calls to write it.
void SafetensorsWriter::put(const void *bytes, size_t count)
{
    if (m_observer)
        m_observer(static_cast<const char *>(bytes), count);
    const char *p = static_cast<const char *>(bytes);
    while (count > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "cannot write " + m_path.string());
        }
        p += n;
        count -= static_cast<size_t>(n);
        m_written += static_cast<uint64_t>(n);
    }
}

void SafetensorsWriter::write(const float *values, int64_t count)
{
    if (m_next >= m_entries.size())
        throw EngineError::invalidArguments("Every tensor of " + m_path.string() + " is already written");
    const Entry &e = m_entries[m_next];
    if (count != elementsOf(e))
        throw EngineError::invalidArguments("Tensor " + e.name + " takes " + std::to_string(elementsOf(e)) +
                                            " values, got " + std::to_string(count));
    if (e.dtype == "F32") {
        put(values, static_cast<size_t>(count) * sizeof(float));
    } else {
        // Converts in blocks of up to 65536 values to keep memory small: 100000 values go out as
        // 65536 and then 34464.
        std::vector<uint16_t> half(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(half.size()));
            for (int64_t i = 0; i < n; ++i) {
                const float x = values[done + i];
                // 65504 is the largest finite half; larger values are refused instead of becoming
                // infinity.
                if (!std::isfinite(x) || std::fabs(x) > 65504.0f)
                    throw EngineError::invalidArguments("Tensor " + e.name + " holds " + std::to_string(x) +
                                                        ", which 16-bit floats do not");
                half[static_cast<size_t>(i)] = floatToHalf(x);
            }
            put(half.data(), static_cast<size_t>(n) * sizeof(uint16_t));
            done += n;
        }
    }
    ++m_next;
}

void SafetensorsWriter::finish()
{
    if (m_next != m_entries.size())
        throw EngineError::invalidArguments(std::to_string(m_entries.size() - m_next) + " tensors of " +
                                            m_path.string() + " are not written");
    // Flushing before the close lets a late disk error reach the caller.
    if (::fsync(m_fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot flush " + m_path.string());
    const int fd = m_fd;
    // Cleared before the close, so that the destructor does not close the descriptor a second time
    // if this one fails.
    m_fd = -1;
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot close " + m_path.string());
}

} // namespace tensor
