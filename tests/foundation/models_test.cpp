/*
 * Holds the app's models to their JSON and text forms: devices, enums, file types, date-times and
 * the register message. Values are mostly written out, compared with an exact text and read back,
 * so key order, nulls and defaults are part of what is checked. Bad input must end in
 * MappingError, except for enums that have a fallback value. Date-times get the closest look,
 * since one instant can be written in several forms and is compared by its microseconds since
 * 1970.
 */
#include "foundation/models/device.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {
const QString kFp = "0123456789abcdef0123456789abcdef01234567";

// Leaves allowCapture, hideDevice and editedAlias alone, so the round trip also covers fields that
// hold their defaults.
FavoriteDevice sampleFavorite() {
    FavoriteDevice d;
    d.id = "a1b2c3d4e5f611ee8000123456789abc";
    d.fingerprint = kFp;
    d.ip = "192.168.1.20";
    d.port = 41283;
    d.alias = "Office Mac";
    d.deviceType = DeviceType::mac;
    d.deviceModel = QString("macOS");
    d.pairId = QString("ffeeddccbbaa11ee8000123456789abc");
    d.monitor = 2;
    return d;
}
} // namespace

TEST(Models, FavoriteDeviceRoundTripKeepsKeyOrder) {
    const auto d = sampleFavorite();
    const Json j = toJson(d);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    // Iteration must follow the order of writing. A map that sorts its keys would start with
    // "alias" instead of "id".
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "fingerprint", "ip", "port", "alias",
                                              "deviceType", "deviceModel", "pairId",
                                              "allowCapture", "hideDevice", "monitor",
                                              "editedAlias"}));
    // An unset optional is written as null, not left out; the key list above counts on it.
    EXPECT_TRUE(j["editedAlias"].is_null());
    EXPECT_EQ(j["deviceType"], "mac");
    EXPECT_EQ(fromJson<FavoriteDevice>(j), d);
    EXPECT_EQ(fromJsonText<FavoriteDevice>(toJsonText(d)), d);
}

TEST(Models, MissingOptionalKeysTakeDefaults) {
    // allowCapture, hideDevice, monitor and editedAlias are missing here, while deviceModel and
    // pairId are present as null. Both ways of having no value must decode.
    const auto d = fromJsonText<FavoriteDevice>(QByteArray(
        R"({"id":"x","fingerprint":"f","ip":"1.2.3.4","port":1,"alias":"a","deviceType":"tablet","deviceModel":null,"pairId":null})"));
    EXPECT_TRUE(d.allowCapture);
    EXPECT_FALSE(d.hideDevice);
    EXPECT_FALSE(d.isPaired());
    // "tablet" is no known type and becomes `unknown` instead of failing the whole device.
    EXPECT_EQ(d.deviceType, DeviceType::unknown);
    EXPECT_EQ(d.deviceModel, std::nullopt);
}

struct DecodeErrorCase {
    const char* name;
    const char* json;
    // A piece that the error text has to contain; the rest of the wording is free.
    const char* messagePart;
};

class DecodeErrorTest : public ::testing::TestWithParam<DecodeErrorCase> {};

TEST_P(DecodeErrorTest, FailsNamingTheProblem) {
    try {
        fromJsonText<Device>(QByteArray(GetParam().json));
        // Reached only when decoding went through. An exception of a type other than MappingError
        // is not caught here and fails the test too.
        FAIL() << "decoded";
    } catch (const MappingError& e) {
        EXPECT_TRUE(e.message().contains(GetParam().messagePart)) << e.message().toStdString();
    }
}

// A missing key and a null one both name the key. A port given as the text "80" is not converted
// but refused, naming type and field.
INSTANTIATE_TEST_SUITE_P(
    Device, DecodeErrorTest,
    ::testing::Values(
        DecodeErrorCase{"missingKey",
                        R"({"ip":"1.2.3.4","fingerprint":"f","alias":"a","deviceType":"mac"})",
                        "\"port\""},
        DecodeErrorCase{"nullRequired",
                        R"({"ip":"1.2.3.4","port":null,"fingerprint":"f","alias":"a","deviceType":"mac"})",
                        "\"port\""},
        DecodeErrorCase{"wrongKind",
                        R"({"ip":"1.2.3.4","port":"80","fingerprint":"f","alias":"a","deviceType":"mac"})",
                        "Device.port"},
        DecodeErrorCase{"notAnObject", R"([1,2])", "Expected a map"},
        DecodeErrorCase{"notJson", R"({"ip":)", "Invalid JSON"}),
    [](const auto& info) { return info.param.name; });

// Enums differ in what an unknown text does: FileType gives `other` and DeviceType gives
// `unknown`, but SessionStatus has no fallback and throws.
TEST(Models, EnumsDecodeCaseSensitively) {
    EXPECT_EQ(fromJson<FileType>(Json("IMAGE")), FileType::other);
    EXPECT_EQ(fromJson<FileType>(Json("image")), FileType::image);
    EXPECT_EQ(fromJson<DeviceType>(Json("tablet")), DeviceType::unknown);
    EXPECT_EQ(enumText(DeviceType::mac), "DeviceType.mac");
    EXPECT_THROW(fromJson<SessionStatus>(Json("nope")), MappingError);
    EXPECT_EQ(apiRoutePath(ApiRoute::preUpload), "/corvane/remote/pre-upload");
}

TEST(Models, FileTypeFromName) {
    // The last suffix decides, in either case: "Shot.PNG" is an image and "clip.tar.mov" a video.
    // A name without a dot, or ending in one, has an empty extension and counts as `other`.
    const std::vector<std::pair<QString, FileType>> cases{
        {"Shot.PNG", FileType::image}, {"clip.tar.mov", FileType::video},
        {"README", FileType::other},   {"notes.", FileType::other},
        {"a.flac", FileType::audio},   {"doc.pdf", FileType::pdf},
        {"x.txt", FileType::text},     {"app.apk", FileType::apk}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(fileTypeFromName(name), type) << name.toStdString();
    EXPECT_EQ(fileExtensionOf("notes."), "");
    EXPECT_EQ(fileExtensionOf("README"), "");
}

TEST(Models, DateTimesWithAndWithoutZone) {
    const auto a = fromJson<DateTime>(Json("2024-05-01T09:30:00Z"));
    const auto b = fromJson<DateTime>(Json("2024-05-01T11:30:00+02:00"));
    // 11:30 at +02:00 is 09:30 in UTC, so both texts name one instant and are written alike.
    EXPECT_EQ(a.usecsSinceEpoch, b.usecsSinceEpoch);
    EXPECT_EQ(toJson(a), "2024-05-01T09:30:00.000Z");
    EXPECT_EQ(toJson(b), "2024-05-01T09:30:00.000Z");

    const auto micros = fromJson<DateTime>(Json("2024-05-01T09:30:00.123456Z"));
    // Six decimals appear only when there is something below the millisecond; the instants above
    // end in .000.
    EXPECT_EQ(toJson(micros), "2024-05-01T09:30:00.123456Z");

    // Numbers are milliseconds, not seconds.
    const auto ms = fromJson<DateTime>(Json(1714555800000.0));
    // 1714555800000 / 1000 is 1714555800 seconds, which is 09:30 UTC on that day. Read as seconds
    // it would lie tens of thousands of years ahead.
    EXPECT_EQ(toJson(ms), "2024-05-01T09:30:00.000Z");
    // A number carries no zone, so the instant is exact but not marked as UTC.
    EXPECT_FALSE(ms.isUtc);

    // Without a zone the text is local time.
    const auto local = fromJson<DateTime>(Json("2024-05-01T09:30:00"));
    EXPECT_FALSE(local.isUtc);
    EXPECT_EQ(local.toQDateTime(), QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::LocalTime));

    EXPECT_THROW(fromJson<DateTime>(Json(true)), MappingError);
    EXPECT_THROW(fromJson<DateTime>(Json("yesterday")), MappingError);
}

TEST(Models, DateTimesOfEveryYearAreWrittenAsTheyAreRead) {
    // ISO years: 0000 is 1 BC and holds a leap day; years beyond four digits carry a sign.
    const struct {
        const char* read;
        // Differs from `read` in one row: an unsigned five-digit year is accepted but written with
        // a sign and six digits, 12345 as +012345.
        const char* written;
        // Counted from 1970. Year 0000 begins 31536000 seconds, or 365 days, after year -0001, and
        // its 29 February lies 59 days into it.
        qint64 seconds;
    } cases[] = {
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z", -62167219200},
        {"-0001-01-01T00:00:00Z", "-0001-01-01T00:00:00.000Z", -62198755200},
        {"0000-02-29T00:00:00Z", "0000-02-29T00:00:00.000Z", -62162121600},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z", -62135596800},
        {"+012345-01-01T00:00:00Z", "+012345-01-01T00:00:00.000Z", 327403382400},
        {"12345-01-01T00:00:00Z", "+012345-01-01T00:00:00.000Z", 327403382400},
        {"-012345-06-01T00:00:00Z", "-012345-06-01T00:00:00.000Z", -451724688000},
    };
    for (const auto& c : cases) {
        const auto read = fromJson<DateTime>(Json(c.read));
        // The largest value, about 4.5e17 microseconds, still fits a signed 64-bit number.
        EXPECT_EQ(read.usecsSinceEpoch, c.seconds * 1000000) << c.read;
        EXPECT_EQ(toJson(read), c.written) << c.read;
        EXPECT_EQ(fromJson<DateTime>(toJson(read)).usecsSinceEpoch, read.usecsSinceEpoch) << c.read;
    }
}

// The form the app writes is read without the general pattern; the same instant with "+00:00"
// instead of "Z" goes the general way, and both must agree, on dates that do not exist too.
TEST(Models, WrittenDateTimesReadAsTheGeneralFormReadsThem) {
    const char* const written[] = {
        "2024-05-01T09:30:00.000Z", "2024-02-29T23:59:59.999Z", "2024-05-01T09:30:00.123456Z",
        "1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z", "0001-01-01T00:00:00.000Z",
        "9999-12-31T23:59:59.999999Z",
        // No such dates or times:
        "2023-02-29T00:00:00.000Z", "2024-13-01T00:00:00.000Z", "2024-00-10T00:00:00.000Z",
        "2024-05-01T24:00:00.000Z", "2024-05-01T23:60:00.000Z", "2024-05-01T23:59:60.000Z",
        // Not digits where digits belong: the pattern refuses them too.
        "2024-05-0aT09:30:00.000Z", "2024-05-01T09:30:00.0x0Z"};
    for (const char* text : written) {
        QString general = QString::fromLatin1(text);
        // Swaps the final "Z" for "+00:00": the same instant, but no longer in the form that takes
        // the short way.
        general.chop(1);
        general += "+00:00";
        const std::optional<DateTime> direct = DateTime::parseIso(QString::fromLatin1(text));
        EXPECT_EQ(direct, DateTime::parseIso(general)) << text;
        // The impossible dates have no value here, so there is nothing to write back.
        if (direct) {
            EXPECT_EQ(direct->toIsoUtc(), text);
        }
    }
    // Agreement alone would also hold if both ways accepted this date, so one refusal is checked
    // outright.
    EXPECT_FALSE(DateTime::parseIso("2023-02-29T00:00:00.000Z"));
}

TEST(Models, EqualityHashAndTextForm) {
    Device a{"10.0.0.2", 41283, kFp, "Desk", QString("macOS"), DeviceType::mac, 2};
    Device b = a;
    EXPECT_EQ(a, b);
    // Equal devices must hash alike. After the port changes only inequality is checked, since
    // unequal values may share a hash.
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.port = 1;
    EXPECT_NE(a, b);
    EXPECT_TRUE(toText(a).startsWith("Device(ip: 10.0.0.2, port: 41283"));
    EXPECT_TRUE(toText(a).contains("deviceType: DeviceType.mac, monitorCount: 2)"));
    Device none = a;
    none.deviceModel.reset();
    EXPECT_TRUE(toText(none).contains("deviceModel: null"));
}

TEST(Models, CopyWithClearsOrKeepsNullableFields) {
    const auto d = sampleFavorite();
    auto cleared = d;
    cleared.pairId = std::nullopt;
    EXPECT_FALSE(cleared.isPaired());
    auto renamed = d;
    renamed.editedAlias = QString("Mine");
    // Changing one field of a copy leaves the others: the pairing stays, and the edited alias now
    // goes before "Office Mac" as the shown name.
    EXPECT_EQ(renamed.pairId, d.pairId);
    EXPECT_EQ(renamed.displayName(), "Mine");
}

TEST(Models, RegisterDtoWireForm) {
    RegisterDto dto{"Office Mac", QString("macOS"), DeviceType::mac, kFp, 41283, "G10", 2};
    // Comparing the whole text fixes key order, spacing and the port being a number all at once.
    EXPECT_EQ(toJsonText(dto).toStdString(),
              R"({"alias":"Office Mac","deviceModel":"macOS","deviceType":"mac","fingerprint":")" +
                  kFp.toStdString() + R"(","port":41283,"version":"G10","monitorCount":2})");
    // deviceType and port are absent here and read as unset, where decoding a Device without its
    // port fails.
    const auto back = registerDtoFromMap(parseJson(R"({"alias":"a","fingerprint":"f","version":"G10"})"));
    EXPECT_EQ(back.deviceType, std::nullopt);
    EXPECT_EQ(back.port, std::nullopt);
}
