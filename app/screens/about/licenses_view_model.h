#pragma once
// The licences page's model: every component the app links or ships, each with the full text
// of its licence (bundled under ":/assets/licenses/"), and the one the user opened.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

namespace gp {

struct LicensedComponent {
    QString name;
    // Resource paths whose texts together make the licence.
    QStringList files;
};

const std::vector<LicensedComponent>& licensedComponents();
// The component's licence texts, one after another; empty when none of them can be read.
QString licenseText(const LicensedComponent& component);

class LicensesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QStringList names READ names CONSTANT FINAL)
    // The open component (-1: the list shows) and its licence.
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged FINAL)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedChanged FINAL)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedChanged FINAL)

public:
    // `close` ends the page.
    explicit LicensesViewModel(std::function<void()> close, QObject* parent = nullptr);

    QString title() const;
    QStringList names() const;
    int selected() const { return m_selected; }
    QString selectedName() const;
    QString selectedText() const { return m_text; }

    Q_INVOKABLE void select(int index);
    // From a licence back to the list; from the list, the page closes.
    Q_INVOKABLE void back();

signals:
    void selectedChanged();

private:
    std::function<void()> m_close;
    int m_selected = -1;
    QString m_text;
};

} // namespace gp
