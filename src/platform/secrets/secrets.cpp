/*
 * Keeps one credential either in the desktop keyring through libsecret or, as a fallback, as a
 * libsodium secretbox under a per-user key file, and tags the stored text so Unprotect knows which
 * path to take. Protect tries the keyring unless the preferred back end is FileKey, and falls back
 * to the key file unless it is SecretService. Keyring calls are asynchronous and are driven on a
 * private GMainContext by RunServiceCall. A heap ServiceOp is shared with the callback so that a
 * reply arriving after the caller gave up still finds valid memory. The only global state is
 * g_backend, an atomic set by SetPreferredBackend.
 */
#include "platform/secrets/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <libsecret/secret.h>
#include <sodium.h>

#include "platform/paths/paths.h"

namespace tl::secrets {
namespace {

// The stored value is this tag plus the keyring attribute name; Unprotect strips the tag and
// checks the name again.
constexpr const char* kTagService = "tlsecret:ss:";
// Followed by URL-safe, unpadded base64 of the nonce, then the MAC and the ciphertext.
constexpr const char* kTagBox = "tlsecret:sb:";
constexpr const char* kKeyFile = "secret.key";
// Longest a keyring call may take before it is cancelled and abandoned.
constexpr auto kServiceTimeout = std::chrono::milliseconds(2000);
// Past this the wait loop stops even without a reply; the ServiceOp stays alive for a late
// callback.
constexpr auto kServiceHardLimit = std::chrono::milliseconds(3000);

// Read on every Protect; both Auto and SecretService try the keyring first.
std::atomic<Backend> g_backend{Backend::Auto};

// rfind starting at position 0 can only match at the start, so the text is never searched past the
// prefix.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ---- per-user key file -------------------------------------------------------

// Reads the key, creating it (0600, in a 0700 folder) when missing. A file
// that is not a regular file of ours with exactly the key's size is refused.
bool LoadOrCreateKey(const std::string& keyDir, unsigned char key[crypto_secretbox_KEYBYTES], bool create) {
    // Without a folder there is no fallback key.
    if (keyDir.empty()) return false;
    const std::string path = paths::Join(keyDir, kKeyFile);
    // O_NOFOLLOW makes the open fail when the key path is a symlink.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && create) {
        if (!paths::EnsureDir(keyDir, 0700)) return false;
        // O_EXCL means that when two instances race, only one creates the key; the other fails
        // here and reopens the winner's file below.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            randombytes_buf(key, crypto_secretbox_KEYBYTES);
            bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES) &&
                      ::fsync(fd) == 0;
            ::close(fd);
            // A half-written key would later fail the size check forever; removing it lets the
            // next call create a fresh one.
            if (!ok) ::unlink(path.c_str());
            return ok;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // made meanwhile by another instance
    }
    if (fd < 0) return false;
    struct stat st{};
    // Another user's file, a directory or a truncated file all fail here before any byte is read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES);
    // Tightens an existing key file that group or others could read.
    if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);  // never readable by others
    ok = ok && ::read(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

std::string BoxProtect(const std::string& secret, const std::string& keyDir) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadOrCreateKey(keyDir, key, true)) return {};
    // Layout: nonce, then the MAC and ciphertext written by crypto_secretbox_easy, so the output
    // is NONCEBYTES plus MACBYTES longer than the secret.
    std::vector<unsigned char> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(secret.data()),
                          secret.size(), out.data(), key);
    sodium_memzero(key, sizeof key);
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // ENCODED_LEN leaves room for the terminating NUL; the resize below trims to the text actually
    // written.
    std::string b64(sodium_base64_ENCODED_LEN(out.size(), variant), '\0');
    sodium_bin2base64(b64.data(), b64.size(), out.data(), out.size(), variant);
    b64.resize(std::char_traits<char>::length(b64.c_str()));
    return kTagBox + b64;
}

std::optional<std::string> BoxUnprotect(const std::string& body, const std::string& keyDir) {
    // Base64 never decodes to more bytes than its text has, so body.size() is enough room.
    std::vector<unsigned char> bin(body.size());
    std::size_t len = 0;
    if (sodium_base642bin(bin.data(), bin.size(), body.data(), body.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return std::nullopt;
    }
    // Anything shorter cannot hold a nonce and a MAC.
    if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    // create is false: decoding never makes a new key, which could not open an old box anyway.
    if (!LoadOrCreateKey(keyDir, key, false)) return std::nullopt;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The MAC is checked over the bytes after the nonce; a wrong key or altered text gives a
    // non-zero rc and nullopt.
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        bin.data() + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                        bin.data(), key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) return std::nullopt;
    return plain;
}

// ---- Secret Service ----------------------------------------------------------

const SecretSchema* Schema() {
    // Static, so the pointer stays valid for the whole async call; the attribute list ends with a
    // null name.
    static const SecretSchema schema = {
        "org.tunelark.Credential",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// A session bus is only contacted when one is announced; D-Bus would
// otherwise try to start one of its own.
bool SessionBusAnnounced() {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr && *addr) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st{};
    // Without the variable, a socket named bus in the runtime folder also counts as an announced
    // bus.
    return ::stat(paths::Join(runtime, "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Shared between the caller and a callback that may come after the caller
// gave up; whoever comes last frees it.
struct ServiceOp {
    // One reference for the caller, released after the loop, and one for the callback, released
    // when it finishes.
    std::atomic<int> refs{2};
    std::atomic<bool> done{false};
    bool ok = false;
    std::string value;
    void Release() {
        if (refs.fetch_sub(1) == 1) delete this;
    }
};

// Runs one async keyring call on a private main context, cancelled after
// kServiceTimeout and abandoned after kServiceHardLimit.
template <class Start>
bool RunServiceCall(Start start, std::string* value) {
    if (!SessionBusAnnounced()) return false;
    GMainContext* ctx = g_main_context_new();
    // Made thread-default so libsecret delivers the callback to ctx, which only this loop
    // iterates.
    g_main_context_push_thread_default(ctx);
    GCancellable* cancel = g_cancellable_new();
    auto* op = new ServiceOp;
    start(cancel, op);
    const auto begin = std::chrono::steady_clock::now();
    bool cancelled = false;
    while (!op->done.load()) {
        // A non-blocking iteration; when nothing is dispatched the loop sleeps 2 ms rather than
        // spin.
        if (!g_main_context_iteration(ctx, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto waited = std::chrono::steady_clock::now() - begin;
        // Cancelling comes first so the call can end with an error; the hard limit only stops the
        // waiting.
        if (!cancelled && waited > kServiceTimeout) {
            g_cancellable_cancel(cancel);
            cancelled = true;
        }
        if (waited > kServiceHardLimit) break;
    }
    // Success needs both a finished callback and its reported success; a timed-out call counts as
    // failure.
    const bool ok = op->done.load() && op->ok;
    if (ok && value) *value = op->value;
    op->Release();
    g_object_unref(cancel);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return ok;
}

void StoreDone(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<ServiceOp*>(data);
    GError* error = nullptr;
    op->ok = secret_password_store_finish(result, &error) != FALSE;
    if (error) g_error_free(error);
    op->done.store(true);
    op->Release();
}

void LookupDone(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<ServiceOp*>(data);
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_finish(result, &error);
    // A null password means not found or an error; ok then stays false.
    if (pw) {
        op->value = pw;
        op->ok = true;
        secret_password_free(pw);
    }
    if (error) g_error_free(error);
    op->done.store(true);
    op->Release();
}

bool ServiceStore(const std::string& name, const std::string& secret) {
    return RunServiceCall(
        [&](GCancellable* cancel, ServiceOp* op) {
            // The label shown by keyring tools is a fixed prefix plus the name; lookups go by the
            // name attribute alone.
            const std::string label = "Tunelark " + name;
            secret_password_store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel,
                                  StoreDone, op, "name", name.c_str(), nullptr);
        },
        nullptr);
}

std::optional<std::string> ServiceLookup(const std::string& name) {
    std::string value;
    bool ok = RunServiceCall(
        [&](GCancellable* cancel, ServiceOp* op) {
            secret_password_lookup(Schema(), cancel, LookupDone, op, "name", name.c_str(), nullptr);
        },
        &value);
    if (!ok) return std::nullopt;
    return value;
}

bool ValidName(const std::string& name) {
    // One to 64 letters, digits, underscores or hyphens, so the tagged value has no separator or
    // odd bytes.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

bool IsProtected(const std::string& text) { return StartsWith(text, kTagService) || StartsWith(text, kTagBox); }

void SetPreferredBackend(Backend b) { g_backend.store(b); }

std::string DefaultKeyDir() {
    const std::string data = paths::DataHome();
    return data.empty() ? std::string() : paths::Join(data, "Tunelark");
}

std::string Protect(const std::string& name, const std::string& secret, const std::string& keyDir) {
    if (secret.empty()) return {};
    // libsodium must be initialised before randombytes and secretbox are used.
    if (sodium_init() < 0) return {};
    const Backend b = g_backend.load();
    // If the keyring store fails or the name is refused, control falls through to the key file
    // unless the keyring was demanded.
    if (b != Backend::FileKey && ValidName(name) && ServiceStore(name, secret)) return kTagService + name;
    // With SecretService demanded, a failed keyring store gives empty text rather than a file-key
    // box.
    if (b == Backend::SecretService) return {};
    return BoxProtect(secret, keyDir);
}

std::optional<std::string> Unprotect(const std::string& stored, const std::string& keyDir) {
    // The tag alone picks the path; text with neither tag gives nullopt even if it is a secret in
    // clear.
    if (StartsWith(stored, kTagBox)) {
        if (sodium_init() < 0) return std::nullopt;
        return BoxUnprotect(stored.substr(std::char_traits<char>::length(kTagBox)), keyDir);
    }
    if (StartsWith(stored, kTagService)) {
        const std::string name = stored.substr(std::char_traits<char>::length(kTagService));
        // The name is checked again because the settings file may have been edited by hand.
        if (!ValidName(name)) return std::nullopt;
        return ServiceLookup(name);
    }
    return std::nullopt;
}

}  // namespace tl::secrets
