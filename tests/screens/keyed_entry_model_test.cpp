// The card list of the capture tab: a new list of entries changes only what changed, so the
// delegates of the rows that stay keep their identity (a press they hold, their focus).

#include "screens/kit/models/keyed_entry_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Entries "<key>=<value>", e.g. {"a=1", "b=1"}.
QVariantList entries(const QStringList& texts) {
    QVariantList list;
    // "a=1" becomes {key: "a", value: "1"}. The second section() names no end, so it runs to the
    // end of the text and a value that itself holds '=' stays whole.
    for (const QString& text : texts)
        list << QVariantMap{{"key", text.section('=', 0, 0)}, {"value", text.section('=', 1)}};
    return list;
}

// Reads the keys back through index() and data(), as a view does, so the order compared is that of
// the rows.
QStringList keysIn(const KeyedEntryModel& model) {
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.data(model.index(row), KeyedEntryModel::kEntryRole)
                    .toMap()
                    .value("key")
                    .toString();
    return keys;
}

} // namespace

TEST(KeyedEntryModel, ANewListChangesOnlyWhatChangedAndKeepsTheRowsThatStay) {
    // The numbers count signals, not rows: the first list brings two entries and expects two
    // rowsInserted, one per row. For "a key goes", b's row is removed and c's value turns from 1
    // to 2, hence one removal and one change.
    const struct {
        const char* what;
        QStringList before, after;
        bool reset;
        int inserted, removed, changed;
        QString keptKey; // a row that stays, whose index must follow it
    } cases[] = {
        {"a value changes", {"a=1", "b=1", "c=1"}, {"a=1", "b=2", "c=1"}, false, 0, 0, 1, "b"},
        {"nothing changes", {"a=1", "b=1"}, {"a=1", "b=1"}, false, 0, 0, 0, "a"},
        {"a key comes in the middle", {"a=1", "c=1"}, {"a=1", "b=1", "c=1"}, false, 1, 0, 0, "c"},
        {"a key goes", {"a=1", "b=1", "c=1"}, {"a=1", "c=2"}, false, 0, 1, 1, "c"},
        {"one key replaces another",
         {"a=1", "b=1", "c=1"},
         {"a=1", "d=1", "c=1"},
         false,
         1,
         1,
         0,
         "c"},
        {"the first list", {}, {"a=1", "b=1"}, false, 2, 0, 0, ""},
        {"the last device goes", {"a=1", "b=1"}, {}, false, 0, 2, 0, ""},
        {"the rows are reordered", {"a=1", "b=1", "c=1"}, {"c=1", "a=1", "b=1"}, true, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedEntryModel model;
        // Attached before the first list, so the filling is checked as well as the change; in
        // Fatal mode a broken model rule aborts the run.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries(entries(c.before));
        QPersistentModelIndex kept;
        if (!c.keptKey.isEmpty())
            kept = model.index(int(keysIn(model).indexOf(c.keptKey)));

        // The spies start after the first list is in, or its insertions would be counted with
        // those of the second.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &KeyedEntryModel::countChanged);
        model.setEntries(entries(c.after));

        EXPECT_EQ(model.entries(), entries(c.after)) << "the model holds the new list";
        QStringList afterKeys;
        for (const QString& text : c.after)
            afterKeys << text.section('=', 0, 0);
        EXPECT_EQ(keysIn(model), afterKeys);
        EXPECT_EQ(resets.size(), c.reset ? 1 : 0);
        EXPECT_EQ(inserts.size(), c.inserted);
        EXPECT_EQ(removes.size(), c.removed);
        EXPECT_EQ(changes.size(), c.changed);
        // One signal per change of size, not per row: replacing b by d inserts and removes a row
        // but stays at three, so nothing is expected.
        EXPECT_EQ(counts.size(), c.before.size() != c.after.size() ? 1 : 0);
        // Asking for the key as well lets an index that turned invalid reach the assertion; with
        // isValid() alone the lost row would skip the check.
        if (kept.isValid() || !c.keptKey.isEmpty()) {
            ASSERT_TRUE(kept.isValid()) << "the staying row lost its index";
            EXPECT_EQ(model.data(kept, KeyedEntryModel::kEntryRole).toMap().value("key"),
                      c.keptKey);
        }
    }
}
