// The signing key, and the signed reply of the in-process server checked with OpenSSL against the
// public half of the committed test key: over lines 1..5 followed by the request's rnd, and nothing else.
#include "endpoint/reply_signer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "endpoint/endpoint_server.h"
#include "endpoint/test_installer.h"
#include "tests/support/scratch_folder.h"
#include "payload/blanked_sha256.h"
#include "update/version_reply.h"

namespace isetup::endpoint {
namespace {

namespace fs = std::filesystem;

const fs::path kKeys = UPDATE_TEST_KEY_DIR;

// Whether r || s verifies over `message` with the public key in the PEM file at `publicKey`.
bool VerifiesWith(const fs::path& publicKey, std::string_view message, const ReplySignature& signature) {
  std::FILE* file = std::fopen(publicKey.c_str(), "rb");
  if (!file) return false;
  EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool valid = key && length > 0 && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                     EVP_DigestVerify(context, der, static_cast<std::size_t>(length),
                                      reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  return valid;
}

class KeyFiles : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
    return folder_ / name;
  }
  fs::path WriteKey(const std::string& name, EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    const std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return Write(name, text);
  }
  isetup::testing::ScratchFolder folder_{isetup::testing::ScratchFolder::ForTest("reply_signer")};
};

using ReplySignerLoad = KeyFiles;

TEST_F(ReplySignerLoad, TakesOnlyAnUnencryptedP256PrivateKey) {
  EVP_PKEY* p384 = EVP_EC_gen("P-384");
  ASSERT_TRUE(p384);
  const struct {
    fs::path path;
    const char* says;  // nullptr: loads
  } cases[] = {
      {kKeys / "update-test-key.private.pem", nullptr},
      {kKeys / "update-test-key.public.pem", "not an unencrypted PEM private key"},
      {folder_ / "missing.pem", "cannot open"},
      {Write("garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"), "not an unencrypted"},
      {WriteKey("p384.pem", p384), "not an ECDSA P-256"},
  };
  EVP_PKEY_free(p384);
  for (const auto& c : cases) {
    const ReplySigner::Loaded loaded = ReplySigner::Load(c.path.string());
    if (!c.says) {
      EXPECT_TRUE(loaded.signer) << c.path << ": " << loaded.error;
    } else {
      EXPECT_FALSE(loaded.signer) << c.path;
      EXPECT_NE(loaded.error.find(c.says), std::string::npos) << c.path << ": " << loaded.error;
    }
  }
}

TEST(SignedServer, TheReplyVerifiesOverItsFiveLinesAndItsRndOnly) {
  const ReplySigner::Loaded loaded = ReplySigner::Load((kKeys / "update-test-key.private.pem").string());
  ASSERT_TRUE(loaded.signer) << loaded.error;
  const auto installer = testing::MakeInstaller();
  Server server(Release{"2.53.0.0", installer, ""}, "");
  server.SetLogSink([](const std::string&) {});
  server.SetReplySigner(loaded.signer);
  const int port = server.Start("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);

  const auto answer = client.Get("/version.php?ISetupVer=02340000&&rnd=4711");
  ASSERT_TRUE(answer);
  const VersionReply reply = ParseVersionReply(answer->body);
  EXPECT_TRUE(reply.Usable);
  const ReplyAuthentication& signedPart = reply.Authentication;
  ASSERT_TRUE(signedPart.sha256 && signedPart.signature) << answer->body;
  EXPECT_EQ(signedPart.sha256, BlankedSha256(installer));
  const fs::path publicKey = kKeys / "update-test-key.public.pem";
  EXPECT_TRUE(VerifiesWith(publicKey, SignedReplyMessage(signedPart.signedLines, "4711"), *signedPart.signature));
  EXPECT_FALSE(VerifiesWith(publicKey, SignedReplyMessage(signedPart.signedLines, "47110"), *signedPart.signature));
  EXPECT_FALSE(VerifiesWith(publicKey, signedPart.signedLines, *signedPart.signature));
  server.Stop();
}

}  // namespace
}  // namespace isetup::endpoint
