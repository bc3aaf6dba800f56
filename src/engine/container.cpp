// The encrypted model container: "ZRFN", one byte, 16-byte salt, 12-byte nonce, then the
// AES-256-GCM ciphertext of the GGUF model followed by its 16-byte tag. The key is
// PBKDF2-HMAC-SHA256 (200000 iterations) of the container password setting.
//
// Decryption streams in chunks through a small ring of buffers, so memory stays flat
// whatever the model's size. Reading, the two halves of GCM (the GHASH that gives the tag and
// the counter-mode keystream that gives the plain text), writing and the start of the disk
// writes run on threads of their own, side by side, so that a multi-gigabyte model waits
// for the slowest of them rather than for their sum.
//
// The plain text goes to an unnamed file in the engine directory (O_TMPFILE) that gets its
// name "tmp_model.gguf" only once the tag has authenticated, so an interrupted or failed
// decryption leaves nothing behind and a truncated or forged plain file is never left under
// that name. Where unnamed files are not available, a named temporary file is used instead,
// locked while it is written; such files left by a killed process are removed before the
// next decryption.
// The key derivation below uses libcrypto's SHA-256 functions directly (see pbkdf2_sha256).
#define OPENSSL_SUPPRESS_DEPRECATED

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
constexpr long long kReuseMinBytes = 104857600;
// 512 KiB chunks: large enough that system calls cost little, small enough that a chunk is
// still in the processor's cache when the next stage takes it; and writes below 2 MiB, which
// the kernel serves from ordinary pages instead of assembling huge ones.
constexpr size_t CHUNK = 1 << 19;
constexpr size_t SLOTS = 8;
constexpr size_t WRITEBACK_CHUNKS = 16;  // disk writes are started every 8 MiB
// GCM's own limit on one message: 2^32 - 2 blocks of 16 bytes.
constexpr uint64_t GCM_MAX_TEXT = ((uint64_t(1) << 32) - 2) * 16;
constexpr const char* TEMP_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TEMP_SUFFIX = 6;  // "tmp_model.gguf." + 6 characters

using platform::Fd;

struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  CipherCtx() = default;
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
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
  if (ps.st_size <= kReuseMinBytes) return false;
  if (stat(container.c_str(), &cs) != 0) return false;
  if (!mtime_not_older(ps, cs)) return false;
  return starts_with_bytes(plain, "GGUF");
}

// ---- AES-256-GCM in two independent halves ----
//
// GCM's plain text is AES-CTR from the counter block nonce || 2, and its tag is
// E(K, nonce || 1) xor GHASH(H, ciphertext blocks, length block). libcrypto computes the
// same GHASH when the ciphertext is fed to a second GCM context as additional data; only
// the length block differs ([L]64 || [0]64 there, [0]64 || [L]64 for the real tag), and as
// GHASH is linear the two tags differ by ([L]64 || [L]64) * H, H = E(K, 0^128).

void load_be(const unsigned char* b, uint64_t& hi, uint64_t& lo) {
  hi = lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | b[i];
}
void store_be(uint64_t hi, uint64_t lo, unsigned char* b) {
  for (int i = 7; i >= 0; --i, hi >>= 8) b[i] = static_cast<unsigned char>(hi);
  for (int i = 15; i >= 8; --i, lo >>= 8) b[i] = static_cast<unsigned char>(lo);
}

// Multiplication in GCM's field GF(2^128), bit-reflected as GCM writes it (bit 0 is the
// most significant bit of byte 0; reduction by x^128 + x^7 + x^2 + x + 1).
void gf128_mul(const unsigned char x[16], const unsigned char y[16], unsigned char out[16]) {
  uint64_t xh, xl, vh, vl, zh = 0, zl = 0;
  load_be(x, xh, xl);
  load_be(y, vh, vl);
  for (int i = 0; i < 128; ++i) {
    uint64_t bit = i < 64 ? (xh >> (63 - i)) & 1 : (xl >> (127 - i)) & 1;
    if (bit) {
      zh ^= vh;
      zl ^= vl;
    }
    bool carry = vl & 1;
    vl = (vl >> 1) | (vh << 63);
    vh >>= 1;
    if (carry) vh ^= 0xE100000000000000ULL;
  }
  store_be(zh, zl, out);
}

struct GcmHalves {
  CipherCtx ctr, mac;
  unsigned char h[16] = {};

  bool init(const unsigned char key[32], const unsigned char nonce[12]) {
    unsigned char counter[16];
    std::memcpy(counter, nonce, 12);
    counter[12] = counter[13] = counter[14] = 0;
    counter[15] = 2;
    CipherCtx ecb;
    const unsigned char zero[16] = {};
    int len = 0;
    bool ok = ctr.p && mac.p && ecb.p && EVP_DecryptInit_ex(ctr.p, EVP_aes_256_ctr(), nullptr, key, counter) == 1 &&
              EVP_EncryptInit_ex(mac.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(mac.p, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(mac.p, nullptr, nullptr, key, nonce) == 1 &&
              EVP_EncryptInit_ex(ecb.p, EVP_aes_256_ecb(), nullptr, key, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ecb.p, 0) == 1 && EVP_EncryptUpdate(ecb.p, h, &len, zero, 16) == 1 &&
              len == 16;
    OPENSSL_cleanse(counter, sizeof counter);
    return ok;
  }
  bool absorb(const unsigned char* ct, size_t n) {
    int len = 0;
    return EVP_EncryptUpdate(mac.p, nullptr, &len, ct, int(n)) == 1;
  }
  bool decrypt(const unsigned char* ct, unsigned char* pt, size_t n) {
    int len = 0;
    return EVP_DecryptUpdate(ctr.p, pt, &len, ct, int(n)) == 1 && size_t(len) == n;
  }
  // True when the tag of `ct_len` bytes of ciphertext absorbed so far equals `tag`.
  bool tag_matches(uint64_t ct_len, const unsigned char tag[16]) {
    unsigned char t[16], fix[16], d[16], rest[16];
    int len = 0;
    if (EVP_EncryptFinal_ex(mac.p, rest, &len) != 1 || EVP_CIPHER_CTX_ctrl(mac.p, EVP_CTRL_GCM_GET_TAG, 16, t) != 1)
      return false;
    store_be(ct_len * 8, ct_len * 8, d);
    gf128_mul(d, h, fix);
    for (int i = 0; i < 16; ++i) t[i] ^= fix[i];
    bool same = CRYPTO_memcmp(t, tag, 16) == 0;
    OPENSSL_cleanse(t, sizeof t);
    return same;
  }
  ~GcmHalves() { OPENSSL_cleanse(h, sizeof h); }
};

// ---- the pipeline ----
//
// Chunk k lives in slot k % SLOTS. The reader fills the slot's buffer, the tag stage reads
// it, the decryption stage turns it into plain text in place, the writer writes it out and
// the flusher starts the disk writes of what was written (so that they run beside the
// decryption, the final fsync waits only for the last of them, and a writer never waits
// for the disk). Each stage follows the one before it; the reader refills a slot once the
// writer is done with it.
class Pipeline {
 public:
  enum Stage { READ, ABSORB, DECRYPT, WRITE, FLUSH, STAGES };
  using Step = std::function<bool(size_t chunk, unsigned char* buf, size_t n, std::string* err)>;

  Pipeline(uint64_t total, std::array<Step, STAGES> steps)
      : total_(total), chunks_((total + CHUNK - 1) / CHUNK), steps_(std::move(steps)) {
    for (auto& b : buf_) b.resize(CHUNK);
  }
  ~Pipeline() {
    for (auto& b : buf_) OPENSSL_cleanse(b.data(), b.size());
  }

  // Runs every chunk through every stage; false with the first failure's text.
  bool run(std::string* err) {
    std::vector<std::thread> threads;
    try {
      for (int s = READ + 1; s < STAGES; ++s) threads.emplace_back([this, s] { stage(s); });
    } catch (const std::exception& e) {
      fail(std::string("cannot start a decryption thread: ") + e.what());
    }
    stage(READ);
    for (auto& t : threads) t.join();
    if (failed_) *err = error_;
    return !failed_;
  }

 private:
  bool ready(int s, size_t k) const { return s == READ ? k < done_[WRITE] + SLOTS : k < done_[s - 1]; }
  void fail(const std::string& why) {
    std::lock_guard<std::mutex> g(mu_);
    if (!failed_) error_ = why;
    failed_ = true;
    for (auto& cv : cv_) cv.notify_all();
  }
  void stage(int s) {
    for (size_t k = 0; k < chunks_; ++k) {
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_[s].wait(l, [&] { return failed_ || ready(s, k); });
        if (failed_) return;
      }
      size_t n = k + 1 < chunks_ ? CHUNK : size_t(total_ - uint64_t(k) * CHUNK);
      std::string why;
      if (!steps_[s](k, buf_[k % SLOTS].data(), n, &why)) {
        fail(why);
        return;
      }
      std::lock_guard<std::mutex> g(mu_);
      ++done_[s];
      if (s + 1 < STAGES) cv_[s + 1].notify_one();
      if (s == WRITE) cv_[READ].notify_one();
    }
  }

  const uint64_t total_;
  const size_t chunks_;
  const std::array<Step, STAGES> steps_;
  std::vector<unsigned char> buf_[SLOTS];
  std::mutex mu_;
  std::condition_variable cv_[STAGES];  // one per stage, each waited on by that stage alone
  size_t done_[STAGES] = {};
  bool failed_ = false;
  std::string error_;
};

// ---- the plain file's temporary stage ----

std::string random_suffix() {
  unsigned char r[TEMP_SUFFIX];
  if (RAND_bytes(r, sizeof r) != 1)
    for (size_t i = 0; i < sizeof r; ++i) r[i] = static_cast<unsigned char>(std::rand());
  std::string s;
  for (unsigned char c : r) s += TEMP_CHARS[c % 62];
  return s;
}

bool is_temp_name(const std::string& name, const std::string& plain_name) {
  if (name.size() != plain_name.size() + 1 + TEMP_SUFFIX || name.compare(0, plain_name.size(), plain_name) != 0 ||
      name[plain_name.size()] != '.')
    return false;
  for (size_t i = plain_name.size() + 1; i < name.size(); ++i)
    if (!std::strchr(TEMP_CHARS, name[i])) return false;
  return true;
}

// The file being written: unnamed until publish() gives it the plain file's name.
struct PlainOut {
  Fd fd;
  std::string named;  // the named temporary file; "" for an unnamed one

  bool create(const std::string& dir, const std::string& plain, std::string* error) {
    // Unnamed, when the file system can and /proc can link it in place later.
    if (access("/proc/self/fd", X_OK) == 0) {
      int f = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (f >= 0) {
        fd.reset(f);
        return true;
      }
    }
    // Named, locked while written so that the stale-file sweep leaves it alone.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = plain + "." + random_suffix();
      int f = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (f < 0) {
        if (errno == EEXIST) continue;
        *error = errno_text(name);
        return false;
      }
      fd.reset(f);
      named = name;
      flock(f, LOCK_EX | LOCK_NB);
      return true;
    }
    *error = "cannot create a temporary file beside " + plain;
    return false;
  }

  // Makes the finished file the plain file, replacing an older one.
  bool publish(const std::string& plain, std::string* error) {
    if (named.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd.fd);
      for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
        std::string name = plain + "." + random_suffix();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          named = name;
        } else if (errno != EEXIST) {
          *error = errno_text(name);
          return false;
        }
      }
      if (named.empty()) {
        *error = "cannot name the decrypted model beside " + plain;
        return false;
      }
    }
    if (rename(named.c_str(), plain.c_str()) != 0) {
      *error = errno_text(plain);
      return false;
    }
    named.clear();
    return true;
  }

  ~PlainOut() {
    if (!named.empty()) unlink(named.c_str());
  }
};

// Decrypts container into a fresh private file in its directory and renames it over
// plain_path. On failure nothing is left behind and *error says why.
bool decrypt_to(const std::string& container, const std::string& plain_path, const std::string& password,
                std::string* error) {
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
  const uint64_t text = uint64_t(st.st_size) - HEADER - TAG;
  if (text > GCM_MAX_TEXT) {
    *error = "container too large for AES-GCM (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  unsigned char head[HEADER];
  if (!read_exact(in, head, HEADER)) {
    *error = "cannot read the container header";
    return false;
  }
  unsigned char key[32];
  if (!pbkdf2_sha256(password, head + SALT_AT, 16, ITERATIONS, key)) {
    *error = "key derivation failed";
    return false;
  }
  GcmHalves gcm;
  bool init_ok = gcm.init(key, head + NONCE_AT);
  OPENSSL_cleanse(key, sizeof key);
  if (!init_ok) {
    *error = "cipher set-up failed";
    return false;
  }

  PlainOut out;
  if (!out.create(parent_dir(plain_path), plain_path, error)) return false;
  const int ofd = out.fd.fd;
  const size_t chunks = size_t((text + CHUNK - 1) / CHUNK);
  Pipeline pipe(text, {[in](size_t, unsigned char* b, size_t n, std::string* e) {
                         if (read_exact(in, b, n)) return true;
                         *e = "cannot read the container";
                         return false;
                       },
                       [&gcm](size_t, unsigned char* b, size_t n, std::string* e) {
                         if (gcm.absorb(b, n)) return true;
                         *e = "decryption failed";
                         return false;
                       },
                       [&gcm](size_t, unsigned char* b, size_t n, std::string* e) {
                         if (gcm.decrypt(b, b, n)) return true;
                         *e = "decryption failed";
                         return false;
                       },
                       [ofd](size_t, unsigned char* b, size_t n, std::string* e) {
                         if (write_all(ofd, b, n)) return true;
                         *e = "[Errno " + std::to_string(errno) + "] " + std::strerror(errno) +
                              " (writing the decrypted model)";
                         return false;
                       },
                       [ofd, chunks](size_t k, unsigned char*, size_t, std::string*) {
                         if ((k + 1) % WRITEBACK_CHUNKS == 0 || k + 1 == chunks) {
                           size_t first = k - k % WRITEBACK_CHUNKS;
                           sync_file_range(ofd, off_t(first) * off_t(CHUNK), off_t(k + 1 - first) * off_t(CHUNK),
                                           SYNC_FILE_RANGE_WRITE);
                         }
                         return true;
                       }});
  if (!pipe.run(error)) return false;
  unsigned char tag[TAG];
  if (!read_exact(in, tag, TAG)) {
    *error = "cannot read the authentication tag";
    return false;
  }
  if (!gcm.tag_matches(text, tag)) {
    *error = "authentication failed (wrong password or damaged container)";
    return false;
  }
  if (fsync(ofd) != 0) {
    *error = errno_text(plain_path);
    return false;
  }
  return out.publish(plain_path, error);
}
}  // namespace

// What PKCS5_PBKDF2_HMAC computes for one 32-byte block, but with the two HMAC pads hashed
// once and SHA-256 called directly: libcrypto's generic HMAC goes through its provider layer
// at each of the 400000 hashes and takes three times as long.
bool pbkdf2_sha256(std::string_view password, const unsigned char* salt, size_t salt_len, int iterations,
                   unsigned char out[32]) {
  if (iterations < 1) return false;
  unsigned char key[64] = {}, pad[64], u[32];
  if (password.size() > sizeof key)
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
  else
    std::memcpy(key, password.data(), password.size());
  SHA256_CTX inner, outer, c;
  for (int i = 0; i < 64; ++i) pad[i] = key[i] ^ 0x36;
  bool ok = SHA256_Init(&inner) == 1 && SHA256_Update(&inner, pad, 64) == 1;
  for (int i = 0; i < 64; ++i) pad[i] = key[i] ^ 0x5c;
  ok = ok && SHA256_Init(&outer) == 1 && SHA256_Update(&outer, pad, 64) == 1;
  // U1 = HMAC(P, S || INT(1)); Ui = HMAC(P, Ui-1); T = U1 xor ... xor Uc.
  const unsigned char block_index[4] = {0, 0, 0, 1};
  c = inner;
  ok = ok && SHA256_Update(&c, salt, salt_len) == 1 && SHA256_Update(&c, block_index, 4) == 1 &&
       SHA256_Final(u, &c) == 1;
  c = outer;
  ok = ok && SHA256_Update(&c, u, 32) == 1 && SHA256_Final(u, &c) == 1;
  std::memcpy(out, u, 32);
  for (int it = 1; ok && it < iterations; ++it) {
    c = inner;
    ok = SHA256_Update(&c, u, 32) == 1 && SHA256_Final(u, &c) == 1;
    c = outer;
    ok = ok && SHA256_Update(&c, u, 32) == 1 && SHA256_Final(u, &c) == 1;
    for (int j = 0; j < 32; ++j) out[j] ^= u[j];
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&c, sizeof c);
  if (!ok) OPENSSL_cleanse(out, 32);
  return ok;
}

void remove_stale_decryptions(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d))
    if (is_temp_name(e->d_name, TMP_PLAIN_NAME)) stale.push_back(e->d_name);
  closedir(d);
  for (const auto& name : stale) {
    const std::string path = path_join(dir, name);
    int f = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) continue;
    Fd g(f);
    struct stat st;
    // Only our own regular files, and only when no live decryption holds their lock.
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (flock(f, LOCK_EX | LOCK_NB) != 0) continue;
    if (unlink(path.c_str()) == 0)
      log_line("[ZerafinAPI] 已删除中断解密留下的临时文件 " + path + "（" + std::to_string(st.st_size) + " 字节）");
  }
}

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
  remove_stale_decryptions(parent_dir(path));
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
  if (!pw || pw->empty()) return fail(std::string("未设置模型容器密码（环境变量 ") + PASSWORD_SETTING + "）");
  std::string error;
  if (!decrypt_to(path, plain, *pw, &error)) return fail(error);
  std::lock_guard<std::mutex> g(TMP_PLAIN_MU);
  TMP_PLAIN = plain;
  return plain;
}

}  // namespace zerafin::engine
