#include "gallery/crop/crop_localizations.h"

#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

namespace gp {

AppCropLocalizations::AppCropLocalizations() : m_source([] { return currentTranslations(); }) {}

QString AppCropLocalizations::reset() const {
    return m_source()->section07().cropReset();
}
QString AppCropLocalizations::done() const {
    return m_source()->section07().done();
}
QString AppCropLocalizations::freeform() const {
    return m_source()->section07().cropFreeform();
}
QString AppCropLocalizations::square() const {
    return m_source()->section07().cropSquare();
}
QString AppCropLocalizations::original() const {
    return m_source()->section07().cropOriginal();
}
QString AppCropLocalizations::cancel() const {
    return m_source()->section18().cancel();
}

} // namespace gp
