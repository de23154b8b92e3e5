/*
 * Converts values between C++ and JSON by picking a JsonCodec specialisation from the static type.
 * The codecs of lists, maps, optionals and records call the codec of what they hold, so nested
 * data is walked recursively. The record codec runs through the tuple from fields() in declared
 * order, for reading as for writing. The free functions at the end are the entry points: text is
 * parsed and then decoded, a value is encoded and then dumped or hashed. A value that does not fit
 * raises MappingError, to which each enclosing record adds its own name and key on the way out.
 */
#pragma once
// One mapping mechanism for every value record: JSON encoding and decoding with the record's
// declared field order, text form and hash. A record declares
//     static constexpr const char* typeName = "Device";
//     static auto fields() { return std::make_tuple(field("ip", &Device::ip), ...); }
// and gets everything here; a field may carry a default (used for a missing key or null).
// Enumerations declare EnumInfo<E>. A type with a hand-written JSON form specialises JsonCodec.

#include "foundation/models/date_time.h"
#include "foundation/models/enum_names.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

namespace gp {

using Json = nlohmann::ordered_json;

class MappingError : public std::runtime_error {
public:
    // The text is stored as UTF-8 and message() turns it back, so readField can take the message
    // of an inner failure and put a prefix before it without losing characters.
    explicit MappingError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// --- records ------------------------------------------------------------------------------

template <class R, class T> struct Field {
    const char* key;
    T R::*member;
    // Holding nothing means that no default was declared, which is different from a declared
    // default that is itself zero or empty.
    std::optional<T> defaultValue;
};

template <class R, class T> Field<R, T> field(const char* key, T R::*member) {
    return {key, member, std::nullopt};
}
// D is a parameter of its own so that the default need not have exactly the member's type: for an
// int member, a default of 80u leaves T as int and is converted here. Deducing T from both
// arguments would clash.
template <class R, class T, class D> Field<R, T> field(const char* key, T R::*member, D def) {
    return {key, member, T(std::move(def))};
}

// Tests only that the two names can be used on R. A field whose type has no codec shows up later,
// as a compile error when the record's codec is instantiated.
template <class R>
concept MappedRecord = requires {
    R::typeName;
    R::fields();
};

// Lets readField tell the members that may simply be absent from those that must be present.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// --- codecs -------------------------------------------------------------------------------

template <class T, class Enable = void> struct JsonCodec;

namespace detail {
// The codecs call this before get(), because get() on the wrong kind throws the JSON library's own
// exception, which readField does not catch and so would not label with the record and key.
[[noreturn]] inline void wrongKind(const char* expected) {
    throw MappingError(QStringLiteral("Expected %1").arg(QLatin1String(expected)));
}
} // namespace detail

template <> struct JsonCodec<QString> {
    static Json toJson(const QString& v) { return v.toStdString(); }
    static QString fromJson(const Json& j) {
        if (!j.is_string())
            detail::wrongKind("a text");
        return QString::fromStdString(j.get<std::string>());
    }
    static QString toText(const QString& v) { return v; }
};

template <> struct JsonCodec<bool> {
    static Json toJson(bool v) { return v; }
    static bool fromJson(const Json& j) {
        if (!j.is_boolean())
            detail::wrongKind("a bool");
        return j.get<bool>();
    }
    static QString toText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
};

// Covers the integer types of each width and signedness. Since bool is left to its own codec, true
// is not accepted as 1, nor 1 as true.
template <class T>
struct JsonCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Json toJson(T v) { return v; }
    static T fromJson(const Json& j) {
        // Numbers written with a fraction or exponent are stored as floating point, so 1.0 is
        // refused here although its value is whole.
        if (!j.is_number_integer())
            detail::wrongKind("an integer");
        // The parser stores non-negative integers as unsigned and negative ones as signed, so the
        // two are checked apart. Reading the unsigned kind as int64 first would turn values above
        // the int64 maximum negative.
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            // For a 32-bit signed T the limit is 2147483647: 3000000000 is refused instead of
            // wrapping to a negative number.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                detail::wrongKind("an integer in range");
            return static_cast<T>(u);
        }
        const auto s = j.get<std::int64_t>();
        // Reached by negative numbers and by signed values set from code. For an unsigned T the
        // minimum is 0, so -1 stops at the first test; the s > 0 test keeps a negative s from
        // being cast to a huge unsigned value in the second.
        if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (s > 0 && static_cast<std::uint64_t>(s) >
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            detail::wrongKind("an integer in range");
        return static_cast<T>(s);
    }
    static QString toText(T v) { return QString::number(v); }
};

template <> struct JsonCodec<double> {
    static Json toJson(double v) { return v; }
    static double fromJson(const Json& j) {
        // Integers pass too: 3 is read as 3.0.
        if (!j.is_number())
            detail::wrongKind("a number");
        return j.get<double>();
    }
    // QString::number keeps six significant digits by default, so 1234567.0 becomes 1.23457e+06.
    // This form is for reading by people; toJson is the one that keeps the value.
    static QString toText(double v) { return QString::number(v); }
};

template <> struct JsonCodec<DateTime> {
    static Json toJson(const DateTime& v) { return v.toIsoUtc().toStdString(); }
    static DateTime fromJson(const Json& j) {
        if (j.is_string()) {
            const auto text = QString::fromStdString(j.get<std::string>());
            if (auto parsed = DateTime::parseIso(text))
                return *parsed;
            throw MappingError(QStringLiteral("Invalid date format %1").arg(text));
        }
        if (j.is_number()) {
            const double ms = j.get<double>();
            // A number counts as milliseconds since the epoch. A fraction is rounded to the
            // nearest one, so 1500.6 gives 1501.
            return DateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)));
        }
        throw MappingError(QStringLiteral("Expected a text or a number for a date-time"));
    }
    static QString toText(const DateTime& v) { return v.toText(); }
};

// Passes a JSON subtree through untouched, for members whose structure is not mapped.
template <> struct JsonCodec<Json> {
    static Json toJson(const Json& v) { return v; }
    static Json fromJson(const Json& j) { return j; }
    static QString toText(const Json& v) { return QString::fromStdString(v.dump()); }
};

template <class E> struct JsonCodec<E, std::enable_if_t<MappedEnum<E>>> {
    static Json toJson(E v) { return enumName(v).toStdString(); }
    static E fromJson(const Json& j) {
        if (!j.is_string())
            detail::wrongKind("a text");
        const auto name = QString::fromStdString(j.get<std::string>());
        if (auto v = enumFromName<E>(name))
            return *v;
        // An unknown name becomes the fallback if the enumeration declares one, and fails
        // otherwise. A value that is not a text has already failed above, with or without a
        // fallback.
        if constexpr (requires { EnumInfo<E>::fallback; })
            return EnumInfo<E>::fallback;
        else
            throw MappingError(QStringLiteral("Unknown %1 value %2")
                                   .arg(QLatin1String(EnumInfo<E>::typeName), name));
    }
    static QString toText(E v) { return enumText(v); }
};

template <class T> struct JsonCodec<std::optional<T>> {
    // An empty optional is written as an explicit null, so a record's JSON has the same keys
    // whatever its members hold.
    static Json toJson(const std::optional<T>& v) {
        return v ? JsonCodec<T>::toJson(*v) : Json(nullptr);
    }
    static std::optional<T> fromJson(const Json& j) {
        if (j.is_null())
            return std::nullopt;
        return JsonCodec<T>::fromJson(j);
    }
    static QString toText(const std::optional<T>& v) {
        return v ? JsonCodec<T>::toText(*v) : QStringLiteral("null");
    }
};

template <class T> struct JsonCodec<QList<T>> {
    static Json toJson(const QList<T>& v) {
        Json a = Json::array();
        for (const auto& e : v)
            a.push_back(JsonCodec<T>::toJson(e));
        return a;
    }
    static QList<T> fromJson(const Json& j) {
        if (!j.is_array())
            detail::wrongKind("a list");
        QList<T> out;
        // Only saves reallocations. One element that does not decode makes the whole list fail; no
        // shortened list is returned.
        out.reserve(static_cast<qsizetype>(j.size()));
        for (const auto& e : j)
            out.push_back(JsonCodec<T>::fromJson(e));
        return out;
    }
    static QString toText(const QList<T>& v) {
        QStringList parts;
        for (const auto& e : v)
            parts << JsonCodec<T>::toText(e);
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
};

template <class T> struct JsonCodec<QMap<QString, T>> {
    static Json toJson(const QMap<QString, T>& v) {
        Json o = Json::object();
        // QMap iterates in key order, so equal maps give the same JSON however they were filled;
        // hashValue depends on that.
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            o[it.key().toStdString()] = JsonCodec<T>::toJson(it.value());
        return o;
    }
    static QMap<QString, T> fromJson(const Json& j) {
        if (!j.is_object())
            detail::wrongKind("a map");
        QMap<QString, T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.insert(QString::fromStdString(it.key()), JsonCodec<T>::fromJson(it.value()));
        return out;
    }
    static QString toText(const QMap<QString, T>& v) {
        QStringList parts;
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            parts << it.key() + QLatin1String(": ") + JsonCodec<T>::toText(it.value());
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
};

template <class R> struct JsonCodec<R, std::enable_if_t<MappedRecord<R>>> {
    static Json toJson(const R& record) {
        Json o = Json::object();
        // The fold over the comma operator runs from left to right and ordered_json keeps
        // insertion order, so the keys come out as fields() lists them. Reordering fields()
        // therefore changes the JSON text and the hash.
        std::apply(
            [&](const auto&... f) {
                ((o[f.key] = JsonCodec<std::decay_t<decltype(record.*(f.member))>>::toJson(
                      record.*(f.member))),
                 ...);
            },
            R::fields());
        return o;
    }

    static R fromJson(const Json& j) {
        if (!j.is_object())
            throw MappingError(
                QStringLiteral("Expected a map for %1").arg(QLatin1String(R::typeName)));
        // R must be default constructible. Each member listed in fields() is then set by readField
        // or the decoding throws; a member that is not listed keeps its initial value, and a key
        // in the JSON that no field names is ignored.
        R record{};
        std::apply([&](const auto&... f) { (readField(j, record, f), ...); }, R::fields());
        // A record may bring what it reads from outside into one form (`static void
        // normalize(R&)`), so that every comparison and look-up agrees.
        if constexpr (requires { R::normalize(record); })
            R::normalize(record);
        return record;
    }

    static QString toText(const R& record) {
        QStringList parts;
        std::apply(
            [&](const auto&... f) {
                ((parts << QString::fromLatin1(f.key) + QLatin1String(": ") +
                               JsonCodec<std::decay_t<decltype(record.*(f.member))>>::toText(
                                   record.*(f.member))),
                 ...);
            },
            R::fields());
        return QString::fromLatin1(R::typeName) + QLatin1Char('(') +
               parts.join(QLatin1String(", ")) + QLatin1Char(')');
    }

private:
    template <class T> static void readField(const Json& j, R& record, const Field<R, T>& f) {
        // A null is handled like a missing key before the codec sees it, so even a raw JSON member
        // without a default fails on null.
        const auto it = j.find(f.key);
        if (it != j.end() && !it->is_null()) {
            try {
                record.*(f.member) = JsonCodec<T>::fromJson(*it);
            } catch (const MappingError& e) {
                // The prefixes pile up from the inside out: a bad ip in a Device held by an outer
                // record reads "Outer.device: Device.ip: Expected a text".
                throw MappingError(
                    QStringLiteral("%1.%2: %3")
                        .arg(QLatin1String(R::typeName), QLatin1String(f.key), e.message()));
            }
            return;
        }
        // Tried before the optional case, so an optional member with a default gets that default,
        // not nullopt, for a missing key or null.
        if (f.defaultValue) {
            record.*(f.member) = *f.defaultValue;
            return;
        }
        if constexpr (IsOptional<T>::value) {
            record.*(f.member) = std::nullopt;
        } else {
            throw MappingError(QStringLiteral("%1: missing required key \"%2\"")
                                   .arg(QLatin1String(R::typeName), QLatin1String(f.key)));
        }
    }
};

// --- convenience --------------------------------------------------------------------------

template <class T> Json toJson(const T& v) {
    return JsonCodec<T>::toJson(v);
}
template <class T> T fromJson(const Json& j) {
    return JsonCodec<T>::fromJson(j);
}
template <class T> QString toText(const T& v) {
    return JsonCodec<T>::toText(v);
}

template <class T> QString toJsonText(const T& v) {
    return QString::fromStdString(JsonCodec<T>::toJson(v).dump());
}

// Parses JSON text; anything that is not valid JSON fails with a MappingError.
inline Json parseJson(const QByteArray& text) {
    // The last argument switches the parser's exceptions off: bad or empty text comes back as a
    // discarded value, which the next test turns into a MappingError.
    Json j = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (j.is_discarded())
        throw MappingError(QStringLiteral("Invalid JSON"));
    return j;
}

template <class T> T fromJsonText(const QByteArray& text) {
    return fromJson<T>(parseJson(text));
}
template <class T> T fromJsonText(const QString& text) {
    // JSON is parsed as UTF-8 bytes, so the text is encoded first and handed to the overload
    // above.
    return fromJsonText<T>(text.toUtf8());
}

// Consistent with ==: equal records encode to the same JSON.
template <class T> std::size_t hashValue(const T& v) {
    // Works on the compact JSON text, so only what the codec writes counts; a member left out of
    // fields() does not affect it. std::hash promises equal results only within one run of the
    // program, so the value is not fit for storing.
    return std::hash<std::string>{}(JsonCodec<T>::toJson(v).dump());
}

} // namespace gp
