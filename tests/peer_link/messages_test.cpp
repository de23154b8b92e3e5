/*
 * Checks the JSON messages that peers exchange and the replies built for them, on values and texts
 * held in memory, with no server involved. Structs are written out and compared with exact text,
 * so key order and omitted keys count as much as the values. In the other direction texts are
 * decoded, either into a struct that is then inspected or into a refusal: fromJson throws
 * MappingError, while decodeJsonBody returns an empty result. The last cases cover the version
 * rule, this device's own description and the reply bodies.
 */
#include "peer_link/messages/own_description.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/messages/protocol_version.h"
#include "peer_link/server/request_ops.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {
// The id and the size of 42 are fixed so that expected texts can be written out in full. The
// optional values start empty, and a test sets just those it is about.
FileDto shot(const QString& name, FileType type = FileType::other) {
    return FileDto{"f1",         name,         42,           type,        std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}
} // namespace

// Every row passes FileType::video, so a result such as "image/png" can only come from the name.
// The extension is matched in any letter case, and a missing or unknown one gives
// application/octet-stream.
TEST(FileDto, FileTypeIsWrittenAsTheMimeTypeOfTheName) {
    struct Case {
        const char* name;
        const char* mime;
    };
    for (const Case c :
         {Case{"a.png", "image/png"}, Case{"Shot.PNG", "image/png"}, Case{"b.jpg", "image/jpeg"},
          Case{"notes.txt", "text/plain"}, Case{"data", "application/octet-stream"},
          Case{"Makefile", "application/octet-stream"},
          Case{"x.unknownext", "application/octet-stream"}}) {
        EXPECT_EQ(toJson(shot(c.name, FileType::video))["fileType"], c.mime) << c.name;
    }
}

TEST(FileDto, AbsentOptionalValuesLeaveTheirKeysOut) {
    FileDto dto = shot("a.png");
    EXPECT_EQ(toJsonText(dto),
              R"({"id":"f1","fileName":"a.png","size":42,"fileType":"image/png"})");
    // The assignments run timestamp, alias, hash, but the expected text has hash first: the order
    // of the keys belongs to the writer, not to the caller.
    dto.timestamp = 1700000000000;
    dto.alias = "Mac";
    dto.hash = "h";
    EXPECT_EQ(toJsonText(dto), R"({"id":"f1","fileName":"a.png","size":42,"fileType":"image/png",)"
                               R"("hash":"h","timestamp":1700000000000,"alias":"Mac"})");
}

// A whole MIME type and a bare type name are both accepted. Bare names must match exactly: "video"
// is video, while "VIDEO" falls back to other without an error.
TEST(FileDto, ReadsMimeTypesAndTypeNames) {
    struct Case {
        const char* fileType;
        FileType expected;
    };
    for (const Case c : {Case{"image/heic", FileType::image}, Case{"video/mp4", FileType::video},
                         Case{"audio/ogg", FileType::audio}, Case{"application/pdf", FileType::pdf},
                         Case{"text/html", FileType::text},
                         Case{"application/vnd.android.package-archive", FileType::apk},
                         Case{"application/zip", FileType::other}, Case{"video", FileType::video},
                         Case{"VIDEO", FileType::other}}) {
        const Json j = {{"id", "f"}, {"fileName", "n"}, {"size", 1}, {"fileType", c.fileType}};
        EXPECT_EQ(fromJson<FileDto>(j).fileType, c.expected) << c.fileType;
    }
}

TEST(FileDto, RequiredKeysAndTypesAreChecked) {
    const Json good = {{"id", "f"},
                       {"fileName", "n"},
                       {"size", 1},
                       {"fileType", "image/png"},
                       {"timestamp", nullptr}};
    // A null value counts as an absent one for an optional key, so the timestamp is empty and
    // nothing is thrown.
    EXPECT_FALSE(fromJson<FileDto>(good).timestamp.has_value());
    for (const char* key : {"id", "fileName", "size", "fileType"}) {
        // A fresh copy for each round leaves exactly one key missing, so the exception can be put
        // down to that key.
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(fromJson<FileDto>(missing), MappingError) << key;
    }
    Json wrongType = good;
    wrongType["size"] = "1";
    EXPECT_THROW(fromJson<FileDto>(wrongType), MappingError);
    // Starting again from the good object matters: with the wrong size still in place, the throw
    // would say nothing about alias.
    wrongType = good;
    wrongType["alias"] = 5;
    EXPECT_THROW(fromJson<FileDto>(wrongType), MappingError);
}

// The limit is 8640000000000000 ms, which is 100,000,000 days of 86,400,000 ms, on either side of
// 1970. One millisecond further the timestamp reads as none, and the rest of the file entry is
// still accepted.
TEST(FileDto, ATimeBeyondWhatADateHoldsReadsAsNone) {
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"1735812672000", 1735812672000},
        {"8640000000000000", DateTime::kMaxMSecsSinceEpoch},
        {"-8640000000000000", -DateTime::kMaxMSecsSinceEpoch},
        {"8640000000000001", std::nullopt},
        {"-8640000000000001", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
    };
    for (const auto& [number, expected] : cases) {
        // The number is spliced in as text because 18446744073709551615 does not fit a qint64 and
        // could not be passed as one.
        const QByteArray text = R"({"id":"f","fileName":"n","size":1,"fileType":"image/png",)"
                                R"("timestamp":)" +
                                QByteArray(number) + "}";
        EXPECT_EQ(fromJsonText<FileDto>(text).timestamp, expected) << number;
    }
}

TEST(FileDto, EqualityAndHashIgnoreOrigin) {
    FileDto a = shot("a.png"), b = shot("a.png");
    b.timestamp = 5;
    b.alias = "other";
    b.fingerprint = "ff";
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    // The preview is part of the content, unlike the time, alias and fingerprint set above, so it
    // alone makes the two unequal.
    b.preview = "text";
    EXPECT_NE(a, b);
}

TEST(PeerMessages, DecodeAsTheRoutesReadThem) {
    const auto capture =
        decodeJsonBody<CaptureDto>(R"({"pairId":"p","captureId":"c","captureMode":2})");
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->capturesWindow()) << "any mode but 1 captures a display";
    EXPECT_FALSE(capture->monitor.has_value());

    const QString pairWithoutFingerprint =
        R"({"info":{"alias":"A","version":"G10","port":1},"pairId":"p"})";
    EXPECT_FALSE(decodeJsonBody<PairDto>(pairWithoutFingerprint));
    for (const char* notAnObject : {"[1,2]", "42", "\"text\"", "{", ""})
        EXPECT_FALSE(decodeJsonBody<NotifyDto>(notAnObject)) << notAnObject;

    const auto upload = decodeJsonBody<PrepareUploadRequestDto>(
        R"({"pairId":"p","files":{"f1":{"id":"f1","fileName":"a.png","size":3,"fileType":"image",)"
        R"("fingerprint":"AB12Cd"}}})");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->files.value("f1").fileType, FileType::image);
    // Fingerprints enter in lower case, whichever body carries them.
    EXPECT_EQ(upload->files.value("f1").fingerprint, QString("ab12cd"));
    // This info has no port and still decodes. A missing port is a matter for the route, which has
    // its own answer for it.
    const auto pair = decodeJsonBody<PairDto>(
        R"({"info":{"alias":"A","fingerprint":"AB12Cd","version":"G10"},"pairId":"p"})");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->info.fingerprint, "ab12cd");
    const PrepareUploadResponseDto response{"s", {{"f1", "t1"}}};
    EXPECT_EQ(toJsonText(response), R"({"sessionId":"s","files":{"f1":"t1"}})");
}

TEST(PeerMessages, VersionRuleComparesTheFirstLetterOnly) {
    for (const char* accepted : {"G10", "G", "G99", "Gx"})
        EXPECT_TRUE(isCompatibleVersion(accepted)) << accepted;
    for (const char* refused : {"", "H10", "g10", "10"})
        EXPECT_FALSE(isCompatibleVersion(refused)) << refused;
}

// The type goes in as linux and comes out as "mac", so the written type does not follow
// DeviceInfo. The model and the monitor count do.
TEST(PeerMessages, OwnDescriptionIsAMacSpeakingTheVersion) {
    const RegisterDto own =
        ownRegisterDto("Desk", "abc", 41283, DeviceInfo{DeviceType::linux, "macOS", 2});
    EXPECT_EQ(toJsonText(own),
              R"({"alias":"Desk","deviceModel":"macOS","deviceType":"mac",)"
              R"("fingerprint":"abc","port":41283,"version":"G10","monitorCount":2})");
}

TEST(JsonReply, MessageCodeOrBody) {
    struct Case {
        HttpReply reply;
        const char* body;
    };
    // Inserting "z" before "a" shows that a body keeps its insertion order; sorted keys would give
    // {"a":2,"z":1}.
    Json ordered = Json::object();
    ordered["z"] = 1;
    ordered["a"] = 2;
    for (const auto& c :
         {Case{jsonReply(429, QStringLiteral("Too many requests")),
               R"({"message":"Too many requests"})"},
          Case{jsonReply(400, QStringLiteral("m"), QStringLiteral("c")),
               R"({"message":"m","code":"c"})"},
          Case{jsonReply(200, std::nullopt, std::nullopt, ordered), R"({"z":1,"a":2})"},
          Case{jsonReply(403), "{}"}}) {
        EXPECT_EQ(c.reply.body, QByteArray(c.body));
        EXPECT_EQ(c.reply.headers, (HttpHeaders{{"content-type", "application/json"}}));
    }
}
