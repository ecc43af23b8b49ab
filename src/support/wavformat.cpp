#include "wavformat.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace vesko::wav {

namespace {

quint16 u16(QByteArrayView b, qsizetype at) { return qFromLittleEndian<quint16>(b.data() + at); }
quint32 u32(QByteArrayView b, qsizetype at) { return qFromLittleEndian<quint32>(b.data() + at); }
bool tagAt(QByteArrayView b, qsizetype at, const char (&tag)[5]) { return std::memcmp(b.data() + at, tag, 4) == 0; }

} // namespace

QByteArray canonicalHeader(std::uint32_t dataBytes, std::uint32_t sampleRate)
{
    QByteArray h(kHeaderBytes, '\0');
    char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(sampleRate, p + 24);
    qToLittleEndian<quint32>(sampleRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    setDataSize(p, dataBytes);
    return h;
}

void setDataSize(char *header, std::uint32_t dataBytes)
{
    qToLittleEndian<quint32>(dataBytes + 36, header + 4);
    qToLittleEndian<quint32>(dataBytes, header + 40);
}

bool hasCanonicalFormat(QByteArrayView b)
{
    if (b.size() < kHeaderBytes)
        return false;
    return tagAt(b, 0, "RIFF") && tagAt(b, 8, "WAVE") && tagAt(b, 12, "fmt ") && tagAt(b, 36, "data") && u32(b, 16) == 16
           && u16(b, 20) == 1 && u16(b, 22) == 1 && u32(b, 24) == kSampleRate && u32(b, 28) == 2 * kSampleRate
           && u16(b, 32) == 2 && u16(b, 34) == 16;
}

bool isCanonical(QByteArrayView b)
{
    const qsizetype n = b.size();
    if (n <= kHeaderBytes || n % 2 != 0 || !hasCanonicalFormat(b))
        return false;
    return qint64(u32(b, 4)) == qint64(n) - 8 && qint64(u32(b, 40)) == qint64(n) - kHeaderBytes;
}

std::optional<PcmData> findPcm(QByteArrayView b, std::uint32_t sampleRate)
{
    if (b.size() < 12 || !tagAt(b, 0, "RIFF") || !tagAt(b, 8, "WAVE"))
        return std::nullopt;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= b.size()) {
        const qsizetype size = qsizetype(u32(b, at + 4));
        const qsizetype body = at + 8;
        if (tagAt(b, at, "fmt ")) {
            if (size < 16 || body + 16 > b.size())
                return std::nullopt;
            if (u16(b, body) != 1 || u16(b, body + 2) != 1 || u32(b, body + 4) != sampleRate || u16(b, body + 14) != 16)
                return std::nullopt;
            haveFormat = true;
        } else if (tagAt(b, at, "data")) {
            if (!haveFormat)
                return std::nullopt;
            return PcmData{body, std::min<qsizetype>(size, b.size() - body) / 2};
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace vesko::wav
