/*
 * Holds the fixed list of components and shows either that list or one component's licence.
 * m_selected is the state that decides which: -1 for the list, otherwise an index into
 * licensedComponents(). select() loads the text from the bundled resources and back() drops it
 * again, each announcing the change with one signal.
 */
#include "screens/about/licenses_view_model.h"

#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

#include <QFile>

namespace gp {

namespace {
QString bundled(const char* name) {
    return QStringLiteral(":/assets/licenses/") + QString::fromLatin1(name) +
           QStringLiteral(".txt");
}
} // namespace

// Built on the first call and unchanged afterwards. Its order is the order of names(), so a row's
// index in the page can go straight to select().
const std::vector<LicensedComponent>& licensedComponents() {
    // The Debian copyright files of what the program links at build or run time, and the icon
    // font it carries.
    static const std::vector<LicensedComponent> components{
        {QStringLiteral("Qt 6"), {bundled("qt6-base"), bundled("qt6-declarative")}},
        {QStringLiteral("QCoro"), {bundled("qcoro")}},
        {QStringLiteral("Boost"), {bundled("boost")}},
        {QStringLiteral("nlohmann_json"), {bundled("nlohmann-json")}},
        {QStringLiteral("OpenSSL 3"), {bundled("openssl")}},
        {QStringLiteral("QtKeychain"), {bundled("qtkeychain")}},
        {QStringLiteral("libsecret"), {bundled("libsecret")}},
        {QStringLiteral("Avahi client"), {bundled("avahi")}},
        {QStringLiteral("ICU"), {bundled("icu")}},
        {QStringLiteral("xcb libraries"), {bundled("libxcb"), bundled("xcb-util-wm")}},
        {QStringLiteral("Material Icons font"), {bundled("material-icons")}},
    };
    return components;
}

// A file that cannot be opened is left out and the rest are still shown. Each text is trimmed, so
// two files, as for Qt 6, are parted by exactly one blank line.
QString licenseText(const LicensedComponent& component) {
    QStringList texts;
    for (const QString& path : component.files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll()).trimmed();
    }
    return texts.join(QStringLiteral("\n\n"));
}

LicensesViewModel::LicensesViewModel(std::function<void()> close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {}

QString LicensesViewModel::title() const {
    return currentTranslations()->aboutPage().licenses();
}

QStringList LicensesViewModel::names() const {
    QStringList names;
    for (const LicensedComponent& component : licensedComponents())
        names << component.name;
    return names;
}

// With no component open this falls back to the page's own title, which also keeps -1 from being
// used as an index.
QString LicensesViewModel::selectedName() const {
    if (m_selected < 0)
        return title();
    return licensedComponents()[std::size_t(m_selected)].name;
}

void LicensesViewModel::select(int index) {
    const auto& components = licensedComponents();
    // Picking the open component again neither reads its files again nor emits a signal.
    if (index < 0 || index >= int(components.size()) || index == m_selected)
        return;
    m_selected = index;
    // The text is set before the signal, because selected, selectedName and selectedText all
    // notify through it.
    m_text = licenseText(components[std::size_t(index)]);
    emit selectedChanged();
}

void LicensesViewModel::back() {
    if (m_selected < 0) {
        if (m_close)
            m_close();
        return;
    }
    m_selected = -1;
    m_text.clear();
    emit selectedChanged();
}

} // namespace gp
