#pragma once
// The one container of the app's shared state. A provider is a key type
//     struct FooProvider { using Value = Foo; static std::shared_ptr<Foo>
//     create(ProviderContainer&); };
// whose value is created at its first read and kept until the container is cleared or
// destroyed. Overrides replace the builder with a fixed value and are set only when the
// container is built. Values hold references to the values they were built from, so they are
// destroyed in the reverse order of their creation: a value goes before everything it uses.

#include "foundation/app_error.h"

#include <QString>

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gp {

class ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;
    ~ProviderContainer() { clear(); }

    // Destroys the values, the newest first (a value still shared elsewhere lives on there).
    // The container is empty afterwards.
    void clear() {
        while (!m_order.empty()) {
            const std::type_index key = m_order.back();
            m_order.pop_back();
            auto it = m_values.find(key);
            if (it == m_values.end())
                continue;
            // Out of the map before it dies: a destructor that reads the container finds no
            // half-destroyed value.
            std::shared_ptr<void> value = std::move(it->second);
            m_values.erase(it);
            value.reset();
        }
        m_values.clear();
    }

    template <class P> typename P::Value& read() {
        const std::type_index key(typeid(P));
        auto it = m_values.find(key);
        if (it == m_values.end()) {
            if (m_creating.count(key))
                throw AppError(QStringLiteral("Provider cycle while creating a provider"));
            m_creating.insert(key);
            std::shared_ptr<typename P::Value> value;
            try {
                value = P::create(*this);
            } catch (...) {
                m_creating.erase(key);
                throw;
            }
            m_creating.erase(key);
            it = m_values.emplace(key, std::move(value)).first;
            m_order.push_back(key);
        }
        return *static_cast<typename P::Value*>(it->second.get());
    }

    // The same value as read(), shared: for holders that must keep it alive (a request in
    // flight keeps the client it started on).
    template <class P> std::shared_ptr<typename P::Value> readShared() {
        read<P>();
        return std::static_pointer_cast<typename P::Value>(m_values.at(std::type_index(typeid(P))));
    }

    template <class P> void override(std::shared_ptr<typename P::Value> value) {
        const std::type_index key(typeid(P));
        if (!m_values.count(key))
            m_order.push_back(key);
        m_values[key] = std::move(value);
    }

    template <class P> bool isCreated() const {
        return m_values.count(std::type_index(typeid(P))) > 0;
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
    std::unordered_set<std::type_index> m_creating;
    std::vector<std::type_index> m_order; // creation order
};

} // namespace gp
