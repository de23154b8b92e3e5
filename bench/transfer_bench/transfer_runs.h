#pragma once
// The transfer table: for each size, best of `runs` runs of our send session into a receiving
// instance, curl into the same instance, and curl into nginx; each figure beside its anchor.

#include "instance.h"
#include "nginx_anchor.h"
#include "uploads.h"

#include <QCoro/QCoroTask>

namespace bench {

struct TransferSetup {
    // The requester program: it takes a session only where it answers a screenshot it asked of
    // the sender, so it asks this process (a desktop at `senderPort`) before each one.
    Instance* receiver;
    int senderPort;
    QString senderFingerprint;
    gp::Device target;
    QString pairId;
    QString workDir;
    OwnSender* ours;
    CurlSender* curl;
    NginxAnchor* nginx; // none: no receive anchor
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

// Prints the table, the memory and loop-gap lines and one line per goal; false when a transfer
// failed.
QCoro::Task<bool> runTransfers(TransferSetup setup, QList<qint64> sizesMiB, int runs);

} // namespace bench
