#pragma once
// The cropper's toolbar texts, taken from the app's translations at each request, so a change
// of language shows at the next one.

#include <QString>

#include <functional>
#include <memory>

namespace gp {

class Translations;

class AppCropLocalizations {
public:
    // Where the texts come from at each request: the app's current translations, unless a test
    // gives other ones.
    using Source = std::function<std::shared_ptr<const Translations>()>;

    AppCropLocalizations();
    explicit AppCropLocalizations(Source source) : m_source(std::move(source)) {}

    QString reset() const;
    QString done() const;
    QString freeform() const;
    QString square() const;
    QString original() const;
    QString cancel() const;

private:
    Source m_source;
};

} // namespace gp
