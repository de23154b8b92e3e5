#pragma once
// The interim home: the capture tab and the devices tab's slot, switched by two buttons, and
// the "Quick Options" button that opens the capture options as a sheet.
//
// The devices tab comes in through the home page's `devicesTabs` property (the maker of its
// models); the slot shows it while the devices button is chosen, with the "Add" button.

#include <QObject>
#include <QPointer>

namespace gp {

class AppRoot;
class CaptureTabViewModel;
class ProviderContainer;

class HomeViewModel : public QObject {
    Q_OBJECT
    // "capture" or "devices".
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentTabChanged FINAL)
    Q_PROPERTY(QObject* captureTab READ captureTab CONSTANT FINAL)

public:
    // The tab's model becomes this model's child; the container and root outlive it.
    HomeViewModel(ProviderContainer& container, AppRoot& root, CaptureTabViewModel* captureTab,
                  QObject* parent = nullptr);

    QString currentTab() const { return m_currentTab; }
    QObject* captureTab() const;

    Q_INVOKABLE void showTab(const QString& tab);
    Q_INVOKABLE void openQuickOptions();

signals:
    void currentTabChanged();

private:
    ProviderContainer& m_container;
    QPointer<AppRoot> m_root;
    CaptureTabViewModel* m_captureTab;
    QString m_currentTab = QStringLiteral("capture");
};

// Hands the home page of the root its model (the capture tab over the container).
void mountHome(ProviderContainer& container, AppRoot& root);

} // namespace gp
