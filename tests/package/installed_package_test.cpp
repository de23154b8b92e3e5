// The Debian package as people install it: made from this build tree by scripts/package,
// looked into, checked by the distribution's own validators, then installed over /usr in a
// mount namespace of the instance's own and started from its menu entry's program with a fresh
// profile.

#include "support/shown_home_fixture.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace gp;
using namespace gp::test;

namespace {

// A code of -1 stands for a program that did not start, did not finish in time or crashed, so
// comparing with 0 covers these cases too. In the first two, output holds the reason instead of
// the program's own text.
struct CommandRun {
    int code = -1;
    QString output;
};

// Blocks until the program ends, for at most 10 seconds to start and then timeoutMs, four minutes
// by default. Standard error is merged into the output, so that a failed expectation can print the
// whole story.
CommandRun runCommand(const QString& program, const QStringList& arguments, int timeoutMs = 240000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandRun run;
    if (!process.waitForStarted(10000)) {
        run.output = program + ": " + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it is still
        // running.
        process.waitForFinished(2000);
        run.output = program + " did not finish";
        return run;
    }
    // The exit code means nothing after a crash, so it is read only after a normal exit.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// The package, made once for the whole program, and its files unpacked beside it.
struct Package {
    // Owns the directory that holds both the .deb and the unpacked tree. Deleting the Package
    // removes them from the disk.
    QTemporaryDir folder;
    // The paths can be used only while error is empty. It is filled when making or unpacking the
    // package fails.
    QString deb, root, error;
    QString field(const QString& name) const {
        return runCommand("dpkg-deb", {"--field", deb, name}).output.trimmed();
    }
};
// Set and deleted by PackageEnvironment, so it is valid only while tests run, not during static
// initialisation.
Package* g_package = nullptr;

// A value of a desktop entry's main group.
QString entryValue(const QString& path, const QString& key) {
    // The first line that starts with the key and "=" wins, and groups are not tracked, which
    // works because the main group comes first in a desktop entry. For "Exec=/usr/bin/glanceport"
    // and the key "Exec" the value starts at offset 5. A translated key such as "Name[ja]=" does
    // not match "Name". An unreadable file and a missing key both give an empty string.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return {};
}

// Made before the first test and removed after the last.
class PackageEnvironment : public ::testing::Environment {
public:
    // Failures are stored in the package's error rather than asserted here, and each fixture's
    // SetUp() turns them into a failure of its own test with the full output.
    void SetUp() override {
        g_package = new Package;
        const CommandRun made = runCommand(sourceDir() + "/scripts/package",
                                    {"--build-dir", buildDir(), "--output",
                                     g_package->folder.path(), "--fast", "--no-build"});
        // The script prints other lines too, so the multiline option lets ^ and $ match at every
        // line. The captured group is the path of the .deb.
        const QRegularExpression written("^package: (.+\\.deb)$",
                                         QRegularExpression::MultilineOption);
        const auto match = written.match(made.output);
        // Both conditions are needed: a script that succeeds without naming its package leaves
        // nothing to test. On return, deb and root stay empty.
        if (made.code != 0 || !match.hasMatch()) {
            g_package->error = "scripts/package failed:\n" + made.output;
            return;
        }
        g_package->deb = match.captured(1);
        g_package->root = g_package->folder.path() + "/root";
        // Unpacks the files without installing them. The resulting root/usr is what the tests
        // inspect and what the desktop fixture later lays over /usr.
        const CommandRun unpacked = runCommand("dpkg-deb", {"--extract", g_package->deb, g_package->root});
        if (unpacked.code != 0)
            g_package->error = "dpkg-deb --extract failed:\n" + unpacked.output;
    }
    void TearDown() override {
        delete g_package;
        g_package = nullptr;
    }
};
// The initialiser registers the environment before main() runs, and the variable exists only for
// that. GoogleTest owns the object and deletes it, so nothing here may.
[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PackageEnvironment);

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the bodies can rely on
        // deb and root.
        ASSERT_TRUE(g_package->error.isEmpty()) << g_package->error.toStdString();
    }
};

TEST_F(InstalledPackage, HoldsTheProgramItsLibraryAndToolUnderUsrAndNamesWhatItLoads) {
    // The name joins version and architecture: version 1.2.3 on amd64 would give
    // glanceport_1.2.3_amd64.deb.
    const QString expectedName = QStringLiteral("glanceport_%1_%2.deb")
                                     .arg(QString::fromLatin1(GP_APP_VERSION),
                                          runCommand("dpkg", {"--print-architecture"})
                                              .output.trimmed());
    EXPECT_EQ(QFileInfo(g_package->deb).fileName(), expectedName);
    EXPECT_EQ(g_package->field("Version"), QString::fromLatin1(GP_APP_VERSION));

    const char* files[] = {
        "usr/bin/glanceport",
        "usr/bin/screencapture",
        "usr/lib/glanceport/libglanceport-app.so",
        "usr/lib/glanceport/libglanceport-texts-ja.so",
        "usr/lib/glanceport/libglanceport-texts-zh-Hant.so",
        "usr/share/applications/glanceport.desktop",
        "usr/share/metainfo/org.glanceport.Glanceport.metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/glanceport.svg",
        "usr/share/icons/hicolor/16x16/apps/glanceport.png",
        "usr/share/icons/hicolor/48x48/apps/glanceport.png",
        "usr/share/icons/hicolor/512x512/apps/glanceport.png",
        "usr/share/man/man1/glanceport.1.gz",
        "usr/share/doc/glanceport/copyright",
        "usr/share/doc/glanceport/changelog.gz",
    };
    // EXPECT with the file's name lets one run report every missing file.
    for (const char* file : files)
        EXPECT_TRUE(QFileInfo::exists(g_package->root + "/" + file)) << file;
    EXPECT_FALSE(QFileInfo::exists(g_package->root + "/usr/local")) << "nothing outside /usr";

    // Each icon is the size its folder says.
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        // The second placeholder occurs twice and one arg() fills both, so 48 gives the folder
        // 48x48. A missing or unreadable icon loads as a null image of size 0x0 and fails the
        // comparison as well.
        const QImage icon(QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/glanceport.png")
                              .arg(g_package->root)
                              .arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    // The linked libraries come from the binaries; what is loaded at run time is named.
    const QStringList depends = g_package->field("Depends").split(QRegularExpression(",\\s*"));
    // Compares only the first word of an entry, so "libssl3 (>= 3.0)" counts as libssl3 whatever
    // version it asks for. The match is exact, and a longer package name does not pass.
    const auto dependsOn = [&](const QString& name) {
        return std::any_of(depends.begin(), depends.end(), [&](const QString& entry) {
            return entry.section(' ', 0, 0) == name;
        });
    };
    for (const char* name : {"libqt6quick6", "libssl3", "libavahi-client3", "libsecret-1-0",
                             "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts",
                             "fonts-noto-core", "fonts-noto-cjk"})
        EXPECT_TRUE(dependsOn(name)) << name << " in " << depends.join(", ").toStdString();
    // Every dependency is a package the distribution knows, and they are met here.
    const CommandRun simulated =
        runCommand("apt-get", {"install", "--simulate", "--no-install-recommends", g_package->deb});
    // The simulation resolves the dependencies without installing anything, and apt-get fails if
    // one cannot be met.
    EXPECT_EQ(simulated.code, 0) << simulated.output.toStdString();
    // Discovery works without the daemon: recommended, not required.
    EXPECT_FALSE(dependsOn("avahi-daemon"));
    EXPECT_TRUE(g_package->field("Recommends").contains("avahi-daemon"));
}

TEST_F(InstalledPackage, PassesTheDesktopEntryTheMetadataAndThePackageValidators) {
    const QString entry = g_package->root + "/usr/share/applications/glanceport.desktop";
    const CommandRun desktop = runCommand("desktop-file-validate", {entry});
    EXPECT_EQ(desktop.code, 0) << desktop.output.toStdString();
    EXPECT_FALSE(desktop.output.contains("error:")) << desktop.output.toStdString();
    // An exact comparison: the absolute path with no arguments, which is also the program that the
    // desktop test below starts.
    EXPECT_EQ(entryValue(entry, "Exec"), "/usr/bin/glanceport");

    const CommandRun metadata = runCommand(
        "appstreamcli",
        {"validate", "--no-net",
         g_package->root + "/usr/share/metainfo/org.glanceport.Glanceport.metainfo.xml"});
    EXPECT_EQ(metadata.code, 0) << metadata.output.toStdString();

    // Only findings at error level make lintian fail; warnings are let through. The search for
    // lines that begin with "E: " checks the same from its output.
    const CommandRun lintian = runCommand("lintian", {"--fail-on", "error", g_package->deb});
    EXPECT_EQ(lintian.code, 0) << lintian.output.toStdString();
    EXPECT_FALSE(lintian.output.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
        << lintian.output.toStdString();
}

// A fresh profile; the program is /usr/bin/glanceport of the package, laid over the system's
// /usr for the instance alone.
class InstalledProgramOnADesktop : public ShownHomeFixture {
protected:
    InstalledProgramOnADesktop()
        : ShownHomeFixture(QStringLiteral("10.97.0.1"), QStringLiteral("10.97.0.2")) {}
    void SetUp() override {
        // Comes before the base class's SetUp(), so that no desktop is started for a package that
        // could not be made.
        ASSERT_TRUE(g_package->error.isEmpty()) << g_package->error.toStdString();
        ShownHomeFixture::SetUp();
        // A skip or a fatal failure in the base class's SetUp() returns only from that function.
        // Without this check the lines below would go on with a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString wrapper = m_home->home() + "/installed-glanceport";
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // In an overlay the leftmost lower directory wins, so the package's files hide the
        // system's and the rest of /usr shows through. The mount is made inside a new namespace
        // and is not seen outside it. The && keeps a failed mount from starting whatever the
        // system itself has at that path. The word glanceport before the last "$@" becomes $0 of
        // the inner shell, so the real arguments begin at $1. Each exec replaces the process, so
        // the process id stays the same down to the program.
        script.write(QStringLiteral(
                         "#!/bin/sh\n"
                         "exec unshare --mount sh -c 'mount -t overlay overlay -o "
                         "lowerdir=%1/usr:/usr /usr && exec /usr/bin/glanceport \"$@\"' "
                         "glanceport \"$@\"\n")
                         .arg(g_package->root)
                         .toUtf8());
        // Writes out the buffered text and closes the file, which cannot be executed while it is
        // still open for writing.
        script.close();
        ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner));
        // From here on, starting the home's program runs the wrapper, so this has to precede
        // startShown().
        m_home->setProgram(wrapper);
    }
};

TEST_F(InstalledProgramOnADesktop, StartsAnswersShowsThePackagesVersionAndEndsOnSigterm) {
    // Past the welcome pages, wide enough for the side panel, and starting at login.
    ASSERT_TRUE(m_home->writePreferences(
        {{"version", 3},
         {"welcome_completed", true},
         {"autostart", true},
         {"window_dimensions", R"({"x":40.0,"y":40.0,"width":900.0,"height":640.0})"}}));
    // Must follow writePreferences(), so that the program finds the preferences in its profile
    // when it starts.
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the installed program did not start";
    ASSERT_TRUE(m_home->waitUntilServing());

    // Its server answers the info route.
    QByteArray info;
    // With -k curl accepts a certificate it cannot verify, so this checks only that the route
    // answers. The time limit keeps a silent server from hanging the test.
    const int curl = m_desktop->run(
        "curl", {"-sk", "--max-time", "10", "https://127.0.0.1:41283/corvane/remote/info"}, &info);
    EXPECT_EQ(curl, 0);
    // Without an option to fail on HTTP errors, curl also returns 0 for an error page, so the body
    // is checked too.
    EXPECT_TRUE(info.contains("\"fingerprint\"")) << info.toStdString();

    // The About page shows the package's version.
    const ControlQuery about{QStringLiteral("list item"), QStringLiteral("About")};
    ASSERT_TRUE(m_screen->waitFor(about));
    ASSERT_TRUE(m_screen->press(about, QStringLiteral("Press")));
    // The expected text comes from the package's own Version field, which ties the running program
    // to the package under test.
    EXPECT_TRUE(m_screen->waitFor(
        {QString(), QStringLiteral("Version: ") + g_package->field("Version")}));

    // Its window has the class that the menu entry names.
    const QString windowClass = entryValue(
        g_package->root + "/usr/share/applications/glanceport.desktop", "StartupWMClass");
    QByteArray windows;
    // xdotool takes a regular expression, and the anchors demand the whole class name, so a window
    // whose class merely contains it does not count.
    EXPECT_EQ(m_desktop->run("xdotool", {"search", "--class", "^" + windowClass + "$"}, &windows),
              0);
    EXPECT_FALSE(windows.trimmed().isEmpty()) << "no window of class " << windowClass.toStdString();

    // The login entry starts the installed program, and is one a desktop accepts. It is
    // written by a start-up task after the first frame.
    const QString login = m_home->home() + "/.config/autostart/glanceport.desktop";
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(login); }, 20000, {m_home->process()}));
    // The space at the end requires at least one argument after the program, and rules out another
    // program whose name only begins the same way.
    EXPECT_TRUE(entryValue(login, "Exec").startsWith("/usr/bin/glanceport "))
        << entryValue(login, "Exec").toStdString();
    const CommandRun validated = runCommand("desktop-file-validate", {login});
    EXPECT_FALSE(validated.output.contains("error:")) << validated.output.toStdString();

    // SIGTERM ends it cleanly.
    QProcess* process = m_home->process();
    ::kill(pid_t(process->processId()), SIGTERM);
    // The signal went to the process id of the wrapper script, which its exec calls have handed on
    // to the program. The exit status below can be judged only once the process has ended, hence
    // the ASSERT.
    ASSERT_TRUE(process->waitForFinished(20000)) << "still running 20 s after SIGTERM";
    // A process that dies of the signal itself is reported as CrashExit, so the program has to
    // catch SIGTERM and exit by itself with code 0.
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << m_home->log().toStdString();
}

} // namespace
