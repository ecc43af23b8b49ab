/*
 * Resolves field names to JSON keys in both directions, according to the key style.
 */
#include "recordcoding.h"

namespace vesko::coding {

ObjectReader::ObjectReader(const Json &value, KeyStyle style, std::string path)
    : m_object(value)
    , m_style(style)
    , m_path(std::move(path))
{
    // Uses m_path because path has been moved from. Only a reference to the value is kept, so it
    // must outlive the reader.
    if (!value.is_object())
        throw DecodeError(m_path, "expected an object");
}

const Json *ObjectReader::find(std::string_view field) const
{
    if (m_style == KeyStyle::service)
        return vesko::json::findServiceKey(m_object, field);
    auto it = m_object.find(field);
    return it == m_object.end() ? nullptr : &*it;
}

bool ObjectReader::has(std::string_view field) const
{
    const Json *v = find(field);
    return v && !v->is_null();
}

std::string ObjectWriter::key(std::string_view field) const
{
    return m_style == KeyStyle::service ? vesko::json::toSnakeCase(field) : std::string(field);
}

} // namespace vesko::coding
