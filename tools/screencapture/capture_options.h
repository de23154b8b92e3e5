#pragma once
// The command line: [-C] [-D<display>] [-l<window>] [-o] [-x] path

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct CaptureOptions {
    bool cursor = false;
    std::optional<int> display;     // 1-based, in the order of the app's display list
    std::optional<uint32_t> window; // an X window id
    QString path;
};

// Nothing, with `error` set, when the command line is not one the tool understands.
std::optional<CaptureOptions> parseCaptureOptions(const QStringList& arguments, QString& error);
