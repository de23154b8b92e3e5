#pragma once
// The tool's one output: a regular file that appears whole or not at all, and a path where
// nothing else (a device, a FIFO, a symlink, a folder) is ever written.

#include <QByteArray>
#include <QString>

// Whether `path` names a regular file or nothing; `error` names the path otherwise.
bool checkOutputPath(const QString& path, QString& error);

// Writes `data` to a temporary beside `path` and renames it over `path` once every byte has
// reached the disk. On failure the temporary is gone, whatever was at `path` is untouched, and
// `error` names the path and the reason.
bool writeOutputFile(const QString& path, const QByteArray& data, QString& error);

// SIGTERM, SIGINT and SIGHUP remove a temporary that is being written before the tool ends:
// the app ends a capture that is still running when it quits.
void removeTemporaryOnSignals();
