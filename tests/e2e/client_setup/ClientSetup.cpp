#include "ClientSetup.h"

#include "AltirenClient/ClientSettings.h"
#include "platform/Registry.h"

#include <filesystem>

namespace client_setup {

namespace {

constexpr const char* kDtdFile = "Topovel_1_2.dtd";

// The scenario DTD as the client looks for it: in the folder InstallFolder names, when
// the client trusts that folder; why not in `why`.
bool client_finds_dtd(CClientSettings& settings, std::string& why) {
    std::string folder;
    std::error_code ec;
    if (!settings.bGetTrustedInstallFolder(folder, &why))
        return false;
    if (std::filesystem::is_regular_file(std::filesystem::path(folder) / kDtdFile, ec))
        return true;
    why = "no " + std::string(kDtdFile) + " in " + folder;
    return false;
}

} // namespace

bool write_lab_client(const std::string& root, const LabClient& client, std::string& error) {
    std::string missing;
    return write_lab_client(root, client, error, missing);
}

bool write_lab_client(const std::string& root, const LabClient& client, std::string& error,
                      std::string& missing) {
    missing.clear();
    using namespace platform::registry;
    Registry registry(root);
    const std::string key = CClientSettings::kSettingsKey;
    bool ok = registry.createKey(Hive::LocalMachine, key) == kSuccess &&
              registry.createKey(Hive::LocalMachine, CClientSettings::kInstallKey) == kSuccess;
    ok = ok && registry.setValues(Hive::LocalMachine, key,
                                  {{"AltirenServerIP", Value::Sz(client.server)},
                                   {"AccountID", Value::Sz(client.account)},
                                   {"AltirenBrowser", Value::Sz(client.browsePage)},
                                   {"TraceFolder", Value::Sz(client.traceFolder)},
                                   {"TraceLevel", Value::Dword(1)},
                                   {"InstalledStatus", Value::Dword(0)},
                                   {"BootMessage", Value::Dword(0)},
                                   {"QuellinNumber", Value::Dword(0)}}) == kSuccess;
    if (!ok) {
        error = "cannot write the client's settings in the registry store " + root;
        return false;
    }
    CClientSettings settings(registry);
    if (!settings.bSetUserDetails(client.user, client.password, true)) {
        error = "cannot seal and write the user's password";
        return false;
    }
    std::string why;
    if (!client_finds_dtd(settings, why) && !client.dtdFolder.empty())
        registry.setValue(Hive::LocalMachine, CClientSettings::kInstallKey, "InstallFolder",
                          Value::Sz(client.dtdFolder));
    if (!client_finds_dtd(settings, why))
        missing = "the client finds no scenario DTD (" + why +
                  "): every scenario import will say \"Invalid file.\"; `quellin --install` "
                  "of an installed tree writes InstallFolder";
    return true;
}

} // namespace client_setup
