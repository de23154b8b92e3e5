// The network log and diagnostics page: the log lines with their time prefix, copied as lines,
// appended as they arrive and cleared; the information rows and the copied blocks; the reset
// behind its confirmation. The page itself on the root: "Empty" with both buttons disabled,
// the rows, and PNGs of both tabs and of the reset confirmation.

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/network_log.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/dialogs/dialogs.h"
#include "screens/network_log/network_log_screen.h"
#include "screens/network_log/network_log_view_model.h"
#include "support/qt_printers.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "texts/translations.h"
#include "view_search.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Qt reads a date and time given without a zone as local time, and the tests expect the same clock
// time back: at(9, 3, 7) becomes the prefix "[09:03:07] ". The date is fixed, so a test chooses
// only the time.
DateTime at(int h, int m, int s) {
    return DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(h, m, s)));
}

// Makes setState public so that a test can announce a change itself. The number carries no meaning
// for the tests; going from 0 to 1 is what counts.
class StateOf : public StateNotifier<int> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

// The log with time stamps of the test's choosing.
class TestLog : public NetworkLogNotifier {
public:
    using NetworkLogNotifier::setState;
};

// Stands in for everything the view model depends on, and records what the view model does to it.
// Members are built in the order written and destroyed in reverse: the service uses the store and
// the home folder, and the settings use the service, so these must keep their order.
struct Page {
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    SettingsNotifier settings{service};
    TestLog log;
    StateOf network{0};
    QStringList ips;
    QStringList args;
    // Without a value it stands for a system that gives no description, which the page shows as
    // "-".
    std::optional<QString> systemInfo = QStringLiteral("{arch: x86_64}");
    QStringList clipboard, infos, errors;
    // The reply given when no navigator is set: true confirms, false cancels, and no value means
    // the question was dismissed.
    std::optional<bool> answer;
    // Confirmations and resets share one list, so a comparison checks their order as well as their
    // number.
    QStringList calls;
    bool failReset = false;
    // With a navigator the confirmation is the app's own dialog.
    QPointer<Navigator> navigator;

    // The lambdas hold this and read the fields when called, so a test may change ips, args or
    // systemInfo after the view model is built. For the same reason the Page must stay in place
    // and outlive the view model that uses it.
    NetworkLogViewModel::Dependencies deps() {
        NetworkLogViewModel::Dependencies d;
        d.log = &log;
        d.settings = &settings;
        d.network = &network;
        d.localIps = [this] { return ips; };
        d.launchArgs = [this] { return args; };
        d.programPath = [] { return QStringLiteral("/opt/gp/bin/glanceport"); };
        d.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
        d.localeName = [] { return QStringLiteral("en_US"); };
        d.fetchSystemInfo = [this]() -> QCoro::Task<std::optional<QString>> {
            // A copy: QCoro moves what co_return names.
            std::optional<QString> copy = systemInfo;
            co_return copy;
        };
        d.fetchDisplays = [] { return QStringList{"{id: 0, name: A}", "{id: 1, name: B}"}; };
        d.locale = [] { return QLocale(QLocale::English); };
        d.setClipboard = [this](QString text) { clipboard << text; };
        d.showInfo = [this](QString m) { infos << m; };
        d.showError = [this](QString m) { errors << m; };
        d.confirm = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
            // Recorded before the question is asked, so a cancelled or dismissed reset still
            // leaves its "confirm" entry.
            calls << "confirm " + title;
            if (navigator) {
                auto answered = showConfirmDialog(*navigator, title, message);
                co_return co_await std::move(answered);
            }
            const std::optional<bool> given = answer;
            co_return given;
        };
        d.resetAll = [this]() -> QCoro::Task<> {
            // Recorded before the throw, so the failing case also shows that the reset was
            // attempted.
            calls << "reset";
            if (failReset)
                throw AppError("Could not write the preferences file /x: Permission denied");
            // This statement is what makes the lambda a coroutine. Without it the body would be an
            // ordinary function that never returns its task, and the exception would leave the
            // call directly instead of travelling through the task.
            co_return;
        };
        return d;
    }
    // Sets the whole list again, one entry longer, rather than announcing a single line. Finding
    // out that only the last row is new is left to the receiver.
    void add(DateTime time, QString line) {
        QList<LogEntry> next = log.state();
        next << LogEntry{time, std::move(line)};
        log.setState(next);
    }
};

} // namespace

TEST(NetworkLogTexts, PrefixCommandLineAndBracedSettings) {
    LogTimeFormatter formatter;
    const QLocale english(QLocale::English);
    EXPECT_EQ(logLinePrefix(LogEntry{at(9, 3, 7), "x"}, formatter, english), "[09:03:07] ");
    EXPECT_EQ(logLinePrefix(LogEntry{at(23, 59, 0), "x"}, formatter, english), "[23:59:00] ");
    // With no arguments the program path stands alone, with no space after it.
    EXPECT_EQ(commandLineText("/bin/gp", {}), "/bin/gp");
    EXPECT_EQ(commandLineText("/bin/gp", {"-v", "-startup"}), "/bin/gp -v -startup");
    // Only the beginning and the end are compared, so settings in between can be added without
    // changing this test.
    const QString braced = bracedSettingsText(SettingsState{});
    EXPECT_TRUE(braced.startsWith("{deviceName: My Device, port: 41283, ")) << braced.toStdString();
    EXPECT_TRUE(braced.endsWith(", hideDeviceTypes: 0}")) << braced.toStdString();
    EXPECT_EQ(mapText({{"a", "1"}, {"b", "x y"}}), "{a: 1, b: x y}");
}

TEST(NetworkLog, LinesArriveAsRowsAndCopyAsLinesWithoutAFinalNewline) {
    Page p;
    NetworkLogViewModel page(p.deps());
    auto* rows = qobject_cast<LogLinesModel*>(page.lines());
    ASSERT_TRUE(rows);
    // Every change of the rows also passes the toolkit's checks of a model's contract.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(page.empty());
    // Counts signals, not rows: two lines added one after the other must give two insertions. A
    // model that reset itself on each change would send no rowsInserted, and the count would stay
    // 0.
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    p.add(at(9, 3, 7), "[TCP] Server started");
    p.add(at(14, 5, 9), "[UDP] Announcement sent");
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_FALSE(page.empty());
    EXPECT_EQ(rows->data(rows->index(0), LogLinesModel::lineRole).toString(),
              "[09:03:07] [TCP] Server started");
    // The rich text sets the time prefix in bold, its trailing space included, and leaves the
    // message plain.
    EXPECT_EQ(rows->data(rows->index(0), LogLinesModel::richRole).toString(),
              "<span style=\"font-weight:700\">[09:03:07] </span>[TCP] Server started");
    page.copyNetworkLog();
    EXPECT_EQ(p.clipboard,
              QStringList{"[09:03:07] [TCP] Server started\n[14:05:09] [UDP] Announcement sent"});
    EXPECT_EQ(p.infos, QStringList{"Copied to clipboard"});

    // Clearing reaches the shared log itself; the empty rows follow from that.
    page.clearLog();
    EXPECT_TRUE(p.log.state().isEmpty());
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(rows->rowCount(), 0);
}

TEST(NetworkLog, TheInformationRowsAndTheCopiedBlocks) {
    Page p;
    test::runTask(p.settings.setDeviceName("Studio"));
    test::runTask(p.settings.setPort(5000));
    NetworkLogViewModel page(p.deps());
    // The addresses are "-" because the list is empty, and the system description is "-" because
    // it is fetched only by start().
    EXPECT_EQ(page.ipText(), "-");
    EXPECT_EQ(page.commandLine(), "/opt/gp/bin/glanceport");
    EXPECT_EQ(page.systemInfo(), "-");
    test::runTask(page.start());
    EXPECT_EQ(page.systemInfo(), "{arch: x86_64}");
    EXPECT_EQ(page.portText(), "5000");

    // Changing these lists sends no signal. The step of the network state from 0 to 1 is what
    // makes the page announce new information, and it must do so exactly once.
    p.ips = {"192.168.1.20", "10.0.0.5"};
    p.args = {"-startup"};
    QSignalSpy changed(&page, &NetworkLogViewModel::infoChanged);
    p.network.setState(1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(page.ipText(), "192.168.1.20\n10.0.0.5");

    // Each block is a label, its values on lines of their own, and then a blank line; the last
    // block ends without a newline. The settings come from bracedSettingsText, whose own form is
    // checked in an earlier test.
    const QString expected = "Device name\nStudio\n\n"
                             "IP\n192.168.1.20\n10.0.0.5\n\n"
                             "Port\n5000\n\n"
                             "OS\nmacOS\nDebian GNU/Linux 12 (bookworm)\nen_US\n\n"
                             "Command line\n/opt/gp/bin/glanceport -startup\n\n"
                             "System info\n{arch: x86_64}\n\n"
                             "Displays\n{id: 0, name: A}\n{id: 1, name: B}\n\n"
                             "Settings\n" +
                             bracedSettingsText(p.settings.state());
    EXPECT_EQ(test::runTask(page.systemInfoText()), expected);

    // No description: "-".
    p.systemInfo = std::nullopt;
    // No network change follows, so the copied text has to read the addresses and the description
    // afresh.
    p.ips.clear();
    const QString without = test::runTask(page.systemInfoText());
    // The neighbouring labels are part of the search, which proves that "-" is the whole block and
    // not just a dash somewhere in the text.
    EXPECT_NE(without.indexOf("\n\nIP\n-\n\nPort\n"), -1) << without.toStdString();
    EXPECT_NE(without.indexOf("\n\nSystem info\n-\n\nDisplays\n"), -1) << without.toStdString();
}

TEST(NetworkLog, TheResetRunsOnlyWhenConfirmedAndShowsAFailure) {
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool fails;
        QStringList calls;
        QStringList errors;
    };
    const std::vector<Case> cases = {
        {"cancelled", false, false, {"confirm Reset settings?"}, {}},
        {"dismissed", std::nullopt, false, {"confirm Reset settings?"}, {}},
        {"confirmed", true, false, {"confirm Reset settings?", "reset"}, {}},
        {"failing",
         true,
         true,
         {"confirm Reset settings?", "reset"},
         {"Could not write the preferences file /x: Permission denied"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Page for each case, since the recorded lists would otherwise carry over into the
        // next one.
        Page p;
        p.answer = c.answer;
        p.failReset = c.fails;
        NetworkLogViewModel page(p.deps());
        // In the failing case the exception must end inside resetFlow and come out as the message
        // passed to showError.
        test::runTask(page.resetFlow());
        EXPECT_EQ(p.calls, c.calls);
        EXPECT_EQ(p.errors, c.errors);
        EXPECT_TRUE(p.infos.isEmpty());
    }
}

namespace {

class NetworkLogView : public test::RootFixture {
protected:
    // The root has to be started before its navigator is handed over, as the confirmation then
    // opens as a real dialog on it. Waiting for the stack and settling lets the page take its
    // final place before a test measures or clicks.
    void SetUp() override {
        start();
        p.navigator = &navigation();
        showNetworkLogPage(navigation(), p.deps());
        waitStackIdle();
        settle();
    }
    QQuickItem* onPage(const QString& name) {
        return test::findItemIn(window->contentItem(), name);
    }
    // Accessible is an attached property, so its name can be resolved only with the QML context of
    // the control, where the import is known.
    QString accessibleName(QQuickItem* control) {
        return QQmlProperty::read(control, "Accessible.name", qmlContext(control)).toString();
    }

    Page p;
};

} // namespace

TEST_F(NetworkLogView, EmptyShowsEmptyWithBothButtonsDisabled) {
    ASSERT_NE(onPage("networkLogPage"), nullptr);
    EXPECT_TRUE(onPage("logEmpty")->isVisible());
    EXPECT_FALSE(onPage("copyLog")->isEnabled());
    EXPECT_FALSE(onPage("clearLog")->isEnabled());
    savePngs("network-log-empty");
    test::saveRightToLeftPng(*window, "network-log-empty");
    // The gaps are 20: above the lines (or "Empty"), around "Empty", and above the buttons.
    const auto top = [&](const char* name) { return onPage(name)->mapToScene({0, 0}).y(); };
    const auto bottom = [&](const char* name) {
        return onPage(name)->mapToScene({0, onPage(name)->height()}).y();
    };
    // The space around "Empty" is padding inside the item, which its outer edges do not reveal, so
    // it is read from the properties. The 20 down to the buttons is measured from the outer bottom
    // edge and comes on top of that padding.
    EXPECT_EQ(onPage("logEmpty")->property("topPadding").toReal(), 20);
    EXPECT_EQ(onPage("logEmpty")->property("bottomPadding").toReal(), 20);
    EXPECT_EQ(top("copyLog") - bottom("logEmpty"), 20);
    p.add(at(9, 3, 7), "[TCP] Server started on port 41283");
    p.add(at(9, 3, 8), "[mDNS] Advertising Studio");
    p.add(at(9, 4, 12), "[Scan] 192.168.1.0-255");
    settle();
    EXPECT_FALSE(onPage("logEmpty")->isVisible());
    EXPECT_TRUE(onPage("copyLog")->isEnabled());
    EXPECT_EQ(accessibleName(onPage("logLine0")), "[09:03:07] [TCP] Server started on port 41283");
    // With lines present there is no padding to read, so the upper gap is taken from the top of
    // the lines' parent to the first line. Three lines were added, so the last one is logLine2.
    QQuickItem* column = onPage("logLine0")->parentItem();
    EXPECT_EQ(top("logLine0") - column->mapToScene({0, 0}).y(), 20);
    EXPECT_EQ(top("copyLog") - bottom("logLine2"), 20);
    savePngs("network-log");
    test::saveRightToLeftPng(*window, "network-log");
    click(onPage("clearLog"));
    settle();
    EXPECT_TRUE(p.log.state().isEmpty());
    EXPECT_TRUE(onPage("logEmpty")->isVisible());
}

TEST_F(NetworkLogView, TheInformationTabAndTheResetConfirmation) {
    // The page is already open here, so its rows must follow changes in the settings and the
    // network.
    test::runTask(p.settings.setDeviceName("Studio"));
    p.ips = {"192.168.1.20"};
    p.network.setState(1);
    click(onPage("infoTab"));
    settle();
    EXPECT_EQ(onPage("infoIp")->property("value").toString(), "192.168.1.20");
    EXPECT_EQ(onPage("infoDeviceName")->property("value").toString(), "Studio");
    for (const char* name : {"logTab", "infoTab", "copyInfo", "resetAll"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(onPage(name), nullptr);
        EXPECT_FALSE(accessibleName(onPage(name)).isEmpty());
    }
    savePngs("network-info");
    test::saveRightToLeftPng(*window, "network-info");
    EXPECT_EQ(onPage("copyInfo")->mapToScene({0, 0}).y() -
                  onPage("infoSettings")->mapToScene({0, onPage("infoSettings")->height()}).y(),
              20);

    // "Reset" asks first (pressed as a screen reader does: it is below the fold); "Cancel"
    // resets nothing.
    QMetaObject::invokeMethod(onPage("resetAll"), "clicked");
    ASSERT_NE(waitOpened("confirmDialog"), nullptr);
    settle();
    EXPECT_EQ(test::findIn(object("confirmDialog"), "confirmMessage")->property("text").toString(),
              currentTranslations()->diagnostics().resetWarning());
    savePngs("network-reset-confirm");
    test::saveRightToLeftPng(*window, "network-reset-confirm");
    click(test::findItemIn(object("confirmDialog"), "confirmCancel"));
    // The dialog needs some turns of the event loop to close, so the depth is polled for up to
    // five seconds. Depth 1 means that the dialog has left the stack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation().depth() == 1; }, 5000));
    settle();
    EXPECT_EQ(p.calls, QStringList{"confirm Reset settings?"});
}

// The log with lines, the information tab and the reset confirmation, each in every locale at a
// phone's and a desktop's width: no label is cut. In Arabic the back control leads at the right
// with its arrow turned.
TEST_F(NetworkLogView, NoLabelIsCutInAnyLocaleAndArabicMirrors) {
    test::runTask(p.settings.setDeviceName("Office-PC (2)"));
    p.ips = {"192.168.1.20"};
    p.network.setState(1);
    p.add(at(9, 3, 7), "[TCP] Server started on port 41283");
    settle();
    // Cut labels from all three sweeps are gathered and checked once at the end, so one run
    // reports every one of them.
    QStringList cut = sweepLabels();
    test::runTask(localeSettings().setAppLocale(AppLocale::ar));
    settle();
    QQuickItem* back = test::findItemIn(onPage("networkLogPage"), "topBarBack");
    ASSERT_NE(back, nullptr);
    EXPECT_GT(test::centreX(back), window->width() / 2);
    EXPECT_TRUE(test::iconMirrored(back));
    // Mirrored, the first tab lies to the right of the second, so its centre has the larger x.
    EXPECT_GT(test::centreX(onPage("logTab")), test::centreX(onPage("infoTab")));
    // Undoes the Arabic set above, so the remaining steps start from a left-to-right layout.
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
    click(onPage("infoTab"));
    settle();
    cut << sweepLabels();
    QMetaObject::invokeMethod(onPage("resetAll"), "clicked");
    ASSERT_NE(waitOpened("confirmDialog"), nullptr);
    cut << sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}
