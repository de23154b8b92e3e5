/*
 * Checks the values behind a device card as plain data. Fractions reported for a session and a
 * file go into a ProgressNotifier, transferProgress() turns those of one session into a single
 * fraction weighted by file size, and deviceCardValues() passes such a fraction through beside the
 * name, pairing and display it picks. Both calculations run from tables whose case names become
 * test names, so those names must stay unique and alphanumeric.
 */
#include "peer_link/sessions/progress/device_card_values.h"

#include <gtest/gtest.h>

using namespace gp;

TEST(ProgressNotifier, StoresReplacesAndRemovesPerSession) {
    ProgressNotifier progress;
    int notifications = 0;
    // With no context object the connection is direct: the lambda runs inside the call that emits,
    // so the count is exact without an event loop.
    QObject::connect(&progress, &NotifierBase::stateChanged, [&] { ++notifications; });

    EXPECT_EQ(progress.progressOf("s", "f"), 0.0);
    progress.setProgress("s", "f", 0.25);
    progress.setProgress("s", "f", 0.5);
    progress.setProgress("s", "g", 1.0);
    progress.setProgress("t", "f", 0.75);
    EXPECT_EQ(progress.progressOf("s", "f"), 0.5);
    EXPECT_EQ(progress.progressOf("s", "missing"), 0.0);

    progress.removeSessionProgress("s");
    EXPECT_EQ(progress.progressOf("s", "g"), 0.0);
    EXPECT_EQ(progress.progressOf("t", "f"), 0.75);
    // Every write notifies, also an equal value and the removal of an absent session.
    progress.setProgress("t", "f", 0.75);
    progress.removeSessionProgress("absent");
    // Four first writes, the removal of "s", the equal write and the absent removal: 4 + 1 + 1 + 1
    // = 7. Reads add nothing.
    EXPECT_EQ(notifications, 7);
    EXPECT_EQ(progress.state().size(), 1);
}

struct ProgressCase {
    const char* name;
    QList<TransferShare> files;
    QMap<QString, double> fractions; // of session "s"
    double expected;
};

class TransferProgressTable : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(TransferProgressTable, SumsRoundedProductsOverAcceptedTotal) {
    const auto& c = GetParam();
    ProgressNotifier progress;
    for (auto it = c.fractions.cbegin(); it != c.fractions.cend(); ++it)
        progress.setProgress("s", it.key(), it.value());
    progress.setProgress("other", "a", 1.0); // another session's values never count
    EXPECT_DOUBLE_EQ(transferProgress(progress, "s", c.files), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, TransferProgressTable,
    ::testing::Values(
        ProgressCase{"NothingReportedYet", {{"a", 100, true}}, {}, 0.0},
        ProgressCase{"AllSizesZero", {{"a", 0, true}, {"b", 0, true}}, {{"a", 1.0}}, 0.0},
        ProgressCase{"WholeFileOfThreeBytes", {{"a", 3, true}}, {{"a", 1.0}}, 1.0},
        ProgressCase{"HalfOfThreeBytesRoundsUp", {{"a", 3, true}}, {{"a", 0.5}}, 2.0 / 3.0},
        ProgressCase{"TwoFilesPartly",
                     {{"a", 100, true}, {"b", 300, true}},
                     {{"a", 1.0}, {"b", 0.5}},
                     250.0 / 400.0},
        ProgressCase{
            "SkippedSizeLeftOutOfTotal", {{"a", 100, true}, {"b", 100, false}}, {{"a", 0.5}}, 0.5},
        ProgressCase{"FailedFileKeepsItsLastValue",
                     {{"a", 100, true}, {"b", 100, true}},
                     {{"a", 1.0}, {"b", 0.4}},
                     0.7}),
    [](const auto& test) { return std::string(test.param.name); });

namespace {
Device device(std::optional<int> monitors) {
    Device d;
    d.ip = "10.0.0.2";
    d.alias = "Seen Alias";
    d.monitorCount = monitors;
    return d;
}
// The saved alias is filled in every time, so an empty editedAlias has a name to fall back to.
FavoriteDevice saved(std::optional<QString> editedAlias, std::optional<QString> pairId,
                     std::optional<int> monitor) {
    FavoriteDevice f;
    f.alias = "Saved Alias";
    f.editedAlias = editedAlias;
    f.pairId = pairId;
    f.monitor = monitor;
    return f;
}
} // namespace

struct CardCase {
    const char* name;
    Device device;
    std::optional<FavoriteDevice> saved;
    int captureMode;
    DeviceCardValues expected;
};

class DeviceCardTable : public ::testing::TestWithParam<CardCase> {};

TEST_P(DeviceCardTable, NamePairingAndDisplay) {
    const auto& c = GetParam();
    auto expected = c.expected;
    // The table leaves progress empty; the one value passed in must come back unchanged whatever
    // the other fields are.
    expected.progress = 0.5;
    EXPECT_EQ(deviceCardValues(c.device, c.saved, c.captureMode, 0.5), expected);
}

// In these cases a display comes out only for a saved device with captureMode 0 and a known count
// above one. With no monitor chosen it is 0, otherwise the saved number.
INSTANTIATE_TEST_SUITE_P(
    Cards, DeviceCardTable,
    ::testing::Values(
        CardCase{"UnsavedDevice", device(3), std::nullopt, 0, {"Seen Alias", false, {}, {}}},
        CardCase{"EditedAliasWins", device(1), saved("Mine", "p", {}), 0, {"Mine", true, {}, {}}},
        CardCase{
            "SavedAliasUnpaired", device(1), saved({}, {}, {}), 0, {"Saved Alias", false, {}, {}}},
        CardCase{"TwoDisplaysNoMonitorChosen",
                 device(2),
                 saved({}, "p", {}),
                 0,
                 {"Saved Alias", true, 0, {}}},
        CardCase{"ThreeDisplaysSecondChosen",
                 device(3),
                 saved({}, "p", 2),
                 0,
                 {"Saved Alias", true, 2, {}}},
        CardCase{"WindowModeHasNoDisplay",
                 device(3),
                 saved({}, "p", 2),
                 1,
                 {"Saved Alias", true, {}, {}}},
        CardCase{"UnknownDisplayCount",
                 device(std::nullopt),
                 saved({}, "p", 2),
                 0,
                 {"Saved Alias", true, {}, {}}}),
    [](const auto& test) { return std::string(test.param.name); });
