/*
 * Splits a process's resident memory into named groups by walking its smaps entries.
 * readMemoryMap() first collects the threads' stack pointers and then the mappings, because
 * anonymous memory carries no name and can only be told apart by a stack pointer inside it or by
 * the shape of a malloc arena. File mappings are sorted by path, with their privately copied pages
 * booked apart from the pages still backed by the file. Each resident KiB lands in one group and,
 * in parallel, under one mapping name for the list of largest ones.
 */
#include "memory_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace bench {

namespace {

// These strings are both the keys of MemoryMap::groups and the labels returned by groupNames(); a
// new group has to be added there too.
const QString kMesa = QStringLiteral("Mesa and OpenGL libraries");
const QString kQt = QStringLiteral("Qt libraries and plugins");
const QString kKde = QStringLiteral("KDE Frameworks libraries");
const QString kIcu = QStringLiteral("ICU");
const QString kSsl = QStringLiteral("OpenSSL");
const QString kApp = QStringLiteral("the app's own libraries");
const QString kOtherLibraries = QStringLiteral("other libraries and the program");
const QString kFiles = QStringLiteral("fonts and other mapped files");
const QString kLibraryData = QStringLiteral("libraries' private data (relocations, bss)");
const QString kHeap = QStringLiteral("main heap");
const QString kArenas = QStringLiteral("thread heaps (malloc arenas)");
const QString kStacks = QStringLiteral("thread stacks");
const QString kShared = QStringLiteral("shared memory (X images)");
const QString kOtherPrivate = QStringLiteral("other private memory (the JS heap, large blocks)");

// glibc's per-thread arenas are mapped at this alignment and reserve this much each.
constexpr quint64 kArenaSize = 64ull << 20;

// One smaps entry: the addresses from start up to but not including end, and the part of its
// resident size that is anonymous.
struct Mapping {
    quint64 start = 0;
    quint64 end = 0;
    QByteArray perms;
    QString path;
    long rssKiB = 0;
    long anonymousKiB = 0;
};

// The QML engine keeps its JavaScript heap in a memfd of its own: private memory, not shared.
bool isJsHeap(const QString& path) {
    return path.startsWith(QLatin1String("/memfd:JSGCHeap"));
}

// These paths start with a slash like files on disk, so readMemoryMap() has to rule them out
// before it treats a mapping as a file.
bool isSharedMemory(const QString& path) {
    return path.startsWith(QLatin1String("/SYSV")) || path.startsWith(QLatin1String("/memfd:")) ||
           path.startsWith(QLatin1String("/dev/shm/")) || path.startsWith(QLatin1String("/drm"));
}

// The first match wins, so the order matters: a GLX integration plugin under /qt6/ counts as Mesa
// because that test comes before the Qt one.
QString libraryGroup(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const auto starts = [&name](const char* prefix) {
        return name.startsWith(QLatin1String(prefix));
    };
    if (path.contains(QLatin1String("/dri/")) || starts("libLLVM") || starts("libGL") ||
        starts("libEGL") || starts("libgbm") || starts("libglapi") || starts("libdrm") ||
        starts("libgallium") || starts("libvulkan") || starts("libz3") || starts("libsensors") ||
        starts("libelf") || starts("libxshmfence") || starts("libxcb-glx") ||
        starts("libxcb-dri") || starts("libxcb-present") || starts("libXxf86vm") ||
        name.contains(QLatin1String("glx-integration")) ||
        name.contains(QLatin1String("egl-integration")))
        return kMesa;
    if (starts("libQt5") || starts("libQt6") || path.contains(QLatin1String("/qt5/")) ||
        path.contains(QLatin1String("/qt6/")))
        return kQt;
    if (starts("libKF5") || starts("libKF6") || starts("libkdeconnect"))
        return kKde;
    if (starts("libicu"))
        return kIcu;
    if (starts("libssl") || starts("libcrypto"))
        return kSsl;
    if (path.contains(QLatin1String("/lib/glanceport/")) ||
        path.endsWith(QLatin1String("/bin/glanceport")))
        return kApp;
    // Looks for ".so" anywhere in the name, so versioned names such as libfoo.so.6 match as well.
    if (name.contains(QLatin1String(".so")) || path.contains(QLatin1String("/bin/")) ||
        path.contains(QLatin1String("/libexec/")))
        return kOtherLibraries;
    return kFiles;
}

// Returns the entries in the order smaps lists them, which the arena test relies on when it looks
// at the next one; the list is empty if the file cannot be opened.
QList<Mapping> readMappings(qint64 pid) {
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QList<Mapping> mappings;
    if (!smaps.open(QIODevice::ReadOnly))
        return mappings;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        // An entry's header begins "start-end perms", with a dash before the first space, and both
        // parts must parse as hex. Other lines fall through as attributes.
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool startOk = false;
            bool endOk = false;
            Mapping mapping;
            mapping.start = line.left(dash).toULongLong(&startOk, 16);
            mapping.end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
            if (startOk && endOk) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                mapping.perms = fields.value(1);
                // Offset, device and inode come between the permissions and the path. The rest is
                // joined again because a path may contain spaces; without a sixth field the
                // mapping stays unnamed.
                if (fields.size() > 5)
                    mapping.path = QString::fromUtf8(fields.mid(5).join(' '));
                mappings << mapping;
                continue;
            }
        }
        // Attribute lines belong to the header read last, so any that precede the first header are
        // dropped.
        if (mappings.isEmpty())
            continue;
        const auto value = [&line] {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
        };
        if (line.startsWith("Rss:"))
            mappings.last().rssKiB = value();
        else if (line.startsWith("Anonymous:"))
            mappings.last().anonymousKiB = value();
    }
    return mappings;
}

// The stack pointers of the process's threads, read where each thread waits in the kernel.
std::set<quint64> stackPointers(qint64 pid, QStringList& names) {
    // A thread's name is noted before its syscall file is tried, so a thread whose stack pointer
    // cannot be read is still listed; its stack is then not recognised as one.
    std::set<quint64> pointers;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
        QFile syscall(tasks.filePath(tid + QStringLiteral("/syscall")));
        if (!syscall.open(QIODevice::ReadOnly))
            continue;
        // "nr arg1 ... arg6 sp pc", or "-1 sp pc" outside a system call, or "running".
        const QList<QByteArray> fields = syscall.readAll().trimmed().split(' ');
        // "running" is a single field and gives no stack pointer.
        if (fields.size() < 3)
            continue;
        bool ok = false;
        // Counting from the end fits both layouts, since the stack pointer is next to last with or
        // without the arguments.
        const quint64 sp = fields[fields.size() - 2].toULongLong(&ok, 16);
        if (ok)
            pointers.insert(sp);
    }
    return pointers;
}

} // namespace

const QStringList& MemoryMap::groupNames() {
    static const QStringList names{
        kMesa,  kQt,          kKde,  kIcu,    kSsl,    kApp,    kOtherLibraries,
        kFiles, kLibraryData, kHeap, kArenas, kStacks, kShared, kOtherPrivate};
    return names;
}

MemoryMap& MemoryMap::operator+=(const MemoryMap& other) {
    for (auto it = other.groups.begin(); it != other.groups.end(); ++it)
        groups[it.key()] += it.value();
    threadNames += other.threadNames;
    // The lists are joined, not merged by name: a library mapped by both processes keeps two
    // entries, and two lists of 12 give 24.
    largest += other.largest;
    std::sort(largest.begin(), largest.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return *this;
}

MemoryMap readMemoryMap(qint64 pid, int largest) {
    MemoryMap map;
    const std::set<quint64> stacks = stackPointers(pid, map.threadNames);
    const QList<Mapping> mappings = readMappings(pid);
    QMap<QString, long> byName;
    for (int i = 0; i < mappings.size(); ++i) {
        const Mapping& m = mappings[i];
        // Entries without resident pages add nothing, but they stay in the list because an arena's
        // reserved remainder is recognised through them.
        if (m.rssKiB == 0)
            continue;
        QString group;
        QString name = m.path;
        const bool file = m.path.startsWith(QLatin1Char('/')) && !isSharedMemory(m.path);
        if (file) {
            const QString libraries = libraryGroup(m.path);
            // With 900 KiB resident and 60 KiB of it anonymous, 840 go to the library's group and
            // 60 to the libraries' private data, while byName gets the full 900.
            map.groups[libraries] += m.rssKiB - m.anonymousKiB;
            if (m.anonymousKiB > 0)
                map.groups[libraries == kFiles ? kOtherPrivate : kLibraryData] += m.anonymousKiB;
            byName[QFileInfo(m.path).fileName()] += m.rssKiB;
            continue;
        }
        // Has to come before the shared memory test, whose "/memfd:" prefix would also match the
        // JS heap.
        if (isJsHeap(m.path)) {
            group = kOtherPrivate;
            name = QStringLiteral("[JS heap]");
        } else if (isSharedMemory(m.path)) {
            group = kShared;
        } else if (m.path == QLatin1String("[heap]")) {
            group = kHeap;
        } else if (m.path == QLatin1String("[stack]")) {
            group = kStacks;
        } else if (m.path.isEmpty()) {
            // The lowest stack pointer at or above the start; the mapping holds a stack if that
            // one also lies below its end.
            const auto sp = stacks.lower_bound(m.start);
            // An arena starts on a 64 MiB boundary, and its used part is followed directly by an
            // inaccessible mapping that fills the 64 MiB. For example, 7f0000000000-7f0000021000
            // is one if a "---p" entry runs on to 7f0004000000.
            const bool arena = m.start % kArenaSize == 0 && i + 1 < mappings.size() &&
                               mappings[i + 1].start == m.end && mappings[i + 1].path.isEmpty() &&
                               mappings[i + 1].perms.startsWith("---") &&
                               mappings[i + 1].end - m.start == kArenaSize;
            // Tested before the arena, so a mapping that meets both conditions counts as a stack.
            if (sp != stacks.end() && *sp < m.end) {
                group = kStacks;
                name = QStringLiteral("[thread stack]");
            } else if (arena) {
                group = kArenas;
                name = QStringLiteral("[thread arena]");
            } else {
                group = kOtherPrivate;
                name = QStringLiteral("[anonymous]");
            }
        } else {
            group = kOtherPrivate; // [vdso], [vvar], [anon:...]
        }
        // Mappings sharing a name are summed, so all thread stacks appear as one "[thread stack]"
        // entry in the list of largest ones.
        map.groups[group] += m.rssKiB;
        byName[name] += m.rssKiB;
    }
    for (auto it = byName.begin(); it != byName.end(); ++it)
        map.largest << qMakePair(it.key(), it.value());
    std::sort(map.largest.begin(), map.largest.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    // Cut only after sorting, so the smallest entries go; the group sums still include them.
    if (map.largest.size() > largest)
        map.largest.resize(largest);
    return map;
}

} // namespace bench
