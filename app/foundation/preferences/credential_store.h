#pragma once
// Where the private key of the TLS identity lives: the Secret Service, or, on a session
// without one, a file of mode 0600 in the config folder. A store that cannot answer fails;
// only a store that answered "none" reports an absent key.

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace gp {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The key, or none when the store answered that it holds none. Fails when the store
    // cannot be read (locked, not answering, gone).
    virtual QCoro::Task<std::optional<QString>> readKey() = 0;
    // Fails unless the store confirmed the write.
    virtual QCoro::Task<> writeKey(QString key) = 0;
    // Removes the key; a key that is not there counts as removed. Fails when the store could
    // not confirm it.
    virtual QCoro::Task<> removeKey() = 0;
    // Whether "none" from readKey is the store's own answer. A missing key file is not: while
    // an identity is stored, it may mean that the keyring holding the key is gone.
    virtual bool answersAbsence() const = 0;
    // Where the key is kept, for messages (never the key itself).
    virtual QString location() const = 0;
};

// "<config>/glanceport/key".
QString defaultKeyFilePath();

// Whether a Secret Service runs on the session bus or can be started there.
QCoro::Task<bool> secretServiceAvailable();

// The key file when it exists, else the Secret Service when one is available, else a new
// key file (with a WARNING, once per process).
QCoro::Task<std::shared_ptr<CredentialStore>> openCredentialStore(QString keyFilePath);

// Writes a newly made key and yields the store that holds it. When the Secret Service refuses
// the write (no default collection, a prompt dismissed or impossible to show), the key goes to
// the key file instead, with a WARNING naming it. Never used for a key that is stored already.
QCoro::Task<std::shared_ptr<CredentialStore>>
storeNewKey(std::shared_ptr<CredentialStore> credentials, QString keyFilePath, QString key);

// Removes the temporaries "<key file>.new-<8 hex digits>" that a key write cut off by a kill
// left beside the key file, and nothing else; links are never followed. Answers how many it
// removed. Only the instance that holds the lock may call it: another's write may be under way.
int removeKeyFileLeftovers(const QString& keyFilePath);

// The key file store on its own (mode 0600 from its creation on).
std::shared_ptr<CredentialStore> makeKeyFileStore(QString path);
// The Secret Service store on its own.
std::shared_ptr<CredentialStore> makeSecretServiceStore();

} // namespace gp
