#pragma once
// The type scale by role (display, headline, title, body and label, each large, medium and
// small): what every text of the screens is set in.

#include <QFont>
#include <QString>
#include <QVariantMap>

#include <span>

namespace gp {

struct TypeRole {
    const char* name;
    int pixelSize;
    int lineHeight;
    QFont::Weight weight;
    double letterSpacing;
};

std::span<const TypeRole> typeRoles();

// Each role's font in the family (empty: the platform's default), keyed by the role's name
// ("displaySmall", "headlineSmall", "titleLarge", "bodyLarge", "labelLarge", ...).
QVariantMap typeScale(const QString& family);

} // namespace gp
