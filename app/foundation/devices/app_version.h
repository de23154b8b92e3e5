#pragma once
// The app's version text as peers and the About page see it: the version name set in the
// build (the project version), without a build number.

#include "foundation/providers/provider_container.h"

#include <QString>

namespace gp {

struct AppVersionProvider {
    using Value = QString;
    // The version is compiled in, so the value is ready at its first read.
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<QString>(QStringLiteral(GP_APP_VERSION));
    }
};

} // namespace gp
