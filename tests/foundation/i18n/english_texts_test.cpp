#include "texts/tr.h"
#include "texts/translations.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSet>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Every plain English text the app shows, as the product defines them.
const QStringList kPlainTexts{
    "Glanceport",
    "Show Glanceport",
    "Quit",
    "OK",
    "Cancel",
    "Close",
    "Copy",
    "Paste",
    "Share",
    "Delete",
    "Done",
    "Select all",
    "Refresh",
    "Open",
    "Submit",
    "Next",
    "Get started",
    "Clear",
    "Reset",
    "Empty",
    "Edit",
    "Select",
    "Add",
    "Show",
    "Undo",
    "Restore",
    "Error",
    "Menu",
    "Navigation bar",
    "Settings",
    "Application",
    "Advanced",
    "Default",
    "Show more",
    "Show less",
    "Need help?",
    "Zoom In",
    "Zoom Out",
    "Capture",
    "Screen",
    "Window",
    "Displays",
    "Monitor",
    "Include cursor",
    "Quick Options",
    "Filter devices",
    "Nearby devices",
    "Show capture preview",
    "This list shows only Mac and Windows devices running Glanceport. Android and iOS devices can "
    "send commands, but screenshots cannot be captured from them remotely.",
    "Devices",
    "Add Device",
    "No paired devices",
    "No unpaired devices",
    "Other devices see this device as:",
    "Hide from list",
    "Edit name",
    "Device name",
    "Look up IP address",
    "IP[:port] (e.g. 192.168.0.1)",
    "Pair with this device?",
    "Approve",
    "Decline",
    "As soon as your pairing request is approved, you can capture screenshots remotely.",
    "Send Pairing Request",
    "No screen capture permission",
    "Failed to connect",
    "Failed to copy",
    "Invalid IP range",
    "Server Error",
    "Other devices cannot connect. Select \"Restart Server\" to try to fix this.",
    "Restart Server",
    "Server restarted",
    "Network port changed from 49283 to 41283. Update Glanceport on your other devices if they "
    "cannot connect.",
    "Gallery",
    "All",
    "Trash",
    "Empty Now",
    "Images that have been in the Trash for more than 30 days are automatically deleted.",
    "Add images to the Gallery",
    "Your screenshots will appear here",
    "Start taking screenshots!",
    "Move to Trash",
    "Moved to Trash",
    "Restored",
    "Deleted permanently",
    "Delete permanently?",
    "This action cannot be undone.",
    "Invert selection",
    "Save to Gallery",
    "Save as...",
    "File Info",
    "Previous image",
    "Next image",
    "Copied to clipboard",
    "Screenshot added to Gallery",
    "Image added to Gallery",
    "Image saved",
    "Saved to system gallery",
    "Failed to add images to Gallery",
    "RESET",
    "FREEFORM",
    "ORIGINAL",
    "SQUARE",
    "Crop area",
    "Top left corner",
    "Top edge",
    "Top right corner",
    "Right edge",
    "Bottom right corner",
    "Bottom edge",
    "Bottom left corner",
    "Left edge",
    "Language",
    "English",
    "Edit translation",
    "Colors & UI",
    "Theme",
    "Dark",
    "Light",
    "System",
    "Dynamic",
    "Accent color",
    "Dynamic color",
    "Palette",
    "Custom",
    "Network",
    "Port & Discovery",
    "Port",
    "#port (e.g. 41283)",
    "This port receives incoming TCP requests. Use the same port on every Glanceport instance on "
    "your local network. Traffic is end-to-end encrypted.",
    "Multicast Discovery",
    "IP[:port] (e.g. 224.0.0.192)",
    "This multicast group is used for device discovery and UDP announcements. Add a port after a "
    "colon if needed. If no port is set, the TCP port is used.",
    "Bonjour/mDNS Discovery",
    "Used to find devices on the local network when UDP multicast is unavailable or blocked.",
    "Network Scan",
    "IP range (e.g. 192.168.0.1-99)",
    "If your devices usually receive IP addresses in a known range, enter that range to reduce "
    "scan time. If this field is blank, Glanceport scans X.X.X.0-255.",
    "Autostart on system startup",
    "Keep running in the background",
    "Save screenshots taken here",
    "Hide unpaired devices",
    "Block pairing requests",
    "Show welcome again",
    "Send feedback",
    "Homepage",
    "Reset settings?",
    "Network log & info",
    "Network Log & Info",
    "System info",
    "Command line",
    "OS",
    "IP",
    "Permissions:",
    "Screen capture",
    "About",
    "Terms of Use",
    "Privacy Policy",
    "Licenses",
    "Glanceport allows you to capture screenshots on remote computers using your phone, tablet, or "
    "another computer.",
    "Supported platforms: Android, iOS, Mac and Windows.",
    "The app is available for download in the App Store for your Mac and iOS devices!",
    "Remote screen capture for PC and Mac",
    "Take screenshots on your computer from your phone or tablet over Wi-Fi.",
    "Capture screens or windows",
    "Choose Screen or Window, pick a paired computer, and preview the screenshot as soon as it is "
    "captured. All data stays on your devices and local network.",
    "Pair trusted devices",
    "Approve pairing once. Glanceport then remembers the trusted device and encrypts every capture "
    "request on your local network.",
    "Organize your Gallery",
    "Captured screenshots are saved in the Gallery. Use multi-select to share, move to Trash, "
    "restore, or permanently delete several screenshots at once.",
    "Warning:\n- all images will be deleted from disk\n- all paired devices will be removed\n"
    "- settings will be reset to their defaults\n\nRestart the app for changes to take effect.",
};

// The plain texts of an object, read the way views read them: through the properties of Tr.
QStringList plainTextsOf(const Tr& tr) {
    QStringList texts;
    const QMetaObject* meta = tr.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.typeId() == QMetaType::QString &&
            QByteArray(property.name()) != QByteArrayLiteral("languageTag"))
            texts.append(property.read(&tr).toString());
    }
    return texts;
}

} // namespace

TEST(EnglishTexts, PlainTextsAreExactlyTheDefinedOnes) {
    LocaleSettings settings(std::make_shared<LibraryTextModules>(), [] { return QStringList(); });
    const Tr tr(settings);
    const QStringList texts = plainTextsOf(tr);
    // 179 plain members; eight pairs of them read the same in English.
    EXPECT_EQ(texts.size(), 179);
    const QSet<QString> actual(texts.begin(), texts.end());
    const QSet<QString> expected(kPlainTexts.begin(), kPlainTexts.end());
    EXPECT_EQ(expected.size(), kPlainTexts.size());
    for (const QString& text : expected - actual)
        ADD_FAILURE() << "missing: " << text.toStdString();
    for (const QString& text : actual - expected)
        ADD_FAILURE() << "not defined: " << text.toStdString();
}

TEST(EnglishTexts, TextsWithParametersPluralsAndTheList) {
    const Translations en;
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

    const QStringList types{"Android", "iOS", "Mac", "Windows", "Linux", "Unknown", "This Device"};
    EXPECT_EQ(en.devicesTab().deviceTypes(), types);
}

TEST(EnglishTexts, SectionsAreBuiltOnceAndKept) {
    const Translations en;
    EXPECT_EQ(&en.networkDialog().portAndDiscovery().mdnsAndScan(),
              &en.networkDialog().portAndDiscovery().mdnsAndScan());
    EXPECT_EQ(&en.notices(), &en.notices());
    EXPECT_EQ(en.metadata().locale, AppLocale::en);
    EXPECT_TRUE(en.metadata().overrides.isEmpty());
    EXPECT_FALSE(en.metadata().pluralRule);
}

TEST(EnglishTexts, EveryTextSourceIsInTheAppBundle) {
    for (AppLocale locale : kAllLocales) {
        QFile source(":/assets/i18n/" + localeLanguageTag(locale) + ".json");
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
        const QJsonObject texts = QJsonDocument::fromJson(source.readAll()).object();
        EXPECT_TRUE(texts.value("section11").toObject().contains("languageName"))
            << source.fileName().toStdString();
    }
}
