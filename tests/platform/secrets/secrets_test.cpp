/*
 * Tests the secrets wrapper with the FileKey backend forced in SetUp, so values are encrypted with
 * a key file under a temporary data folder. TearDown puts back Backend::Auto and deletes the whole
 * mkdtemp folder. The tests cover the round trip, the key file's mode, rejection of wrong,
 * tampered or plain input, and a quick fallback when the keyring bus cannot be reached.
 */
#include "platform/secrets/secrets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

namespace tl::secrets {
namespace {

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tl_secrets_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // The data subfolder is not created here; Protect has to create it, since the key file is
        // found under it afterwards.
        dir_ = std::string(tmpl) + "/data";
        SetPreferredBackend(Backend::FileKey);
    }
    void TearDown() override {
        SetPreferredBackend(Backend::Auto);
        // Cuts off "/data" so the whole mkdtemp folder is removed.
        std::system(("rm -rf '" + dir_.substr(0, dir_.rfind('/')) + "'").c_str());
    }
    std::string dir_;
};

TEST_F(SecretsTest, FileKeyRoundTripNeverHoldsClearText) {
    const std::string key = "AIzaSyD-secret-key_value";
    std::string stored = Protect("ApiKey", key, dir_);
    ASSERT_TRUE(IsProtected(stored));
    EXPECT_EQ(stored.find(key), std::string::npos);
    // Protecting the same value twice gives different stored text.
    EXPECT_NE(Protect("ApiKey", key, dir_), stored);  // a fresh nonce each time
    auto back = Unprotect(stored, dir_);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, key);
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/secret.key").c_str(), &st), 0);
    // The key file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SecretsTest, WrongKeyTamperedOrPlainTextGiveNothing) {
    std::string stored = Protect("ApiKey", "k1", dir_);
    ASSERT_FALSE(stored.empty());
    EXPECT_FALSE(Unprotect(stored, dir_ + "-other").has_value());  // no key file there
    std::string tampered = stored;
    // Changes the last character to a different letter, so the stored text is sure to differ.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Unprotect(tampered, dir_).has_value());
    EXPECT_FALSE(Unprotect("tlsecret:sb:!!!", dir_).has_value());
    EXPECT_FALSE(Unprotect("plain-key", dir_).has_value());
    EXPECT_FALSE(IsProtected("plain-key"));
    // An empty value is stored as an empty string.
    EXPECT_EQ(Protect("ApiKey", "", dir_), "");
}

TEST_F(SecretsTest, UnreachableKeyringFallsBackWithoutHanging) {
    SetPreferredBackend(Backend::Auto);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tl-bus", 1);
    const auto begin = std::chrono::steady_clock::now();
    std::string stored = Protect("ApiKey", "value", dir_);
    const auto took = std::chrono::steady_clock::now() - begin;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_LT(took, std::chrono::seconds(4));
    // The fallback result must carry the file-key prefix "tlsecret:sb:".
    ASSERT_EQ(stored.rfind("tlsecret:sb:", 0), 0u);
    EXPECT_EQ(Unprotect(stored, dir_).value_or(""), "value");
    // A keyring reference cannot be resolved without a bus and gives nothing.
    EXPECT_FALSE(Unprotect("tlsecret:ss:ApiKey", dir_).has_value());  // no bus: nothing, quickly
}

}  // namespace
}  // namespace tl::secrets
