#pragma once
// A main window in memory (FakeMainWindow): it keeps its place and size, lists the displays a test
// gives it, records the calls in order, fails the one named in `failAt`, and hands events to its
// listeners when the test sends them.

#include "foundation/app_error.h"
#include "foundation/window/main_window.h"

#include <QStringList>

#include <map>

namespace gp::test {

// For fakes that care only about showing and hiding: no displays, and a place and size that
// never change.
class BoundlessWindow : public MainWindow {
public:
    std::optional<WindowDisplay> primaryDisplay() const override { return std::nullopt; }
    QList<WindowDisplay> displays() const override { return {}; }
    void setMinimumSize(QSizeF) override {}
    void setPosition(QPointF) override {}
    void setSize(QSizeF) override {}
    void center() override {}
    QPointF position() const override { return {}; }
    QSizeF size() const override { return {}; }
    void minimize() override {}
    int addEventListener(WindowEventListener) override { return 0; }
    void removeEventListener(int) override {}
};

class FakeMainWindow : public MainWindow {
public:
    bool visible = true, minimized = false, focused = false;
    QList<WindowDisplay> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050)}};
    QPointF place{0, 0};
    QSizeF extent{820, 680};
    QSizeF minimum;
    bool centred = false;
    QString failAt;
    QStringList calls;

    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }
    void restore() override { step("restore"), minimized = false; }
    void showActive() override { step("show"), visible = true; }
    void focus() override { step("focus"); }
    void setSkipTaskbar(bool skip) override { step(skip ? "skipTaskbar" : "inTaskbar"); }
    void hide() override { step("hide"), visible = false; }
    void setPreventClose(bool prevent) override { step(prevent ? "preventClose" : "allowClose"); }
    void destroy() override { step("destroy"); }
    void setBrightness(Brightness) override {}

    std::optional<WindowDisplay> primaryDisplay() const override {
        if (screens.isEmpty())
            return std::nullopt;
        return screens.first();
    }
    QList<WindowDisplay> displays() const override { return screens; }
    void setMinimumSize(QSizeF size) override { step("minimumSize"), minimum = size; }
    void setPosition(QPointF position) override { step("position"), place = position; }
    void setSize(QSizeF size) override { step("size"), extent = size; }
    void center() override { step("center"), centred = true; }
    QPointF position() const override { return place; }
    QSizeF size() const override { return extent; }
    void minimize() override { step("minimize"), minimized = true; }
    int addEventListener(WindowEventListener listener) override {
        listeners.emplace(next, std::move(listener));
        return next++;
    }
    void removeEventListener(int id) override { listeners.erase(id); }

    // The window manager moved or resized the window, or its close button was pressed.
    void moveTo(QPointF position) {
        place = position;
        send(WindowEvent::moved);
    }
    void resizeTo(QSizeF size) {
        extent = size;
        send(WindowEvent::resized);
    }
    void send(WindowEvent event) {
        const auto all = listeners;
        for (const auto& [id, listener] : all)
            listener(event);
    }

    std::map<int, WindowEventListener> listeners;

private:
    void step(const QString& name) {
        calls << name;
        if (name == failAt)
            throw AppError(name + " failed");
    }
    int next = 0;
};

} // namespace gp::test
