#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

// One secret under an entry name (the photo-sharing token, for one): read, written and deleted in
// the desktop's secure store. Where no such store answers (no Secret Service on the session bus,
// a keyring that refuses), the secret is kept in this process's memory for the rest of the run and
// the caller is told that it cannot be remembered. A secret never goes to the settings store, a
// file or a log.

namespace platform::credentials
{

/// Where a written secret ended up.
enum class Keeping
{
    Remembered,  ///< in the desktop's secure store, for later runs too
    ThisRunOnly, ///< in memory: nothing answered that could remember it
};

/// The answer of the store behind: done, nothing under that name, or no answer at all.
enum class KeeperAnswer
{
    Done,
    NotFound,
    Unavailable,
};

/// What keeps secrets across runs: the desktop's Secret Service, or a test's fake.
class SecretKeeper
{
public:
    virtual ~SecretKeeper() = default;
    /// Done or Unavailable.
    virtual KeeperAnswer Store(std::string const& entry, std::string const& secret) = 0;
    /// Done with `secret` filled, NotFound, or Unavailable.
    virtual KeeperAnswer Lookup(std::string const& entry, std::string& secret) = 0;
    /// Done (also when there was nothing to remove) or Unavailable.
    virtual KeeperAnswer Remove(std::string const& entry) = 0;
};

/// The desktop's Secret Service (libsecret), its items marked with the application's name and
/// the entry name. Each call waits for the service's answer.
std::unique_ptr<SecretKeeper> MakeSecretServiceKeeper(std::string const& application);

class CredentialStore
{
public:
    explicit CredentialStore(std::unique_ptr<SecretKeeper> keeper);
    ~CredentialStore();
    CredentialStore(CredentialStore const&) = delete;
    CredentialStore& operator=(CredentialStore const&) = delete;

    /// The process's store of the application's secrets over the desktop's Secret Service: one
    /// per application name, kept until the process ends, so that a secret kept in memory lasts
    /// the run. GUI thread only, as every use of the store.
    static CredentialStore& ForApplication(std::string const& application);

    /// Writes the secret under the entry, replacing what was there.
    Keeping Write(std::string const& entry, std::string const& secret);
    /// The secret under the entry; nothing when none is kept or the keeper cannot be reached.
    std::optional<std::string> Read(std::string const& entry);
    /// Removes the secret everywhere it is kept; false when the keeper could not be reached, so
    /// that a copy remembered by an earlier run may remain.
    bool Delete(std::string const& entry);

private:
    void Forget(std::string const& entry);

    std::unique_ptr<SecretKeeper> keeper_;
    /// Only the secrets that the keeper could not take.
    std::map<std::string, std::string> inMemory_;
};

} // namespace platform::credentials
