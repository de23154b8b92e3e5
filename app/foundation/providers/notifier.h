#pragma once
// State holders that tell their watchers only when the new state differs by equality.

#include <QObject>

namespace gp {

class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void stateChanged();
};

template <class S> class StateNotifier : public NotifierBase {
public:
    explicit StateNotifier(S initial = S{}, QObject* parent = nullptr)
        : NotifierBase(parent), m_state(std::move(initial)) {}

    const S& state() const { return m_state; }

    // Replaces the state; an equal state notifies nobody. Returns whether it changed.
    bool setState(S next) {
        if (next == m_state)
            return false;
        m_state = std::move(next);
        emit stateChanged();
        return true;
    }

private:
    S m_state;
};

} // namespace gp
