#include "foundation/preferences/preferences_store.h"

#include "foundation/app_error.h"
#include "foundation/files/save_file.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/private_folder.h"
#include "foundation/preferences/store_text_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace gp {

namespace {
[[noreturn]] void openFailed(const QString& filePath, const QString& reason) {
    throw AppError(QStringLiteral("The preferences store could not be initialised: %1: %2")
                       .arg(filePath, reason));
}

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it, so a
// hostile document is refused before anything is built from it.
int nestingDepth(const QByteArray& text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}
} // namespace

QString PreferencesStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/glanceport");
}

QString PreferencesStore::defaultFilePath() {
    return defaultFolder() + QStringLiteral("/preferences.json");
}

PreferencesStore::PreferencesStore(QString filePath, Json values)
    : m_filePath(std::move(filePath)), m_values(std::move(values)) {}

namespace {
// The store's values in `bytes`; none, with the reason, when they are no store.
std::optional<Json> parseStoreText(const QByteArray& bytes, QString& reason) {
    if (nestingDepth(bytes) > PreferencesStore::kMaxNestingDepth) {
        reason = QStringLiteral("nested deeper than %1 levels").arg(PreferencesStore::kMaxNestingDepth);
        return std::nullopt;
    }
    // The file as this app writes it is read by the quick reader; the library reads anything
    // that reader leaves to it, and names the fault of a damaged file.
    if (std::optional<Json> read = readStoreJson(bytes); read && read->is_object())
        return read;
    Json values;
    try {
        values = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error& e) {
        reason = QStringLiteral("not valid JSON (%1)").arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    if (!values.is_object()) {
        reason = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return values;
}

std::optional<Json> readPreviousCopy(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString reason;
    return file.error() == QFileDevice::NoError ? parseStoreText(bytes, reason) : std::nullopt;
}

// A free name beside `filePath` for its damaged form: "<file>.broken-<UTC time>", numbered when
// taken.
QString brokenCopyPath(const QString& filePath) {
    const QString base = filePath + QStringLiteral(".broken-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QStringLiteral("-%1").arg(n);
    return path;
}
} // namespace

QString PreferencesStore::previousCopyPath(const QString& filePath) {
    return filePath + QStringLiteral(".previous");
}

std::shared_ptr<PreferencesStore> PreferencesStore::open(const QString& filePath,
                                                         bool restoreDamaged) {
    const QFileInfo info(filePath);
    try {
        ensurePrivateFolder(info.absolutePath());
    } catch (const AppError& e) {
        openFailed(filePath, e.message());
    }
    if (!info.exists())
        return std::make_shared<PreferencesStore>(filePath, Json::object());
    if (!info.isFile())
        openFailed(filePath, QStringLiteral("not a regular file"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        openFailed(filePath, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        openFailed(filePath, file.errorString());
    file.close();
    QString reason;
    if (std::optional<Json> values = parseStoreText(bytes, reason))
        return std::make_shared<PreferencesStore>(filePath, std::move(*values));
    // A damaged store is kept aside, never deleted, and its last good copy takes its place:
    // the pairings and the identity survive. Without such a copy nothing is moved and the start
    // stops, naming the file.
    if (!restoreDamaged)
        openFailed(filePath, reason);
    const QString previous = previousCopyPath(filePath);
    std::optional<Json> restored = readPreviousCopy(previous);
    if (!restored)
        openFailed(filePath, reason);
    const QString aside = brokenCopyPath(filePath);
    if (std::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(aside).constData()) != 0)
        openFailed(filePath, reason);
    // A second name for the copy: it stays the previous copy until the next write.
    if (::link(QFile::encodeName(previous).constData(), QFile::encodeName(filePath).constData()) != 0 &&
        !QFile::copy(previous, filePath)) {
        std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(filePath).constData());
        openFailed(filePath, reason);
    }
    Logger::get(QStringLiteral("Init"))
        .warning(QStringLiteral("The preferences file %1 was damaged (%2): it is kept as %3, and "
                                "its last good copy %4 took its place")
                     .arg(filePath, reason, aside, previous));
    return std::make_shared<PreferencesStore>(filePath, std::move(*restored));
}

int PreferencesStore::removeLeftovers(const QString& filePath) {
    const QFileInfo info(filePath);
    // The save file's temporary: the file's name, a dot and six letters or digits.
    const QRegularExpression temporaryName(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                               .arg(QRegularExpression::escape(info.fileName())));
    int removed = 0;
    const QFileInfoList entries = QDir(info.absolutePath())
                                      .entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        if (!entry.isSymLink() && temporaryName.match(entry.fileName()).hasMatch() &&
            QFile::remove(entry.filePath()))
            ++removed;
    return removed;
}

const Json* PreferencesStore::find(const QString& key) const {
    const auto it = m_values.find(key.toStdString());
    return it == m_values.end() ? nullptr : &*it;
}

bool PreferencesStore::containsKey(const QString& key) const { return find(key) != nullptr; }

void PreferencesStore::warnWrongType(const QString& key, const char* expected) const {
    if (m_warnedKeys.contains(key))
        return;
    m_warnedKeys.insert(key);
    Logger::get(QStringLiteral("Init"))
        .warning(QStringLiteral("Preference \"%1\" is not %2; it reads as absent")
                     .arg(key, QLatin1String(expected)));
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string()) {
        warnWrongType(key, "a text");
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
    } else if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    warnWrongType(key, "an integer");
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean()) {
        warnWrongType(key, "a bool");
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_number()) {
        warnWrongType(key, "a number");
        return std::nullopt;
    }
    return value->get<double>();
}

// The stored list of `key`; none when absent or not a list (with the wrong-type warning).
const Json* PreferencesStore::findList(const QString& key) const {
    const Json* value = find(key);
    if (value && !value->is_array()) {
        warnWrongType(key, "a list of texts");
        return nullptr;
    }
    return value;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    const Json* value = findList(key);
    if (!value)
        return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(value->size()));
    for (const auto& element : *value) {
        if (!element.is_string()) {
            warnWrongType(key, "a list of texts");
            return std::nullopt;
        }
        out << QString::fromStdString(element.get<std::string>());
    }
    return out;
}

std::optional<QStringList> PreferencesStore::getStringListElements(const QString& key) const {
    const Json* value = findList(key);
    if (!value)
        return std::nullopt;
    QStringList out;
    for (const auto& element : *value) {
        if (element.is_string())
            out << QString::fromStdString(element.get<std::string>());
        else
            warnWrongType(key, "a list of texts only");
    }
    return out;
}

namespace {
// `text` as a JSON string, byte for byte as the library's dump writes it (ensure_ascii off: only
// the quote, the backslash and the controls below 0x20 are escaped, those with the short forms
// by them). Text beyond ASCII goes through the library itself, which also checks its encoding.
void appendQuoted(std::string& out, const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += Json(text).dump();
            return;
        }
    out += '"';
    std::size_t plain = 0; // start of the run of bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
        }
    }
    out.append(text, plain, std::string::npos);
    out += '"';
}

// Whether `stored` is `value` as a read would take it: the same kind of number too, since a whole
// number and a double read differently.
bool sameStoredValue(const Json& stored, const Json& value) {
    return stored.is_number_float() == value.is_number_float() && stored == value;
}
} // namespace

// One key's part of the file: `  "key": value`, as dump(2) writes it one level inside the
// object, so that the parts joined make the same text as dumping the whole object.
PreferencesStore::EncodedPart PreferencesStore::encodePart(const std::string& key,
                                                           const Json& value, const Json* stored,
                                                           const EncodedPart* before) {
    EncodedPart part;
    std::string& out = part.text;
    out = "  ";
    appendQuoted(out, key);
    out += ": ";
    const bool textList =
        value.is_array() && !value.empty() &&
        std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
    if (!textList) {
        // One level deeper: an encoded text holds no raw line break, so each break starts a line.
        for (const char c : value.dump(2)) {
            out += c;
            if (c == '\n')
                out += "  ";
        }
        return part;
    }
    // The long lists (the gallery's, the paired devices') are lists of texts, and a write changes
    // a few of them: each text that the list held before, at about its place, is taken as it was
    // encoded then.
    const bool reuse = stored && before && stored->is_array() &&
                       before->elements.size() == stored->size();
    constexpr std::size_t kLookAhead = 64;
    std::size_t size = out.size() + 8;
    for (const Json& element : value)
        size += element.get_ref<const std::string&>().size() + 8;
    out.reserve(size);
    part.elements.reserve(value.size());
    out += "[\n";
    std::size_t next = 0; // where in the list before the next text is looked for
    bool first = true;
    for (const Json& element : value) {
        if (!first)
            out += ",\n";
        first = false;
        out += "    ";
        const std::string& text = element.get_ref<const std::string&>();
        const std::size_t start = out.size();
        std::optional<std::size_t> found;
        for (std::size_t k = next; reuse && k < stored->size() && k < next + kLookAhead; ++k) {
            const Json& old = (*stored)[k];
            if (old.is_string() && old.get_ref<const std::string&>() == text) {
                found = k;
                break;
            }
        }
        if (found) {
            const auto [offset, length] = before->elements[*found];
            out.append(before->text, offset, length);
            next = *found + 1;
        } else {
            appendQuoted(out, text);
        }
        part.elements.emplace_back(start, out.size() - start);
    }
    out += "\n  ]";
    return part;
}

void PreferencesStore::commit(Json next, const std::vector<std::string>& changed) {
    // Each key's text is encoded again only when its value changed; the others are taken as
    // the last write left them, and the new texts replace them once the file is written.
    std::unordered_map<std::string, EncodedPart> encoded;
    for (const std::string& key : changed) {
        const auto it = next.find(key);
        if (it == next.end())
            continue;
        const auto stored = m_values.find(key);
        const auto before = m_encodedParts.find(key);
        encoded.emplace(key, encodePart(key, *it, stored == m_values.end() ? nullptr : &*stored,
                                        before == m_encodedParts.end() ? nullptr
                                                                       : &before->second));
    }
    std::vector<const std::string*> parts;
    parts.reserve(next.size());
    std::size_t size = 4;
    for (auto it = next.begin(); it != next.end(); ++it) {
        auto part = encoded.find(it.key());
        if (part == encoded.end()) {
            part = m_encodedParts.find(it.key());
            if (part == m_encodedParts.end())
                part = encoded.emplace(it.key(), encodePart(it.key(), it.value(), nullptr, nullptr))
                           .first;
        }
        parts.push_back(&part->second.text);
        size += part->second.text.size() + 2;
    }
    std::string text;
    if (parts.empty()) {
        text = "{}";
    } else {
        text.reserve(size);
        text = "{\n";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                text += ",\n";
            text += *parts[i];
        }
        text += "\n}";
    }
    text += "\n";

    // The file as it stands (complete: every write replaced it whole) stays under a second name
    // until the next write: a file that is damaged later, in place, is replaced by it at the next
    // open. A hard link, so no bytes are copied; where links are not offered there is no copy.
    const QByteArray current = QFile::encodeName(m_filePath);
    const QByteArray previous = QFile::encodeName(previousCopyPath(m_filePath));
    ::unlink(previous.constData());
    ::link(current.constData(), previous.constData());
    QSaveFile file(m_filePath);
    // The new file is created with the umask's mode: another user must not read or replace
    // what decides who may capture this screen.
    const bool opened = file.open(QIODevice::WriteOnly) &&
                        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                        file.write(text.data(), static_cast<qint64>(text.size())) ==
                            static_cast<qint64>(text.size());
    const std::optional<QString> failure =
        opened ? commitSaveFile(file) : std::optional<QString>(file.errorString());
    if (failure)
        throw AppError(
            QStringLiteral("Could not write the preferences file %1: %2").arg(m_filePath, *failure));
    m_values = std::move(next);
    for (const std::string& key : changed)
        m_encodedParts.erase(key);
    for (auto& [key, part] : encoded)
        m_encodedParts.insert_or_assign(key, std::move(part));
}

Json PreferencesStore::withValues(std::vector<std::pair<std::string, Json>> values) const {
    // Built key by key rather than copied whole: the value replaced (a long list, as a rule) is
    // not copied only to be dropped.
    Json next = Json::object();
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        const auto given = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == it.key(); });
        if (given == values.end()) {
            next[it.key()] = it.value();
        } else {
            next[it.key()] = std::move(given->second);
            values.erase(given);
        }
    }
    for (auto& [key, value] : values)
        next[key] = std::move(value);
    return next;
}

bool PreferencesStore::dropping(const QString& what) {
    if (!m_dropWrites)
        return false;
    if (!m_warnedDrop) {
        m_warnedDrop = true;
        Logger::get(QStringLiteral("Init"))
            .warning(QStringLiteral("The preferences were reset: the write of \"%1\" and every "
                                    "later one is dropped until the app starts again")
                         .arg(what));
    }
    return true;
}

QCoro::Task<> PreferencesStore::put(QString key, Json value) {
    if (dropping(key))
        co_return;
    std::string name = key.toStdString();
    // The file holds this value already: nothing to write.
    if (const Json* stored = find(key); stored && sameStoredValue(*stored, value))
        co_return;
    std::vector<std::pair<std::string, Json>> values;
    values.emplace_back(name, std::move(value));
    commit(withValues(std::move(values)), {name});
    m_warnedKeys.remove(key);
    co_return;
}

QCoro::Task<> PreferencesStore::setString(QString key, QString value) {
    return put(std::move(key), Json(value.toStdString()));
}
QCoro::Task<> PreferencesStore::setInt(QString key, qint64 value) {
    return put(std::move(key), Json(static_cast<std::int64_t>(value)));
}
QCoro::Task<> PreferencesStore::setBool(QString key, bool value) {
    return put(std::move(key), Json(value));
}
QCoro::Task<> PreferencesStore::setDouble(QString key, double value) {
    return put(std::move(key), Json(value));
}
QCoro::Task<> PreferencesStore::setStringList(QString key, QStringList value) {
    Json list = Json::array();
    for (const auto& text : value)
        list.push_back(text.toStdString());
    return put(std::move(key), std::move(list));
}

QCoro::Task<> PreferencesStore::setStringListKeepingOthers(QString key, QStringList value) {
    Json list = Json::array();
    for (const auto& text : value)
        list.push_back(text.toStdString());
    if (const Json* stored = find(key); stored && stored->is_array())
        for (const auto& element : *stored)
            if (!element.is_string())
                list.push_back(element);
    return put(std::move(key), std::move(list));
}

QCoro::Task<> PreferencesStore::setStrings(QList<std::pair<QString, QString>> values) {
    if (!values.isEmpty() && dropping(values.first().first))
        co_return;
    const bool allStored = std::all_of(values.begin(), values.end(), [this](const auto& v) {
        const Json* stored = find(v.first);
        return stored && sameStoredValue(*stored, Json(v.second.toStdString()));
    });
    if (allStored)
        co_return;
    std::vector<std::pair<std::string, Json>> given;
    std::vector<std::string> changed;
    for (const auto& [key, text] : values) {
        std::string name = key.toStdString();
        const auto same = std::find_if(given.begin(), given.end(),
                                       [&](const auto& g) { return g.first == name; });
        if (same != given.end())
            same->second = text.toStdString(); // the last of one key wins
        else
            given.emplace_back(name, text.toStdString());
        changed.push_back(std::move(name));
    }
    commit(withValues(std::move(given)), changed);
    for (const auto& entry : values)
        m_warnedKeys.remove(entry.first);
    co_return;
}

QCoro::Task<> PreferencesStore::remove(QString key) {
    if (!containsKey(key) || dropping(key))
        co_return;
    std::string name = key.toStdString();
    Json next = Json::object();
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (it.key() != name)
            next[it.key()] = it.value();
    commit(std::move(next), {name});
    m_warnedKeys.remove(key);
}

QCoro::Task<> PreferencesStore::clearAll() {
    if (dropping(QStringLiteral("all keys")))
        co_return;
    std::vector<std::string> changed;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        changed.push_back(it.key());
    commit(Json::object(), changed);
    // Nothing of what was cleared may stay behind in the copy from before.
    QFile::remove(previousCopyPath(m_filePath));
    m_warnedKeys.clear();
}

} // namespace gp
