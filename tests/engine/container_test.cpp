// The encrypted model container, with containers built here through libcrypto.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include "common/log.h"
#include "engine/internal.h"
#include "engine_test_util.h"

namespace eng = zerafin::engine;
namespace zt = zerafin::testing;
using zerafin::enginetest::EnvGuard;

using zerafin::enginetest::dir_entries;
using zerafin::enginetest::make_container;

namespace {

// Container::log() searches the captured log for this text, so it has to be a string that no
// ordinary message would contain.
const std::string PASSWORD = "Zq7-container-secret-28chars";  // 28 ASCII characters

// Random bytes behind the GGUF magic. n must be at least 4, because the magic is written whatever
// the size; a caller that wants fewer bytes asks for 4 and cuts the result.
std::string gguf_bytes(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), int(n));
  std::memcpy(s.data(), "GGUF", 4);
  return s;
}

void set_mtime(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), tv);
}

// Gives a test its own app directory with the paths of the container and the plain file inside it.
// The environment is set before reset_for_tests, so whatever the reset reads already has the
// test's values; a test that changes a setting afterwards resets again. After a successful
// decryption, reset_tmp_plain must come before the next one, or the remembered result would
// answer.
class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::make_dirs(base);
    env.set("ZERAFIN_MODEL_PASSWORD", PASSWORD);
    env.set("PATH", "/usr/bin:/bin");
    env.set("SystemRoot", dir.file("nosys"));
    eng::reset_for_tests(base);
    zerafin::log_capture_start();
  }
  void TearDown() override { zerafin::log_capture_take(); }  // stops capture
  // Drains the capture and restarts it, so a call returns just the lines since the one before, and
  // checks them for the password on the way.
  std::string log() {
    std::string l = zerafin::enginetest::take_log();
    EXPECT_EQ(l.find(PASSWORD), std::string::npos) << "the password reached the log";
    return l;
  }

  // Must stay ahead of the paths: members are initialised in declaration order, and base, enc and
  // plain call dir.file().
  zt::TempDir dir{"zerafin-container"};
  std::string base = dir.file("app");
  std::string enc = dir.file("app/Zerafin.enc");
  std::string plain = dir.file("app/tmp_model.gguf");
  EnvGuard env;
};

}  // namespace

TEST_F(Container, LargeContainerDecryptsByteIdenticalIntoAPrivateFile) {
  std::string model = gguf_bytes((100u << 20) + 4096);
  ASSERT_TRUE(zt::write_all(enc, make_container(model, PASSWORD)));
  EXPECT_TRUE(eng::_is_encrypted_model(enc));
  auto out = eng::_decrypt_model(enc);
  ASSERT_TRUE(out) << log();
  EXPECT_EQ(*out, plain);
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both 100 MiB strings on a
  // mismatch.
  EXPECT_TRUE(zt::read_all(plain) == model);
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_entries(base), (std::vector<std::string>{"Zerafin.enc", "tmp_model.gguf"}));
  EXPECT_EQ(log(), "");

  // Within the process the first result answers, without the container.
  unlink(enc.c_str());
  EXPECT_EQ(eng::_decrypt_model(enc), plain);
}

TEST_F(Container, DamagedOrForeignContainersFailAndLeaveNothing) {
  std::string model = gguf_bytes(1 << 20);
  std::string good = make_container(model, PASSWORD);
  struct Case {
    std::string name, bytes;
  };
  std::vector<Case> cases = {{"other password", make_container(model, "another-password-of-28-chars")}};
  // Offsets follow the layout of make_container: 5 and 20 are the ends of the salt, 21 and 32 the
  // ends of the nonce, 33 is the first ciphertext byte, 5000 lies inside the ciphertext and the
  // last byte belongs to the tag. Byte 4 is free and not tried.
  for (size_t off : {size_t(5), size_t(20), size_t(21), size_t(32), size_t(33), size_t(5000), good.size() - 1}) {
    std::string b = good;
    b[off] = char(b[off] ^ 0x40);
    cases.push_back({"byte " + std::to_string(off), b});
  }
  // One byte short of the smallest container: 33 bytes of header and a 16-byte tag make 49, with
  // no ciphertext.
  cases.push_back({"48 bytes", good.substr(0, 48)});
  for (const auto& c : cases) {
    ASSERT_TRUE(zt::write_all(enc, c.bytes));
    eng::reset_tmp_plain();
    EXPECT_FALSE(eng::_decrypt_model(enc)) << c.name;
    std::string l = log();
    // rfind from position 0 can match only at the start, so this is a prefix test; together with
    // the newline count it demands exactly one log line per failure.
    EXPECT_EQ(l.rfind("[ZerafinAPI] 解密模型失败: ", 0), 0u) << c.name << ": " << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
    EXPECT_EQ(dir_entries(base), std::vector<std::string>{"Zerafin.enc"}) << c.name;
  }

  // A failure leaves an older plain file as it was.
  zt::write_all(plain, "GGUF old");
  // cases[0] is an intact container under the other password. The 8-byte plain file is far too
  // small to be reused, so decryption is really tried.
  zt::write_all(enc, cases[0].bytes);
  EXPECT_FALSE(eng::_decrypt_model(enc));
  EXPECT_EQ(zt::read_all(plain), "GGUF old");
  log();
}

TEST_F(Container, MissingPasswordSettingIsNamed) {
  zt::write_all(enc, make_container(gguf_bytes(1024), PASSWORD));
  env.unset("ZERAFIN_MODEL_PASSWORD");
  eng::reset_for_tests(base);
  EXPECT_FALSE(eng::_decrypt_model(enc));
  std::string l = log();
  EXPECT_NE(l.find("[ZerafinAPI] 解密模型失败: "), std::string::npos) << l;
  EXPECT_NE(l.find("ZERAFIN_MODEL_PASSWORD"), std::string::npos) << l;
  EXPECT_FALSE(zt::path_exists(plain));
}

TEST_F(Container, FreshPlainFileIsReusedWithoutDecrypting) {
  // The container is garbage after its magic: any decryption attempt fails.
  std::string junk = "ZRFN" + std::string(200, 'j');
  // Writes the head, then lets truncate extend the file with zeros, which reaches 100 MiB without
  // writing them. The ASSERT leaves only the lambda, not the test.
  auto make_plain = [&](long long size, const char* head) {
    zt::write_all(plain, head);
    ASSERT_EQ(truncate(plain.c_str(), size), 0);
  };
  struct Case {
    const char* name;
    long long size;
    const char* head;
    int age;  // seconds the plain file is older than the container (negative: newer)
    bool reused;
  } cases[] = {
      {"fresh", 104857601, "GGUF", -10, true},
      {"same time", 104857601, "GGUF", 0, true},
      {"exactly 100 MiB", 104857600, "GGUF", -10, false},
      {"older", 104857601, "GGUF", 1, false},
      {"not GGUF", 104857601, "GGUX", -10, false},
  };
  for (const auto& c : cases) {
    zt::write_all(enc, junk);
    make_plain(c.size, c.head);
    // Both times are set after the last write, which would otherwise move them to now. An age of 1
    // gives the plain file 1699999999, one second older than the container; -10 gives 1700000010.
    set_mtime(enc, 1700000000);
    set_mtime(plain, 1700000000 - c.age);
    eng::reset_tmp_plain();
    auto r = eng::_decrypt_model(enc);
    EXPECT_EQ(r.has_value(), c.reused) << c.name;
    if (c.reused) {
      EXPECT_EQ(*r, plain);
    }
    std::string l = log();
    EXPECT_EQ(l.empty(), c.reused) << c.name << ": " << l;
  }
}

TEST_F(Container, MagicTest) {
  zt::write_all(enc, "ZRFN");
  EXPECT_TRUE(eng::_is_encrypted_model(enc));
  zt::write_all(enc, "ZRF");
  EXPECT_FALSE(eng::_is_encrypted_model(enc));
  zt::write_all(enc, "GGUF and more");
  EXPECT_FALSE(eng::_is_encrypted_model(enc));
  EXPECT_EQ(eng::_decrypt_model(enc), enc);  // not a container: handed on unchanged
  EXPECT_FALSE(eng::_is_encrypted_model(dir.file("missing")));
}

TEST_F(Container, EveryLengthAroundTheChunksDecryptsAndAuthenticates) {
  // Plain texts of lengths around the block, the chunk and the write-back window, each
  // decrypted whole; then a flipped bit in the last ciphertext byte and in the tag fails.
  const size_t chunk = 1 << 19;
  for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), chunk - 1, chunk, chunk + 1, 3 * chunk + 5,
                   16 * chunk, 16 * chunk + 16, 17 * chunk + 3}) {
    // gguf_bytes needs at least 4 bytes, so shorter lengths are cut from a 4-byte model.
    std::string model = gguf_bytes(std::max<size_t>(n, 4)).substr(0, n);
    std::string c = make_container(model, PASSWORD);
    ASSERT_TRUE(zt::write_all(enc, c));
    unlink(plain.c_str());
    eng::reset_tmp_plain();
    auto out = eng::_decrypt_model(enc);
    ASSERT_TRUE(out) << n << ": " << log();
    EXPECT_TRUE(zt::read_all(plain) == model) << n;
    // The tag is the last 16 bytes, so size - 17 is the last ciphertext byte. With n = 0 the
    // container has 49 bytes and 49 - 17 = 32 is the end of the nonce, which the check below
    // skips; with n = 1 it is 33, the only ciphertext byte.
    for (size_t off : {c.size() - 17, c.size() - 1}) {
      if (off < 33) continue;
      std::string bad = c;
      bad[off] = char(bad[off] ^ 1);
      ASSERT_TRUE(zt::write_all(enc, bad));
      unlink(plain.c_str());
      eng::reset_tmp_plain();
      EXPECT_FALSE(eng::_decrypt_model(enc)) << n << " byte " << off;
      EXPECT_NE(log().find("authentication failed"), std::string::npos) << n;
      EXPECT_EQ(dir_entries(base), std::vector<std::string>{"Zerafin.enc"}) << n;
    }
  }
}

TEST_F(Container, StaleTemporaryFilesAreRemovedBeforeDecrypting) {
  // Left by decryptions that were killed: removed. Names of other shapes, and a temporary
  // file that a live decryption still holds locked, stay.
  for (const char* name : {"tmp_model.gguf.Ab3xYz", "tmp_model.gguf.000000"})
    zt::write_all(base + "/" + name, std::string(4096, 'p'));
  // Near misses of the removed shape: four characters instead of six, something after the six, and
  // another stem.
  for (const char* name : {"tmp_model.gguf.Ab3x", "tmp_model.gguf.Ab3xYz.bak", "other.gguf.Ab3xYz"})
    zt::write_all(base + "/" + name, "keep");
  zt::write_all(base + "/tmp_model.gguf.LiVe01", "being written");
  int live = open((base + "/tmp_model.gguf.LiVe01").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  // flock locks belong to the open file description, so this one also conflicts with a second open
  // in the same process and can stand for another process. It holds until close(live), which
  // therefore comes after the decryption.
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  std::string model = gguf_bytes(3 << 20);
  ASSERT_TRUE(zt::write_all(enc, make_container(model, PASSWORD)));
  ASSERT_TRUE(eng::_decrypt_model(enc));
  close(live);
  EXPECT_TRUE(zt::read_all(plain) == model);
  EXPECT_EQ(dir_entries(base),
            (std::vector<std::string>{"Zerafin.enc", "other.gguf.Ab3xYz", "tmp_model.gguf", "tmp_model.gguf.Ab3x",
                                      "tmp_model.gguf.Ab3xYz.bak", "tmp_model.gguf.LiVe01"}));
  std::string l = log();
  EXPECT_NE(l.find("tmp_model.gguf.Ab3xYz（4096 字节）"), std::string::npos) << l;
  EXPECT_NE(l.find("tmp_model.gguf.000000"), std::string::npos) << l;
}

TEST(ContainerKey, DerivationMatchesLibcryptoPbkdf2) {
  // Passwords below, at and above the HMAC block of 64 bytes, empty and long salts, one and
  // many iterations.
  const std::string salts[] = {"", std::string("\x00\x01\xfe\xff", 4) + "0123456789ab", std::string(100, 's')};
  for (const std::string& pw :
       {std::string(""), PASSWORD, std::string(64, 'k'), std::string(65, 'k'), std::string(200, 'x')})
    for (const std::string& salt : salts)
      for (int iterations : {1, 2, 1000}) {
        unsigned char want[32], got[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(pw.data(), int(pw.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                                    int(salt.size()), iterations, EVP_sha256(), 32, want),
                  1);
        ASSERT_TRUE(
            eng::pbkdf2_sha256(pw, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), iterations, got));
        EXPECT_EQ(std::memcmp(want, got, 32), 0) << pw.size() << " " << salt.size() << " " << iterations;
      }
}
