// Every fuzz target run over its seeds and over the inputs of its past findings, in the normal
// and the sanitized suites alike: a finding once mended stays mended.

#include "fuzz/fuzz_target.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Replays stored inputs through the fuzz targets as ordinary parameterised tests. The macro
// declares the functions that GP_FUZZ_TARGET defines in the test trees, kTargets pairs each with
// its name, and Replay feeds it the files found under that name. The declarations stay at global
// scope, since inside the unnamed namespace they would name different functions and fail to link.
#define GP_DECLARE(name) int gpFuzz_##name(const std::uint8_t* data, std::size_t size);
GP_DECLARE(peer_json)
GP_DECLARE(http_error)
GP_DECLARE(file_names)
GP_DECLARE(ipv4)
GP_DECLARE(images)
GP_DECLARE(stored_records)
GP_DECLARE(announcements)
GP_DECLARE(txt_records)
GP_DECLARE(upload_answers)
GP_DECLARE(requests)
#undef GP_DECLARE

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

struct Entry {
    const char* name;
    Target run;
};

// The name is also the folder under corpus and regressions and the test's suffix, so it must match
// on disk and hold only letters, digits and underscores.
const Entry kTargets[] = {
    {"peer_json", gpFuzz_peer_json},
    {"http_error", gpFuzz_http_error},
    {"file_names", gpFuzz_file_names},
    {"ipv4", gpFuzz_ipv4},
    {"images", gpFuzz_images},
    {"stored_records", gpFuzz_stored_records},
    {"announcements", gpFuzz_announcements},
    {"txt_records", gpFuzz_txt_records},
    {"upload_answers", gpFuzz_upload_answers},
    {"requests", gpFuzz_requests},
};

QString fuzzFolder() {
    return gp::test::sourceDir() + QStringLiteral("/tests/fuzz");
}

// A folder that doesn't exist gives an empty list, so a target without findings needs no
// regressions folder. Sorting by name keeps the replay order stable.
QFileInfoList inputs(const QString& kind, const QString& target) {
    return QDir(fuzzFolder() + '/' + kind + '/' + target)
        .entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
}

class Replay : public ::testing::TestWithParam<Entry> {};

// Compares ordered lists, so a new target must take the same position in kTargets as in
// GP_FUZZ_TARGET_NAMES.
TEST(FuzzTargets, EveryBuiltTargetIsReplayed) {
    QStringList listed;
    for (const Entry& entry : kTargets)
        listed << QString::fromLatin1(entry.name);
    EXPECT_EQ(listed, QString::fromLatin1(GP_FUZZ_TARGET_NAMES).split(','));
}

TEST_P(Replay, SeedsAndFindingsRunClean) {
    const QString target = QString::fromLatin1(GetParam().name);
    const QFileInfoList seeds = inputs(QStringLiteral("corpus"), target);
    // A target without seeds starts the fuzzer from nothing and this test from nothing.
    ASSERT_FALSE(seeds.isEmpty()) << "no seeds for " << GetParam().name;
    for (const QFileInfo& file : seeds + inputs(QStringLiteral("regressions"), target)) {
        QFile in(file.filePath());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.filePath().toStdString();
        const QByteArray data = in.readAll();
        SCOPED_TRACE(file.filePath().toStdString());
        // The result is ignored: a broken GP_FUZZ_CHECK aborts the whole process, and an escaping
        // exception fails the test.
        GetParam().run(reinterpret_cast<const std::uint8_t*>(data.constData()),
                       static_cast<std::size_t>(data.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(kTargets),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
