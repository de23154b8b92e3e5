#pragma once
// A share sheet that records what it was offered and answers as the test says: success,
// dismissal or a failure with a text.

#include "foundation/app_error.h"
#include "screens/share/share_sheet.h"

#include <QList>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace gp::test {

class FakeShareSheet : public ShareSheet {
public:
    struct Offer {
        QStringList paths;
        QRectF anchor;
        QPointer<QWindow> window;
    };

    QCoro::Task<ShareOutcome> share(QStringList paths, QRectF anchor, QWindow* window) override {
        offers.append({std::move(paths), anchor, window});
        if (!answer)
            throw AppError(failure);
        co_return *answer;
    }

    QList<Offer> offers;
    // None: the share fails with `failure`.
    std::optional<ShareOutcome> answer = ShareOutcome::success;
    QString failure = QStringLiteral("Sharing failed");
};

} // namespace gp::test
