/*
 * Holds the fixed table of text roles and builds a font for each. typeScale starts from the
 * application's font, overrides size, weight and spacing, and the family if one is given, and
 * files the font under the role's name. Line heights are reachable only through typeRoles, since a
 * QFont carries none.
 */
#include "screens/kit/theme/type_scale.h"

#include <QGuiApplication>

#include <array>

namespace gp {

namespace {
constexpr std::array kRoles{
    TypeRole{"displayLarge", 57, 64, QFont::Normal, -0.25},
    TypeRole{"displayMedium", 45, 52, QFont::Normal, 0},
    TypeRole{"displaySmall", 36, 44, QFont::Normal, 0},
    TypeRole{"headlineLarge", 32, 40, QFont::Normal, 0},
    TypeRole{"headlineMedium", 28, 36, QFont::Normal, 0},
    TypeRole{"headlineSmall", 24, 32, QFont::Normal, 0},
    TypeRole{"titleLarge", 22, 28, QFont::Normal, 0},
    TypeRole{"titleMedium", 16, 24, QFont::Medium, 0.15},
    TypeRole{"titleSmall", 14, 20, QFont::Medium, 0.1},
    TypeRole{"bodyLarge", 16, 24, QFont::Normal, 0.5},
    TypeRole{"bodyMedium", 14, 20, QFont::Normal, 0.25},
    TypeRole{"bodySmall", 12, 16, QFont::Normal, 0.4},
    TypeRole{"labelLarge", 14, 20, QFont::Medium, 0.1},
    TypeRole{"labelMedium", 12, 16, QFont::Medium, 0.5},
    TypeRole{"labelSmall", 11, 16, QFont::Medium, 0.5},
};
} // namespace

std::span<const TypeRole> typeRoles() {
    // The span points into a constant with static storage, so it stays valid after the call.
    return kRoles;
}

QVariantMap typeScale(const QString& family) {
    QVariantMap scale;
    for (const auto& role : kRoles) {
        QFont font = QGuiApplication::font();
        if (!family.isEmpty())
            font.setFamily(family);
        font.setPixelSize(role.pixelSize);
        font.setWeight(role.weight);
        // Absolute spacing is in pixels, so the table's -0.25 sets displayLarge slightly tighter.
        font.setLetterSpacing(QFont::AbsoluteSpacing, role.letterSpacing);
        scale.insert(QString::fromLatin1(role.name), font);
    }
    return scale;
}

} // namespace gp
