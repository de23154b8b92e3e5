/*
 * Each getter calls the stored source anew and reads one string from the translations it returns.
 * The source must be callable and its pointer non-null, as neither is checked.
 */
#include "gallery/crop/crop_localizations.h"

#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

namespace gp {

AppCropLocalizations::AppCropLocalizations() : m_source([] { return currentTranslations(); }) {}

QString AppCropLocalizations::reset() const {
    return m_source()->crop().cropReset();
}
QString AppCropLocalizations::done() const {
    return m_source()->crop().done();
}
QString AppCropLocalizations::freeform() const {
    return m_source()->crop().cropFreeform();
}
QString AppCropLocalizations::square() const {
    return m_source()->crop().cropSquare();
}
QString AppCropLocalizations::original() const {
    return m_source()->crop().cropOriginal();
}
// Comes from the common texts, unlike the other five.
QString AppCropLocalizations::cancel() const {
    return m_source()->common().cancel();
}

} // namespace gp
