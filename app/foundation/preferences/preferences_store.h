#pragma once
// The app's key-value preferences: one JSON object in one file, loaded whole when opened and
// rewritten atomically at every write that changes a value. Values are bools, 64-bit integers,
// doubles, texts or lists of texts.

#include "foundation/models/json_mapping.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gp {

class PreferencesStore {
public:
    // "<XDG config>/glanceport": the same folder for the app and for its test programs.
    static QString defaultFolder();
    static QString defaultFilePath();

    // Loads the file (a missing file is an empty store) and creates its folder, mode 0700. A
    // file that cannot be read, does not hold a JSON object or nests deeper than
    // kMaxNestingDepth fails with "The preferences store could not be initialised", naming the
    // file and the reason; the file is left as it is. With `restoreDamaged` (only the holder of
    // the instance lock), a file that is readable but damaged is renamed to
    // "<file>.broken-<UTC time>" instead and its previous copy (below) takes its place, with a
    // WARNING; it fails as above when there is no readable previous copy.
    static std::shared_ptr<PreferencesStore> open(const QString& filePath = defaultFilePath(),
                                                  bool restoreDamaged = false);
    // "<file>.previous": the file as it was before the last write.
    static QString previousCopyPath(const QString& filePath);

    // Removes the temporaries that writes cut off by a kill left beside the file at
    // `filePath` ("preferences.json.XXXXXX", each a whole copy of the store); answers how many.
    // Only the holder of the instance lock may call it: another instance's write may be under
    // way otherwise.
    static int removeLeftovers(const QString& filePath);

    // Deeper documents are refused: writing one back would exhaust the stack.
    static constexpr int kMaxNestingDepth = 64;

    const QString& filePath() const { return m_filePath; }

    bool containsKey(const QString& key) const;

    // Typed reads. A value of another type (left by another program) reads as absent and
    // logs a WARNING naming the key, once per key.
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    // Integers count as doubles: a JSON text does not keep 900 and 900.0 apart reliably.
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    // The texts of a list read one element at a time: elements of another type are left out
    // (with the WARNING) instead of making the whole list absent.
    std::optional<QStringList> getStringListElements(const QString& key) const;

    // Writes replace the value and rewrite the file (mode 0600) before they return; the task fails
    // (and the store keeps its old value) when the file cannot be written. A write of the value
    // that is stored already leaves the file as it is.
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setInt(QString key, qint64 value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> setDouble(QString key, double value);
    QCoro::Task<> setStringList(QString key, QStringList value);
    // Writes the texts followed by the stored list's elements that are not texts, so that what
    // this version cannot read survives its writes.
    QCoro::Task<> setStringListKeepingOthers(QString key, QStringList value);
    // Several texts in one write of the file: a kill never leaves some of them written.
    QCoro::Task<> setStrings(QList<std::pair<QString, QString>> values);
    QCoro::Task<> remove(QString key);
    // Every key goes: the file holds an empty object, and no previous copy stays. Fails as a
    // write fails.
    QCoro::Task<> clearAll();
    // From now on every write is dropped (one WARNING names the first): after a reset, what the
    // running app still holds in memory must not write itself back before the next start.
    void dropLaterWrites() { m_dropWrites = true; }
    bool dropsWrites() const { return m_dropWrites; }

    explicit PreferencesStore(QString filePath, Json values);

private:
    const Json* find(const QString& key) const;
    const Json* findList(const QString& key) const;
    void warnWrongType(const QString& key, const char* expected) const;
    // Writes `next` in place of the stored values; `changed` names the keys whose values differ
    // (set, replaced or removed), every other key keeps its encoded text from the last write.
    void commit(Json next, const std::vector<std::string>& changed);
    struct EncodedPart;
    // `key`'s part of the file for `value`; `before` is the key's part of the last write.
    static EncodedPart encodePart(const std::string& key, const Json& value, const Json* stored,
                                  const EncodedPart* before);
    // The stored values with `values` set over them, in the stored order, new keys at the end.
    Json withValues(std::vector<std::pair<std::string, Json>> values) const;
    QCoro::Task<> put(QString key, Json value);
    // Whether a write must be dropped, with the WARNING for the first.
    bool dropping(const QString& what);

    QString m_filePath;
    Json m_values;
    // Each key's part of the file's text, as the last write wrote it: a write encodes only the
    // values it changes, so a setting written beside a long gallery list costs the setting; and
    // of a list of texts, where each text lies in it, so that a write of the list encodes only
    // the texts that are new to it.
    struct EncodedPart {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> elements; // offset and size in text
    };
    std::unordered_map<std::string, EncodedPart> m_encodedParts;
    mutable QSet<QString> m_warnedKeys;
    bool m_dropWrites = false;
    bool m_warnedDrop = false;
};

} // namespace gp
