/*
 * Compares the English texts with their JSON source and with expected sentences. Plain texts are
 * collected twice as maps from key to text, once from en.json and once from the properties of Tr,
 * and the maps are checked in both directions so that a gap on either side shows. Texts that take
 * parameters are called through Translations instead and compared with full sentences written out
 * here. The remaining tests check that section objects are kept between calls and that each locale
 * has a readable JSON file in the app bundle.
 */
#include "texts/tr.h"
#include "texts/translations.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>

#include <gtest/gtest.h>

#include <functional>

using namespace gp;

namespace {

// The plain texts of the English source (assets/i18n/en.json, as the app bundle carries it) by
// key: every text without parameters, outside the plural forms and lists.
QHash<QString, QString> plainSourceTexts() {
    // A bundle without the file yields an empty map. The calling test must rule that out, since
    // its loop over the source would then check nothing.
    QFile source(":/assets/i18n/en.json");
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> texts;
    // A std::function and not auto, because the lambda calls itself by name through the captured
    // walk. Section names are not kept: nested keys land flat in one map, where a second insert of
    // the same key replaces the first.
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& object) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it->isObject()) {
                walk(it->toObject());
            } else if (it->isString() && !it->toString().contains('{')) {
                texts.insert(it.key(), it->toString());
            }
        }
    };
    walk(QJsonDocument::fromJson(source.readAll()).object());
    return texts;
}

// The plain texts of an object by name, read the way views read them: through the properties
// of Tr.
QHash<QString, QString> plainTextsOf(const Tr& tr) {
    QHash<QString, QString> texts;
    const QMetaObject* meta = tr.metaObject();
    // Starting at propertyOffset() leaves out inherited properties; QObject's objectName is a
    // string too and would be reported as having no source text.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.typeId() == QMetaType::QString &&
            QByteArray(property.name()) != QByteArrayLiteral("languageTag"))
            texts.insert(QString::fromLatin1(property.name()), property.read(&tr).toString());
    }
    return texts;
}

} // namespace

// The views read each plain text through the property of its key; a text the generator left out,
// one wired to the wrong key, or a property with no text behind it shows here.
TEST(EnglishTexts, EachPlainTextOfTheSourceReachesTheViewsUnderItsKey) {
    const QHash<QString, QString> source = plainSourceTexts();
    ASSERT_FALSE(source.isEmpty()) << "no plain texts read from en.json";
    // The language list given here is empty, and the texts must then be the English ones. The
    // settings are declared before tr and so outlive it.
    LocaleSettings settings(std::make_shared<LibraryTextModules>(), [] { return QStringList(); });
    const Tr tr(settings);
    const QHash<QString, QString> shown = plainTextsOf(tr);
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (!shown.contains(it.key()))
            ADD_FAILURE() << "no property for " << it.key().toStdString();
        else
            EXPECT_EQ(shown.value(it.key()).toStdString(), it.value().toStdString())
                << it.key().toStdString();
    }
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (!source.contains(it.key()))
            ADD_FAILURE() << "a property without a source text: " << it.key().toStdString();
    }
}

TEST(EnglishTexts, TextsWithParametersPluralsAndTheList) {
    const Translations en;
    // Each row pins where the parameter goes and how it is written: 41283 stays without a grouping
    // comma. The counts 0, 1 and above cover the plural choice, where 1 takes the singular and 0
    // reads "0 days".
    const struct {
        QString actual, expected;
    } rows[] = {
        {en.devicesTab().addDeviceDialog().portOptional(41283),
         "Port is optional. Default: 41283."},
        {en.pairing().pairedWith("Office"), "Paired with Office"},
        {en.captureTab().deviceOffline("Office"), "Office is offline"},
        {en.pairing().pairWith("Office"), "Pair with Office?"},
        {en.pairing().pairingRequestSent("Office"), "Pairing request sent to Office"},
        {en.pairing().waitingForApproval("Office"), "Waiting for approval on Office"},
        {en.pairingErrors().pairingInvalidResponse("Office"),
         "Office: Pairing failed because the response was invalid"},
        {en.pairingErrors().pairingDeclined("Office"), "Office: Pairing request declined"},
        // The code comes first, and is written without digit grouping.
        {en.pairingErrors().pairingFailedCode(12345, "Office"),
         "Office: Pairing failed with error #12345"},
        {en.captureErrors().busy("Office"), "Office: Busy with another request"},
        {en.captureErrors().notPaired("Office"), "Office: Devices are not paired"},
        {en.captureErrors().capturePermissionMissing("Office"),
         "Office: Screen capture permission is missing"},
        {en.captureErrors().blockedBySession("Office"), "Office: Blocked by another session"},
        {en.captureErrors().captureFailed("Office"), "Office: Screen capture failed"},
        {en.common().deleteFile("shot.png"), "Delete shot.png?"},
        {en.selection().movedToTrashCount(3), "(3) Moved to Trash"},
        {en.selection().restoredCount(3), "(3) Restored"},
        {en.selection().deletedPermanentlyCount(3), "(3) Deleted permanently"},
        {en.imageViewer().fileName("shot.png"), "File: shot.png"},
        {en.devicePermissions().unavailableOn("macOS"), "* unavailable on macOS"},
        {en.aboutPage().version("1.0.0"), "Version: 1.0.0"},
        {en.gallery().daysLeft(0), "0 days left until permanently deleted"},
        {en.gallery().daysLeft(1), "1 day left until permanently deleted"},
        {en.gallery().daysLeft(30), "30 days left until permanently deleted"},
        {en.selection().filesSelected(0), "0 files selected"},
        {en.selection().filesSelected(1), "1 file selected"},
        {en.selection().filesSelected(2), "2 files selected"},
        {en.notices().imagesAdded(0), "0 images added to Gallery"},
        {en.notices().imagesAdded(1), "1 image added to Gallery"},
        {en.notices().imagesAdded(2), "2 images added to Gallery"},
        {en.appTitle(), "Glanceport"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString());

    // QStringList equality covers order and length, so a moved or added type fails too.
    const QStringList types{"Android", "iOS", "Mac", "Windows", "Linux", "Unknown", "This Device"};
    EXPECT_EQ(en.devicesTab().deviceTypes(), types);
}

// Equal addresses show that the getters return a reference to one stored object, at the nested
// levels as well, and not a fresh section for each call.
TEST(EnglishTexts, SectionsAreBuiltOnceAndKept) {
    const Translations en;
    EXPECT_EQ(&en.networkDialog().portAndDiscovery().mdnsAndScan(),
              &en.networkDialog().portAndDiscovery().mdnsAndScan());
    EXPECT_EQ(&en.notices(), &en.notices());
    EXPECT_EQ(en.metadata().locale, AppLocale::en);
    // The English object carries no overrides and no plural rule of its own.
    EXPECT_TRUE(en.metadata().overrides.isEmpty());
    EXPECT_FALSE(en.metadata().pluralRule);
}

TEST(EnglishTexts, EveryTextSourceIsInTheAppBundle) {
    // A locale added to kAllLocales needs a JSON file in the bundle, named after its language tag.
    for (AppLocale locale : kAllLocales) {
        QFile source(":/assets/i18n/" + localeLanguageTag(locale) + ".json");
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
        // Invalid JSON gives a null document whose object() is empty, so a broken file fails at
        // the languageName check.
        const QJsonObject texts = QJsonDocument::fromJson(source.readAll()).object();
        EXPECT_TRUE(texts.value("section11").toObject().contains("languageName"))
            << source.fileName().toStdString();
    }
}
