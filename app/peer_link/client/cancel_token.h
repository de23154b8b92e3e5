#pragma once
// Cancels the requests that were given it; a token stays cancelled once cancelled.

#include <QObject>

namespace gp {

class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCanceled() const { return m_canceled; }
    void cancel() {
        if (m_canceled)
            return;
        m_canceled = true;
        emit canceled();
    }

signals:
    void canceled();

private:
    bool m_canceled = false;
};

} // namespace gp
