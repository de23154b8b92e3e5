#pragma once
// The names of enumerations: what a text form, a stored value or a log line of an enumeration
// needs, without the JSON library that the record mapping (json_mapping.h) brings along.

#include <QLatin1String>
#include <QString>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace gp {

// --- enumerations -------------------------------------------------------------------------

// Specialise with: typeName, names (declaration order) and optionally `fallback` for unknown
// texts (otherwise an unknown text fails to decode).
template <class E> struct EnumInfo;

template <class E>
concept MappedEnum = std::is_enum_v<E> && requires {
    EnumInfo<E>::names;
    EnumInfo<E>::typeName;
};

template <class E>
requires MappedEnum<E> QString enumName(E value) {
    const auto index = static_cast<std::size_t>(value);
    const auto& names = EnumInfo<E>::names;
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

template <class E>
requires MappedEnum<E> std::optional<E> enumFromName(const QString& name) {
    const auto& names = EnumInfo<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

template <class E>
requires MappedEnum<E> QString enumText(E value) {
    return QString::fromLatin1(EnumInfo<E>::typeName) + QLatin1Char('.') + enumName(value);
}

} // namespace gp
