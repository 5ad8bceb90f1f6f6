// The credential store's rules over a keeper that the test controls: a secret goes to the keeper
// when it answers and stays in memory for the run when it does not, the newest write wins, and a
// delete removes it from both.

#include "platform/credentials/CredentialStore.h"

#include <gtest/gtest.h>
#include <map>

namespace
{

using platform::credentials::CredentialStore;
using platform::credentials::KeeperAnswer;
using platform::credentials::Keeping;
using platform::credentials::SecretKeeper;

// An in-memory keeper that can be switched off, as a missing Secret Service is.
struct FakeKeeperState
{
    bool available = true;
    std::map<std::string, std::string> items;
    int calls = 0;
};

class FakeKeeper : public SecretKeeper
{
public:
    explicit FakeKeeper(FakeKeeperState& state) : state_(state) {}

    KeeperAnswer Store(std::string const& entry, std::string const& secret) override
    {
        ++state_.calls;
        if (!state_.available)
            return KeeperAnswer::Unavailable;
        state_.items[entry] = secret;
        return KeeperAnswer::Done;
    }
    KeeperAnswer Lookup(std::string const& entry, std::string& secret) override
    {
        ++state_.calls;
        if (!state_.available)
            return KeeperAnswer::Unavailable;
        auto const found = state_.items.find(entry);
        if (found == state_.items.end())
            return KeeperAnswer::NotFound;
        secret = found->second;
        return KeeperAnswer::Done;
    }
    KeeperAnswer Remove(std::string const& entry) override
    {
        ++state_.calls;
        if (!state_.available)
            return KeeperAnswer::Unavailable;
        state_.items.erase(entry);
        return KeeperAnswer::Done;
    }

private:
    FakeKeeperState& state_;
};

struct Store
{
    Store() : store(std::make_unique<FakeKeeper>(keeper)) {}
    FakeKeeperState keeper;
    CredentialStore store;
};

TEST(CredentialStore, ASecretGoesToTheKeeperWhenItAnswers)
{
    Store s;
    EXPECT_EQ(s.store.Read("token"), std::nullopt);
    EXPECT_EQ(s.store.Write("token", "72157-abc"), Keeping::Remembered);
    EXPECT_EQ(s.keeper.items.at("token"), "72157-abc");
    EXPECT_EQ(s.store.Read("token"), "72157-abc");

    // A later run (another store over the same keeper) finds it.
    CredentialStore nextRun(std::make_unique<FakeKeeper>(s.keeper));
    EXPECT_EQ(nextRun.Read("token"), "72157-abc");

    EXPECT_EQ(s.store.Write("other", "x"), Keeping::Remembered);
    EXPECT_TRUE(s.store.Delete("token"));
    EXPECT_EQ(s.keeper.items.count("token"), 0u);
    EXPECT_EQ(s.store.Read("token"), std::nullopt);
    EXPECT_EQ(s.store.Read("other"), "x"); // entries are separate
}

TEST(CredentialStore, WithoutAKeeperTheSecretLastsTheRunOnly)
{
    Store s;
    s.keeper.available = false;
    EXPECT_EQ(s.store.Write("token", "72157-abc"), Keeping::ThisRunOnly);
    EXPECT_TRUE(s.keeper.items.empty());
    EXPECT_EQ(s.store.Read("token"), "72157-abc");
    EXPECT_EQ(s.store.Write("token", "72157-new"), Keeping::ThisRunOnly);
    EXPECT_EQ(s.store.Read("token"), "72157-new");

    CredentialStore nextRun(std::make_unique<FakeKeeper>(s.keeper));
    EXPECT_EQ(nextRun.Read("token"), std::nullopt);

    // The delete cannot reach a copy an earlier run may have remembered, and says so.
    EXPECT_FALSE(s.store.Delete("token"));
    EXPECT_EQ(s.store.Read("token"), std::nullopt);
}

TEST(CredentialStore, TheNewestWriteWinsWhereverItWasKept)
{
    struct Case
    {
        char const* name;
        bool availableFirst;
        bool availableThen;
        char const* read; // after "first" then "second" were written
        Keeping second;
    };
    Case const cases[] = {
        {"remembered, then in memory", true, false, "second", Keeping::ThisRunOnly},
        {"in memory, then remembered", false, true, "second", Keeping::Remembered},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Store s;
        s.keeper.available = c.availableFirst;
        s.store.Write("token", "first");
        s.keeper.available = c.availableThen;
        EXPECT_EQ(s.store.Write("token", "second"), c.second);
        s.keeper.available = true; // the keeper's own copy must not shadow the newer one
        EXPECT_EQ(s.store.Read("token"), c.read);
    }

    // A secret this run holds in memory goes before an older one the keeper remembered.
    Store s;
    s.keeper.items["token"] = "from an earlier run";
    s.keeper.available = false;
    s.store.Write("token", "this run's");
    s.keeper.available = true;
    EXPECT_EQ(s.store.Read("token"), "this run's");
    EXPECT_TRUE(s.store.Delete("token"));
    EXPECT_EQ(s.store.Read("token"), std::nullopt); // gone from both
}

TEST(CredentialStore, TheProcessKeepsOneStorePerApplication)
{
    CredentialStore& first = CredentialStore::ForApplication("Test Application");
    EXPECT_EQ(&CredentialStore::ForApplication("Test Application"), &first);
    EXPECT_NE(&CredentialStore::ForApplication("Another Application"), &first);
}

} // namespace
