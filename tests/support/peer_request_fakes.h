#pragma once
// Stand-ins for what peer requests show and store: screens that record every notice and sheet,
// and a paired-device list in memory.

#include "peer_link/requests/paired_device_store.h"
#include "peer_link/requests/peer_request_ui.h"

#include <QStringList>

namespace gp::test {

struct FakeUi final : PeerRequestUi {
    bool mounted = true;
    std::optional<bool> sheetAnswer = true;
    QStringList shown; // "sheet: ...", "info: ...", "error: ..."
    bool isRootMounted() const override { return mounted; }
    QCoro::Task<std::optional<bool>> showConfirmSheet(QString title, QString message,
                                                      QString confirmText, bool) override {
        shown << "sheet: " + title + " | " + message + " | " + confirmText;
        std::optional<bool> answer = sheetAnswer;
        co_return answer;
    }
    void showInfoNotice(const QString& m) override { shown << "info: " + m; }
    void showErrorNotice(const QString& m) override { shown << "error: " + m; }
};

// Holds at most one record: a save replaces the whole list.
struct FakeStore final : PairedDeviceStore {
    QList<FavoriteDevice> stored;
    QList<FavoriteDevice> favorites() const override { return stored; }
    QCoro::Task<> saveFavorite(FavoriteDevice device) override {
        stored = {device};
        co_return;
    }
    // "<fingerprint> <ip>:<port>" of every address update.
    QStringList addressUpdates;
    QCoro::Task<> updateFavoriteAddress(QString fingerprint, QString, QString ip,
                                        int port) override {
        addressUpdates << QStringLiteral("%1 %2:%3").arg(fingerprint, ip).arg(port);
        co_return;
    }
};

} // namespace gp::test
