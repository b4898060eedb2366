#pragma once
// Per-user protection of a credential kept in the settings file (the YouTube
// API key). The file holds only a tagged protected value:
//   "tlsecret:ss:<name>"   the secret is in the Secret Service (keyring);
//   "tlsecret:sb:<base64>" nonce and libsodium secretbox of the secret, under a
//                          per-user key file (0600) in the data folder.
// Any other text is not protected (a value from an older or hand-edited file).
//
// The Secret Service is used when a session bus answers; every call to it is
// time-bound, so a missing or stuck keyring never hangs the caller.

#include <optional>
#include <string>

namespace tl::secrets {

// True when text carries the protected tag.
bool IsProtected(const std::string& text);

// Protects a secret stored under name (a short ASCII word such as "ApiKey").
// keyDir is the folder of the key file for the fallback. Empty text on
// failure (the caller then keeps the old value and writes nothing in clear);
// an empty secret gives empty text.
std::string Protect(const std::string& name, const std::string& secret, const std::string& keyDir);

// The secret behind a protected value; nullopt when it cannot be recovered
// (other user, key file gone, keyring locked) or the text is not protected.
std::optional<std::string> Unprotect(const std::string& stored, const std::string& keyDir);

// Which back end Protect tries first; tests force the fallback.
enum class Backend { Auto, SecretService, FileKey };
void SetPreferredBackend(Backend b);

// The folder of the key file in normal use: $XDG_DATA_HOME/Tunelark.
std::string DefaultKeyDir();

}  // namespace tl::secrets
