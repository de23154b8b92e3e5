#include "support/fake_timeline.h"

#include <algorithm>
#include <vector>

namespace gp::test {

namespace {
struct Shot {
    std::chrono::milliseconds deadline{0};
    std::function<void()> callback;
    bool active = false;
};
} // namespace

struct FakeTimeline::Impl {
    std::chrono::milliseconds now{0};
    std::vector<std::shared_ptr<Shot>> shots;
};

namespace {
class FakeTimer final : public OneShotTimer {
public:
    explicit FakeTimer(std::weak_ptr<FakeTimeline::Impl> timeline)
        : m_timeline(std::move(timeline)), m_shot(std::make_shared<Shot>()) {
        if (auto t = m_timeline.lock())
            t->shots.push_back(m_shot);
    }
    ~FakeTimer() override {
        if (auto t = m_timeline.lock())
            std::erase(t->shots, m_shot);
    }
    void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
        auto t = m_timeline.lock();
        m_shot->deadline = (t ? t->now : std::chrono::milliseconds{0}) + delay;
        m_shot->callback = std::move(callback);
        m_shot->active = true;
    }
    void stop() override {
        m_shot->active = false;
        m_shot->callback = nullptr;
    }
    bool isActive() const override { return m_shot->active; }

private:
    std::weak_ptr<FakeTimeline::Impl> m_timeline;
    std::shared_ptr<Shot> m_shot;
};
} // namespace

FakeTimeline::FakeTimeline() : m_impl(std::make_shared<Impl>()) {}
FakeTimeline::~FakeTimeline() = default;

std::chrono::milliseconds FakeTimeline::now() const {
    return m_impl->now;
}

void FakeTimeline::advance(std::chrono::milliseconds by) {
    const auto end = m_impl->now + by;
    for (;;) {
        std::shared_ptr<Shot> next;
        for (const auto& shot : m_impl->shots)
            if (shot->active && shot->deadline <= end && (!next || shot->deadline < next->deadline))
                next = shot;
        if (!next)
            break;
        m_impl->now = std::max(m_impl->now, next->deadline);
        next->active = false;
        auto callback = std::move(next->callback);
        next->callback = nullptr;
        if (callback)
            callback();
    }
    m_impl->now = end;
}

int FakeTimeline::runningTimers() const {
    return int(std::count_if(m_impl->shots.begin(), m_impl->shots.end(),
                             [](const auto& shot) { return shot->active; }));
}

TimerFactory FakeTimeline::timerFactory() {
    std::weak_ptr<Impl> impl = m_impl;
    return [impl] { return std::make_unique<FakeTimer>(impl); };
}

} // namespace gp::test
