#pragma once
// Where a process's resident memory lies, read from /proc/<pid>/smaps: the pages of its mapped
// libraries by group, its other mapped files, and its private memory split into the main heap,
// the threads' malloc arenas, the threads' stacks, shared images and the rest.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace bench {

struct MemoryMap {
    // Resident KiB by group, in the order of groups().
    QMap<QString, long> groups;
    // The largest mappings by resident KiB (a library's mappings summed), largest first.
    QList<QPair<QString, long>> largest;
    QStringList threadNames;

    long group(const QString& name) const { return groups.value(name, 0); }
    // The groups summed over both maps: a pair of processes counted as one.
    MemoryMap& operator+=(const MemoryMap& other);

    // Every group, in print order.
    static const QStringList& groupNames();
};

// The map of a running process; empty groups when smaps cannot be read.
MemoryMap readMemoryMap(qint64 pid, int largest = 12);

} // namespace bench
