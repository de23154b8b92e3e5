/*
 * Holds the immutable-style snapshot that the nearby screens and scans read: an ordered
 * address-to-device map, the addresses being swept and two flags. A change copies the snapshot,
 * edits the copy and sets it back, so equality on the types tells whether anything differs. The
 * codecs turn the map and the text set into JSON and log text, and the state names its fields for
 * the same purpose.
 */
#pragma once
// The list of peers reachable on the local network right now, replaced whole on every change.

#include "foundation/models/device.h"

#include <QSet>

#include <algorithm>

namespace gp {

// Devices keyed by their address, in insertion order: putting at a held address keeps the
// entry's place, a new address goes to the end.
class DeviceMap {
public:
    // The pointer leads into the map's own list, so it is good only until the map is changed or
    // replaced; look it up again after a co_await.
    const Device* find(const QString& ip) const {
        const auto it = position(ip);
        return it == m_entries.cend() ? nullptr : &it->second;
    }
    bool contains(const QString& ip) const { return find(ip) != nullptr; }
    // With a, b and c held, putting at b again leaves the order a, b, c. The key is taken as given
    // and is not compared with the address inside the device.
    void put(const QString& ip, Device device) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const auto& e) { return e.first == ip; });
        if (it != m_entries.end())
            it->second = std::move(device);
        else
            m_entries.emplace_back(ip, std::move(device));
    }
    // Does nothing when the address is not held.
    void remove(const QString& ip) {
        m_entries.removeIf([&](const auto& e) { return e.first == ip; });
    }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    QStringList keys() const {
        QStringList out;
        for (const auto& e : m_entries)
            out << e.first;
        return out;
    }
    QList<Device> values() const {
        QList<Device> out;
        for (const auto& e : m_entries)
            out << e.second;
        return out;
    }
    const QList<std::pair<QString, Device>>& entries() const { return m_entries; }

    // Order counts: the same devices inserted in another order compare as different.
    bool operator==(const DeviceMap&) const = default;

private:
    QList<std::pair<QString, Device>>::const_iterator position(const QString& ip) const {
        return std::find_if(m_entries.cbegin(), m_entries.cend(),
                            [&](const auto& e) { return e.first == ip; });
    }
    QList<std::pair<QString, Device>> m_entries;
};

template <> struct JsonCodec<DeviceMap> {
    static Json toJson(const DeviceMap& v) {
        Json o = Json::object();
        for (const auto& [ip, device] : v.entries())
            o[ip.toStdString()] = JsonCodec<Device>::toJson(device);
        return o;
    }
    // Entries are put in the order the JSON object yields its keys, so insertion order survives a
    // round trip only as far as that object keeps it.
    static DeviceMap fromJson(const Json& j) {
        if (!j.is_object())
            detail::wrongKind("a map");
        DeviceMap out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.put(QString::fromStdString(it.key()), JsonCodec<Device>::fromJson(it.value()));
        return out;
    }
    static QString toText(const DeviceMap& v) {
        QStringList parts;
        for (const auto& [ip, device] : v.entries())
            parts << ip + QLatin1String(": ") + JsonCodec<Device>::toText(device);
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
};

// A set of texts, written as a sorted list.
template <> struct JsonCodec<QSet<QString>> {
    // A QSet has no fixed iteration order; sorting makes equal sets give equal output, so {b, a}
    // and {a, b} both become a, b.
    static QStringList sorted(const QSet<QString>& v) {
        QStringList list(v.cbegin(), v.cend());
        list.sort();
        return list;
    }
    static Json toJson(const QSet<QString>& v) {
        return JsonCodec<QList<QString>>::toJson(sorted(v));
    }
    // Duplicates in the list collapse into one entry.
    static QSet<QString> fromJson(const Json& j) {
        const auto list = JsonCodec<QList<QString>>::fromJson(j);
        return QSet<QString>(list.cbegin(), list.cend());
    }
    static QString toText(const QSet<QString>& v) {
        return JsonCodec<QList<QString>>::toText(sorted(v));
    }
};

struct NearbyDevicesState {
    QSet<QString> runningIps; // local addresses whose /24 sweep is running
    DeviceMap devices;
    bool scanningNow = false;
    bool discoverable = true;

    bool operator==(const NearbyDevicesState&) const = default;

    static constexpr const char* typeName = "NearbyDevicesState";
    // The last argument of the two flags repeats their member initialisers; keep both in step when
    // a default changes.
    static auto fields() {
        return std::make_tuple(field("runningIps", &NearbyDevicesState::runningIps),
                               field("devices", &NearbyDevicesState::devices),
                               field("scanningNow", &NearbyDevicesState::scanningNow, false),
                               field("discoverable", &NearbyDevicesState::discoverable, true));
    }
};

} // namespace gp
