// Start at login as an XDG autostart entry, in a temporary home.

#include "platform/linux/xdg_login_item.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::host;

namespace {
// Switches an XdgLoginItem on and off and reads back the desktop entry it writes, then checks how
// program paths are quoted. In the round trip each step starts from the file that the previous one
// left, so the order counts. A missing file reads as empty text.
QString contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST(XdgLoginItem, RoundTripInTheUsersConfigFolder) {
    test::TemporaryHome home;
    XdgLoginItem item = XdgLoginItem::forThisProgram();
    const QString entry = home.configDir() + "/autostart/glanceport.desktop";
    EXPECT_EQ(item.entryPath(), entry);
    EXPECT_FALSE(item.isEnabled());

    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    const QString text = contentOf(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // The line breaks on both sides make this match the whole line, with nothing after the
    // arguments.
    EXPECT_TRUE(text.contains(
        "\nExec=" + XdgLoginItem::execLine(QCoreApplication::applicationFilePath()) + "\n"));

    // An entry the desktop was told to hide does not start the app.
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(item.isEnabled());
    // The file already exists but is hidden, so enabling has to undo the hiding as well.
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());

    item.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(false); // already off
    EXPECT_FALSE(item.isEnabled());
}

TEST(XdgLoginItem, ExecQuotesTheProgramByTheDesktopEntryRules) {
    // A space, dollar sign, double quote, backtick or backslash puts the path in quotes, and all
    // of these but the space also get a backslash. A percent sign is doubled, as it would
    // otherwise start a field code, but needs no quotes.
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/glanceport", "/usr/bin/glanceport /startup"},
        {"/opt/my apps/glanceport", "\"/opt/my apps/glanceport\" /startup"},
        {"/a/$b\"c`d/x", "\"/a/\\$b\\\"c\\`d/x\" /startup"},
        {"/a\\b/x", "\"/a\\\\b/x\" /startup"},
        {"/a/100%/x", "/a/100%%/x /startup"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(XdgLoginItem::execLine(program), exec) << program.toStdString();

    // In the file each backslash is written twice more, as string values are.
    test::TemporaryHome home;
    XdgLoginItem item("/a/$b/x", home.configDir());
    item.setEnabled(true);
    // The quoted path holds one backslash before the dollar sign; the file holds two, written as
    // four in this literal.
    EXPECT_TRUE(contentOf(item.entryPath()).contains("\nExec=\"/a/\\\\$b/x\" /startup\n"));
}
