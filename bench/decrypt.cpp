// Decryption of the encrypted model container: throughput against a plain copy of the same
// file, and peak resident memory.
//
// For each size, a child process builds a container in /tmp (encrypted as a stream, so the
// building itself stays small), then copies it and decrypts it through the engine client in
// alternating rounds, and reports both speeds in MB/s of container, their ratio, and its
// peak resident set (getrusage). The peak must not grow with the container's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/internal.h"

namespace {

const char* const PASSWORD = "bench-container-password-28c";

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Writes a container of a GGUF-looking plain text of `size` bytes, chunk by chunk.
bool build_container(const std::string& path, size_t size) {
  unsigned char salt[16], nonce[12], key[32], tag[16];
  RAND_bytes(salt, 16);
  RAND_bytes(nonce, 12);
  PKCS5_PBKDF2_HMAC(PASSWORD, int(std::strlen(PASSWORD)), salt, 16, 200000, EVP_sha256(), 32, key);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  unsigned char head[33] = {'Z', 'R', 'F', 'N', 1};
  std::memcpy(head + 5, salt, 16);
  std::memcpy(head + 21, nonce, 12);
  bool ok = write_all(fd, head, 33);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
  const size_t chunk = 4 << 20;
  std::vector<unsigned char> in(chunk), out(chunk + 32);
  RAND_bytes(in.data(), int(chunk));
  std::memcpy(in.data(), "GGUF", 4);
  for (size_t done = 0; ok && done < size; done += chunk) {
    size_t n = std::min(chunk, size - done);
    int len = 0;
    ok = EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(n)) == 1 && write_all(fd, out.data(), size_t(len));
    in[4] ^= 1;  // vary the text a little from chunk to chunk
  }
  int len = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1 && write_all(fd, tag, 16);
  EVP_CIPHER_CTX_free(ctx);
  return close(fd) == 0 && ok;
}

long peak_rss_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A plain copy of the file as cp does it without kernel help: read and write through one
// 1 MiB buffer, into a new file in the same directory. Seconds, or a negative number.
double plain_copy(const std::string& from, const std::string& to) {
  auto t0 = std::chrono::steady_clock::now();
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<unsigned char> buf(1 << 20);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t r; ok && (r = read(in, buf.data(), buf.size())) != 0;)
    ok = r > 0 && write_all(out, buf.data(), size_t(r));
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  double secs = seconds_since(t0);
  unlink(to.c_str());
  return ok ? secs : -1;
}

// One decryption through the engine client, the plain file removed afterwards. Seconds, or
// a negative number.
double decrypt_once(const std::string& dir, const std::string& enc, size_t bytes) {
  zerafin::engine::reset_for_tests(dir);
  auto t0 = std::chrono::steady_clock::now();
  auto plain = zerafin::engine::_decrypt_model(enc);
  double secs = seconds_since(t0);
  struct stat st {};
  bool ok = plain && stat(plain->c_str(), &st) == 0 && size_t(st.st_size) == bytes;
  if (plain) unlink(plain->c_str());
  return ok ? secs : -1;
}

constexpr int ROUNDS = 3;

int run_one(size_t mib) {
  char tmpl[] = "/tmp/zerafin-bench-decrypt-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string enc = dir + "/Zerafin.enc";
  const size_t bytes = mib << 20;
  if (!build_container(enc, bytes)) {
    std::fprintf(stderr, "cannot build the container\n");
    return 1;
  }
  struct stat cst {};
  stat(enc.c_str(), &cst);
  const double container_mb = double(cst.st_size) / 1e6;
  setenv("ZERAFIN_MODEL_PASSWORD", PASSWORD, 1);
  setenv("SystemRoot", (dir + "/nosys").c_str(), 1);
  long rss_before = peak_rss_kib();
  // Alternating rounds, the best of each kept: the machine is shared and its page cache
  // makes single runs noisy.
  double best_copy = 1e9, best_decrypt = 1e9;
  bool ok = true;
  for (int round = 0; round < ROUNDS && ok; ++round) {
    double c = plain_copy(enc, dir + "/copy.bin");
    double d = decrypt_once(dir, enc, bytes);
    ok = c > 0 && d > 0;
    if (c > 0 && c < best_copy) best_copy = c;
    if (d > 0 && d < best_decrypt) best_decrypt = d;
  }
  long rss = peak_rss_kib();
  if (!ok) {
    std::printf("container %4zu MiB: FAILED\n", mib);
  } else {
    double dec = container_mb / best_decrypt, copy = container_mb / best_copy;
    std::printf(
        "container %4zu MiB: decrypt %6.0f MB/s (%.2f s, key derivation included), plain copy %6.0f MB/s "
        "(%.2f s), ratio %.2f, peak RSS %ld KiB (%ld KiB before; best of %d rounds)\n",
        mib, dec, best_decrypt, copy, best_copy, dec / copy, rss, rss_before, ROUNDS);
  }
  std::fflush(stdout);
  unlink(enc.c_str());
  rmdir(dir.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {64, 512};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::atol(argv[i])));
  }
  int rc = 0;
  for (size_t mib : sizes) {
    pid_t pid = fork();
    if (pid == 0) _exit(run_one(mib));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
  }
  return rc;
}
