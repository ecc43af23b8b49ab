#pragma once
// For headers that declare records and enumerations: the names their declarations need (the
// two coding functions, the raw texts of an enumeration) without the JSON library and the
// coding templates, so that a change to the coding recompiles only the files that code
// records. Files that decode or encode include recordcoding.h.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vesko::coding {

enum class KeyStyle { plain, service };

class ObjectReader;
class ObjectWriter;

/// Raw texts of an enumeration whose cases are 0..N-1 in case order: specialise with
///     static constexpr std::array<std::u16string_view, N> names = {u"raw", ...};
template<typename E>
struct EnumNames;

template<typename E>
struct EnumCoding {
    static std::optional<E> fromRaw(QStringView raw)
    {
        const auto &names = EnumNames<E>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (raw == QStringView(names[i].data(), qsizetype(names[i].size())))
                return static_cast<E>(i);
        }
        return std::nullopt;
    }
    static QString raw(E value)
    {
        const auto name = EnumNames<E>::names.at(std::size_t(value));
        return QString::fromUtf16(name.data(), qsizetype(name.size()));
    }
    static std::vector<E> allCases()
    {
        std::vector<E> out;
        for (std::size_t i = 0; i < EnumNames<E>::names.size(); ++i)
            out.push_back(static_cast<E>(i));
        return out;
    }
};

/// Exact, case-sensitive match of a raw text; anything else gives nothing.
template<typename E>
std::optional<E> enumFromRaw(QStringView raw) { return EnumCoding<E>::fromRaw(raw); }
template<typename E>
QString enumRaw(E value) { return EnumCoding<E>::raw(value); }
template<typename E>
std::vector<E> enumAllCases() { return EnumCoding<E>::allCases(); }

} // namespace vesko::coding

/// Declares member-wise equality and the two coding functions of a record.
#define VESKO_CODED_RECORD(Type)                                                                   \
    bool operator==(const Type &) const = default;                                                 \
    static Type decode(const vesko::coding::ObjectReader &in);                                     \
    void encode(vesko::coding::ObjectWriter &out) const;
