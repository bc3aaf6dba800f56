// Helpers of the engine tests: environment guards, fake probe tools and PE images.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/log.h"
#include "support/support.h"

namespace zerafin::enginetest {

// The log lines captured since the last call; capture goes on.
inline std::string take_log() {
  std::string s = zerafin::log_capture_take();
  zerafin::log_capture_start();
  return s;
}

using zerafin::testing::EnvGuard;

// The names in a directory (without "." and ".."), sorted.
inline std::vector<std::string> dir_entries(const std::string& d) {
  std::vector<std::string> out;
  if (DIR* dp = opendir(d.c_str())) {
    while (auto* e = readdir(dp))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(dp);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// How often needle occurs in text, without overlaps.
inline size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Writes an executable shell script.
inline bool write_script(const std::string& path, const std::string& body) {
  return zerafin::testing::write_all(path, "#!/bin/sh\n" + body, 0755);
}

// A fake nvidia-smi: each query prints the text given for it (nullopt: exit 9 with no
// output); every call appends its arguments to `log`.
struct SmiAnswers {
  std::optional<std::string> table = "| NVIDIA-SMI 551.86   Driver Version: 551.86   CUDA Version: 12.4 |\n";
  std::optional<std::string> driver = "551.86\n";
  std::optional<std::string> name = "NVIDIA GeForce RTX 3060\n";
  std::optional<std::string> name_mem = "NVIDIA GeForce RTX 3060, 12288 MiB\n";
  std::optional<std::string> mem = "12288 MiB\n";
  std::optional<std::string> cap = "8.6\n";
};

inline std::string smi_script(const SmiAnswers& a, const std::string& log) {
  auto arm = [](const std::string& args, const std::optional<std::string>& out) {
    std::string s = "  \"" + args + "\")\n";
    if (out)
      s += "    printf '%s' '" + *out + "'; exit 0;;\n";
    else
      s += "    exit 9;;\n";
    return s;
  };
  std::string s = "echo \"$*\" >> '" + log + "'\ncase \"$*\" in\n";
  s += arm("", a.table);
  s += arm("--query-gpu=driver_version --format=csv,noheader", a.driver);
  s += arm("--query-gpu=name --format=csv,noheader", a.name);
  s += arm("--query-gpu=name,memory.total --format=csv,noheader", a.name_mem);
  s += arm("--query-gpu=memory.total --format=csv,noheader", a.mem);
  s += arm("--query-gpu=compute_cap --format=csv,noheader", a.cap);
  s += "esac\nexit 3\n";
  return s;
}

// Builds a PE image in memory: one section holding the export directory, the name
// pointer table and the names.
struct PeSpec {
  bool plus = true;                // PE32+ or PE32
  std::vector<std::string> names;  // export names in table order
  bool terminate_last = true;      // false: the last name has no zero byte (file ends)
  uint32_t number_of_names = 0;    // 0: names.size()
  bool export_outside_sections = false;
};

inline void put16(std::string& b, size_t off, uint32_t v) {
  if (b.size() < off + 2) b.resize(off + 2, '\0');
  b[off] = char(v & 0xff);
  b[off + 1] = char((v >> 8) & 0xff);
}
inline void put32(std::string& b, size_t off, uint32_t v) {
  put16(b, off, v & 0xffff);
  put16(b, off + 2, v >> 16);
}

inline std::string build_pe(const PeSpec& s) {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  const uint32_t pe = 0x80;
  put32(b, 60, pe);
  std::memcpy(&b[pe], "PE\0\0", 4);
  put16(b, pe + 4, s.plus ? 0x8664 : 0x14c);
  put16(b, pe + 6, 1);  // NumberOfSections
  const uint32_t opt = pe + 24;
  put16(b, pe + 20, s.plus ? 240 : 224);  // SizeOfOptionalHeader
  put16(b, opt, s.plus ? 0x20B : 0x10B);
  const uint32_t va = 0x2000, raw = 0x400;
  put32(b, opt + (s.plus ? 112 : 96), s.export_outside_sections ? 0x90000 : va);
  const uint32_t sec = opt + (s.plus ? 240 : 224);
  std::memcpy(&b[sec], ".edata\0\0", 8);
  // Export directory (40 bytes), then the name pointers, then the names.
  std::string data(40, '\0');
  uint32_t n = s.number_of_names ? s.number_of_names : uint32_t(s.names.size());
  put32(data, 24, n);
  put32(data, 32, va + 40);
  size_t names_at = 40 + 4 * s.names.size();
  data.resize(names_at, '\0');
  std::string strings;
  for (size_t i = 0; i < s.names.size(); ++i) {
    put32(data, 40 + 4 * i, uint32_t(va + names_at + strings.size()));
    strings += s.names[i];
    if (i + 1 < s.names.size() || s.terminate_last) strings += '\0';
  }
  data += strings;
  put32(b, sec + 8, uint32_t(data.size()));   // VirtualSize
  put32(b, sec + 12, va);                     // VirtualAddress
  put32(b, sec + 16, uint32_t(data.size()));  // SizeOfRawData
  put32(b, sec + 20, raw);                    // PointerToRawData
  b.resize(raw, '\0');
  b += data;
  return b;
}

// "ZRFN", one free byte, salt, nonce, AES-256-GCM ciphertext and tag.
inline std::string make_container(const std::string& plain, const std::string& password) {
  unsigned char salt[16], nonce[12], key[32], tag[16];
  RAND_bytes(salt, sizeof salt);
  RAND_bytes(nonce, sizeof nonce);
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, 16, 200000, EVP_sha256(), 32, key);
  std::string out = "ZRFN";
  out += '\x01';
  out.append(reinterpret_cast<char*>(salt), 16);
  out.append(reinterpret_cast<char*>(nonce), 12);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
  size_t at = out.size();
  out.resize(at + plain.size() + 16);
  int len = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[at]), &len,
                    reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
  int fin = 0;
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[at + len]), &fin);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(ctx);
  std::memcpy(&out[at + plain.size()], tag, 16);
  return out;
}

// Writes a container of `size` bytes of GGUF-looking plain text straight to a file, chunk by
// chunk, so that a large one costs no memory.
inline bool write_container_file(const std::string& path, size_t size, const std::string& password) {
  unsigned char salt[16], nonce[12], key[32], tag[16];
  RAND_bytes(salt, sizeof salt);
  RAND_bytes(nonce, sizeof nonce);
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, 16, 200000, EVP_sha256(), 32, key);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string head = "ZRFN";
  head += '\x01';
  head.append(reinterpret_cast<char*>(salt), 16);
  head.append(reinterpret_cast<char*>(nonce), 12);
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
  const size_t chunk = 1 << 20;
  std::vector<unsigned char> in(chunk), out(chunk + 16);
  RAND_bytes(in.data(), int(chunk));
  std::memcpy(in.data(), "GGUF", 4);
  for (size_t done = 0; ok && done < size; done += chunk) {
    size_t n = std::min(chunk, size - done);
    int len = 0;
    ok = EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(n)) == 1 &&
         std::fwrite(out.data(), 1, size_t(len), f) == size_t(len);
    in[5] = static_cast<unsigned char>(in[5] + 1);
  }
  int len = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1 && std::fwrite(tag, 1, 16, f) == 16;
  EVP_CIPHER_CTX_free(ctx);
  return std::fclose(f) == 0 && ok;
}

}  // namespace zerafin::enginetest
