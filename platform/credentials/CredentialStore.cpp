#include "platform/credentials/CredentialStore.h"

#include <algorithm>

namespace platform::credentials
{

namespace
{

// A secret that is no longer needed does not linger in freed memory.
void Wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

CredentialStore::CredentialStore(std::unique_ptr<SecretKeeper> keeper) : keeper_(std::move(keeper)) {}

CredentialStore::~CredentialStore()
{
    for (auto& entry : inMemory_)
        Wipe(entry.second);
}

CredentialStore& CredentialStore::ForApplication(std::string const& application)
{
    // Never destroyed: a store in memory must outlive every window that may still ask it.
    static auto* stores = new std::map<std::string, std::unique_ptr<CredentialStore>>();
    std::unique_ptr<CredentialStore>& store = (*stores)[application];
    if (!store)
        store = std::make_unique<CredentialStore>(MakeSecretServiceKeeper(application));
    return *store;
}

Keeping CredentialStore::Write(std::string const& entry, std::string const& secret)
{
    if (keeper_->Store(entry, secret) == KeeperAnswer::Done)
    {
        // The remembered secret is the one to read from now on.
        Forget(entry);
        return Keeping::Remembered;
    }
    std::string& kept = inMemory_[entry];
    Wipe(kept);
    kept = secret;
    return Keeping::ThisRunOnly;
}

std::optional<std::string> CredentialStore::Read(std::string const& entry)
{
    auto const found = inMemory_.find(entry);
    if (found != inMemory_.end())
        return found->second;
    std::string secret;
    if (keeper_->Lookup(entry, secret) == KeeperAnswer::Done)
        return secret;
    return std::nullopt;
}

bool CredentialStore::Delete(std::string const& entry)
{
    Forget(entry);
    return keeper_->Remove(entry) == KeeperAnswer::Done;
}

void CredentialStore::Forget(std::string const& entry)
{
    auto const found = inMemory_.find(entry);
    if (found == inMemory_.end())
        return;
    Wipe(found->second);
    inMemory_.erase(found);
}

} // namespace platform::credentials
