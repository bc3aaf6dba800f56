// The encrypted model container: "ZRFN", one byte, 16-byte salt, 12-byte nonce, then the
// AES-256-GCM ciphertext of the GGUF model followed by its 16-byte tag. The key is
// PBKDF2-HMAC-SHA256 (200000 iterations) of the container password setting.
//
// Decryption streams in chunks so memory stays flat whatever the model's size; the plain
// text goes to a private temporary file that is renamed to "tmp_model.gguf" only once the
// tag has authenticated, so a truncated or forged plain file is never left under that name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/files.h"
#include "common/log.h"
#include "engine/internal.h"
#include "platform/fd.h"

namespace zerafin::engine {

namespace {
std::mutex TMP_PLAIN_MU;
std::optional<std::string> TMP_PLAIN;

constexpr size_t HEADER = 33, TAG = 16, SALT_AT = 5, NONCE_AT = 21;
constexpr int ITERATIONS = 200000;
constexpr size_t CHUNK = 4 << 20;
constexpr long long REUSE_MIN_SIZE = 104857600;

using platform::Fd;

struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

bool read_exact(int fd, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool write_all(int fd, const unsigned char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

bool starts_with_bytes(const std::string& path, const char* magic) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Fd g(fd);
  unsigned char b[4];
  return read_exact(fd, b, 4) && std::memcmp(b, magic, 4) == 0;
}

bool mtime_not_older(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

bool reusable(const std::string& plain, const std::string& container) {
  struct stat ps, cs;
  if (stat(plain.c_str(), &ps) != 0) return false;
  if (ps.st_size <= REUSE_MIN_SIZE) return false;
  if (stat(container.c_str(), &cs) != 0) return false;
  if (!mtime_not_older(ps, cs)) return false;
  return starts_with_bytes(plain, "GGUF");
}

// Decrypts container into a fresh private file in its directory and renames it over
// plain_path. On failure nothing is left behind and *error says why.
bool decrypt_to(const std::string& container, const std::string& plain_path,
                const std::string& password, std::string* error) {
  int in = open(container.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = errno_text(container);
    return false;
  }
  Fd in_g(in);
  struct stat st;
  if (fstat(in, &st) != 0) {
    *error = errno_text(container);
    return false;
  }
  if (st.st_size < long(HEADER + TAG)) {
    *error = "container too short (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  unsigned char head[HEADER];
  if (!read_exact(in, head, HEADER)) {
    *error = "cannot read the container header";
    return false;
  }
  unsigned char key[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), head + SALT_AT, 16, ITERATIONS,
                        EVP_sha256(), sizeof key, key) != 1) {
    *error = "key derivation failed";
    return false;
  }
  CipherCtx ctx;
  bool init_ok = ctx.p && EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                 EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                 EVP_DecryptInit_ex(ctx.p, nullptr, nullptr, key, head + NONCE_AT) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!init_ok) {
    *error = "cipher set-up failed";
    return false;
  }

  std::string tmpl = plain_path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int out = mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (out < 0) {
    *error = errno_text(tmpl);
    return false;
  }
  std::string tmp_path(name.data());
  bool ok = false;
  {
    Fd out_g(out);
    uint64_t left = uint64_t(st.st_size) - HEADER - TAG;
    std::vector<unsigned char> ibuf(CHUNK), obuf(CHUNK + 32);
    ok = true;
    while (ok && left > 0) {
      size_t n = left < CHUNK ? size_t(left) : CHUNK;
      int outl = 0;
      if (!read_exact(in, ibuf.data(), n)) {
        *error = "cannot read the container";
        ok = false;
      } else if (EVP_DecryptUpdate(ctx.p, obuf.data(), &outl, ibuf.data(), int(n)) != 1) {
        *error = "decryption failed";
        ok = false;
      } else if (!write_all(out, obuf.data(), size_t(outl))) {
        *error = errno_text(tmp_path);
        ok = false;
      }
      left -= n;
    }
    unsigned char tag[TAG];
    if (ok && !read_exact(in, tag, TAG)) {
      *error = "cannot read the authentication tag";
      ok = false;
    }
    int outl = 0;
    if (ok && (EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, TAG, tag) != 1 ||
               EVP_DecryptFinal_ex(ctx.p, obuf.data(), &outl) != 1)) {
      *error = "authentication failed (wrong password or damaged container)";
      ok = false;
    }
    if (ok && fsync(out) != 0) {
      *error = errno_text(tmp_path);
      ok = false;
    }
    std::fill(obuf.begin(), obuf.end(), 0);
  }
  if (ok && rename(tmp_path.c_str(), plain_path.c_str()) != 0) {
    *error = errno_text(plain_path);
    ok = false;
  }
  if (!ok) unlink(tmp_path.c_str());
  return ok;
}
}  // namespace

void reset_tmp_plain() {
  std::lock_guard<std::mutex> g(TMP_PLAIN_MU);
  TMP_PLAIN.reset();
}

bool _is_encrypted_model(const std::string& path) { return starts_with_bytes(path, "ZRFN"); }

std::optional<std::string> _decrypt_model(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(TMP_PLAIN_MU);
    if (TMP_PLAIN && file_exists(*TMP_PLAIN)) return TMP_PLAIN;
  }
  const std::string plain = path_join(parent_dir(path), TMP_PLAIN_NAME);
  if (reusable(plain, path)) {
    std::lock_guard<std::mutex> g(TMP_PLAIN_MU);
    TMP_PLAIN = plain;
    return plain;
  }
  auto fail = [](const std::string& why) -> std::optional<std::string> {
    log_line("[ZerafinAPI] 解密模型失败: " + first_chars(why, 100));
    return std::nullopt;
  };
  // A file that is not a container is handed on as it is.
  {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(path));
    Fd g(fd);
    unsigned char b[4];
    ssize_t r = read(fd, b, 4);
    if (r < 0) return fail(errno_text(path));
    if (r < 4 || std::memcmp(b, "ZRFN", 4) != 0) return path;
  }
  const auto& pw = state().password;
  if (!pw || pw->empty())
    return fail(std::string("未设置模型容器密码（环境变量 ") + PASSWORD_SETTING + "）");
  std::string error;
  if (!decrypt_to(path, plain, *pw, &error)) return fail(error);
  std::lock_guard<std::mutex> g(TMP_PLAIN_MU);
  TMP_PLAIN = plain;
  return plain;
}

}  // namespace zerafin::engine
