#include "platform/credentials/CredentialStore.h"

#include <libsecret/secret.h>

namespace platform::credentials
{

namespace
{

// Items are found again by two attributes: the application's name and the entry's. The schema's
// name is ours; the service shows it in its item details.
SecretSchema const kSchema = {"local.brushfold.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

class SecretServiceKeeper : public SecretKeeper
{
public:
    explicit SecretServiceKeeper(std::string application) : application_(std::move(application)) {}

    KeeperAnswer Store(std::string const& entry, std::string const& secret) override
    {
        GError* error = nullptr;
        std::string const label = application_ + ": " + entry;
        // The default collection is the one the desktop unlocks at login; a store without one
        // answers with an error, and the secret stays in memory.
        gboolean const stored = secret_password_store_sync(
            &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            "application", application_.c_str(), "entry", entry.c_str(), nullptr);
        return Answer(stored, error);
    }

    KeeperAnswer Lookup(std::string const& entry, std::string& secret) override
    {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "application",
                                                   application_.c_str(), "entry", entry.c_str(), nullptr);
        if (error)
            return Answer(false, error);
        if (!found)
            return KeeperAnswer::NotFound;
        secret = found;
        secret_password_free(found); // wipes it
        return KeeperAnswer::Done;
    }

    KeeperAnswer Remove(std::string const& entry) override
    {
        GError* error = nullptr;
        // False without an error means there was nothing to remove.
        secret_password_clear_sync(&kSchema, nullptr, &error, "application", application_.c_str(), "entry",
                                   entry.c_str(), nullptr);
        return Answer(true, error);
    }

private:
    // The reason is not passed on: the caller can only keep the secret in memory either way, and
    // nothing about secrets is logged.
    static KeeperAnswer Answer(gboolean done, GError* error)
    {
        if (error)
        {
            g_error_free(error);
            return KeeperAnswer::Unavailable;
        }
        return done ? KeeperAnswer::Done : KeeperAnswer::Unavailable;
    }

    std::string application_;
};

} // namespace

std::unique_ptr<SecretKeeper> MakeSecretServiceKeeper(std::string const& application)
{
    return std::make_unique<SecretServiceKeeper>(application);
}

} // namespace platform::credentials
