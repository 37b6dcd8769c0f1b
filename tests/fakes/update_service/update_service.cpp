/*
 * Runs an HTTPS file server on loopback with a fresh self-signed certificate, and provides a
 * libsodium Ed25519 signer whose key and signature texts come out base64-wrapped. The constructor
 * makes a temporary folder, writes the certificate there as ca.pem for clients to trust, binds an
 * ephemeral loopback port and starts one thread running loop. serve() and requested() share the
 * file table and path log with that thread under one mutex. The destructor wakes the thread
 * through a pipe, joins it, and then frees the sockets, the TLS context and the folder.
 */
#include "update_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sodium.h>

namespace corvale::fakes {

namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// The secret must be a full libsodium signing secret key; the result is the raw crypto_sign_BYTES
// signature.
std::string detached(std::string_view message, const std::string& secret) {
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  return sig;
}

}  // namespace

Signer::Signer() {
  // sodium_init returns 1 when already started, so several Signers can coexist; only a negative
  // result is an error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  public_.resize(crypto_sign_PUBLICKEYBYTES);
  secret_.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_.data()),
                      reinterpret_cast<unsigned char*>(secret_.data()));
  key_id_.resize(8);
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string Signer::public_key() const {
  char hex[17];
  // The key id is printed in reversed byte order, so bytes 01..08 read as 0807060504030201. Each
  // two-digit write's terminating zero is overwritten by the next write, and the last one ends the
  // string at hex[16].
  for (int i = 0; i < 8; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(key_id_[7 - i]));
  }
  std::string file = "untrusted comment: minisign public key " + std::string(hex) + "\n" +
                     b64("Ed" + key_id_ + public_) + "\n";
  return b64(file);
}

std::string Signer::sign(std::string_view data, const Options& o) const {
  std::string signed_data(data);
  // Prehashed mode signs the 64-byte BLAKE2b digest instead of the data, and the tag becomes ED
  // instead of Ed.
  if (o.prehashed) {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    signed_data = digest;
  }
  std::string sig = detached(signed_data, secret_);
  // The second signature covers the first signature plus the trusted comment, so a comment altered
  // by forge_comment no longer matches it.
  std::string global = detached(sig + o.trusted_comment, secret_);
  std::string comment = o.forge_comment ? o.trusted_comment + " (changed)" : o.trusted_comment;
  std::string file = "untrusted comment: signature from minisign secret key\n" +
                     b64((o.prehashed ? "ED" : "Ed") + o.key_id.value_or(key_id_) + sig) + "\n" +
                     "trusted comment: " + comment + "\n" + b64(global) + "\n";
  return b64(file);
}

// ---- The HTTPS server ---------------------------------------------------------------------

struct UpdateService::Impl {
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  // Writing to wake[1] makes poll in loop return and the thread exit.
  int wake[2] = {-1, -1};
  uint16_t port = 0;
  fs::path dir;
  fs::path ca;
  mutable std::mutex mutex;
  std::map<std::string, ServedFile> files;
  // Every request path in arrival order, including paths that got 404.
  std::vector<std::string> requested;
  std::thread thread;

  void make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity runs from an hour before now to a day after now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed. CA:TRUE lets ca.pem serve as a
    // trust anchor, and the IP SAN lets clients match 127.0.0.1.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    FILE* f = std::fopen(ca.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write the certificate file");
    PEM_write_X509(f, cert);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void serve_one(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[4096];
      // The loop reads until the blank line that ends the headers, or until 16384 bytes. Any
      // request body is ignored.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      std::string path;
      // The path is the text between the first two spaces: "GET /a HTTP/1.1" gives "/a".
      if (auto sp = head.find(' '); sp != std::string::npos) {
        path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
      }
      ServedFile file;
      file.status = 404;
      file.body = "not found";
      {
        std::lock_guard lock(mutex);
        requested.push_back(path);
        if (auto it = files.find(path); it != files.end()) file = it->second;
      }
      std::string reply = "HTTP/1.1 " + std::to_string(file.status) +
                          (file.status == 200 ? " OK" : " Not Found") + "\r\nConnection: close\r\n";
      // Without Content-Length the client must read until close. With send_only, the full length
      // is still announced while fewer bytes are sent.
      if (file.announce_length) reply += "Content-Length: " + std::to_string(file.body.size()) + "\r\n";
      reply += "\r\n";
      reply += file.body.substr(0, file.send_only.value_or(file.body.size()));
      for (size_t done = 0; done < reply.size();) {
        // Writes go out in chunks of at most 65536 bytes until everything is sent or a write
        // fails.
        int n = SSL_write(ssl, reply.data() + done, static_cast<int>(std::min<size_t>(reply.size() - done, 1 << 16)));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  void loop() {
    while (true) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // The wake pipe is checked first, so no further connection is served once shutdown is
      // signalled.
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        int fd = ::accept(listener, nullptr, nullptr);
        // Connections are served one at a time on this thread.
        if (fd >= 0) serve_one(fd);
      }
    }
  }
};

UpdateService::UpdateService() : impl_(std::make_unique<Impl>()) {
  auto& s = *impl_;
  char tmpl[] = "/tmp/corvale-update-service-XXXXXX";
  // mkdtemp fills in the XXXXXX of tmpl in place.
  if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  s.dir = tmpl;
  s.ca = s.dir / "ca.pem";
  s.ctx = SSL_CTX_new(TLS_server_method());
  s.make_certificate();
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 16) != 0 ||
      ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe(s.wake) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  // Binding port 0 lets the kernel choose the port, and getsockname reads it back.
  s.port = ntohs(addr.sin_port);
  // The thread holds a reference to Impl, which stays alive until the destructor has joined the
  // thread.
  s.thread = std::thread([&s] { s.loop(); });
}

UpdateService::~UpdateService() {
  auto& s = *impl_;
  char byte = 1;
  (void)!::write(s.wake[1], &byte, 1);
  s.thread.join();
  ::close(s.listener);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
  SSL_CTX_free(s.ctx);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(s.dir, ec);
}

std::string UpdateService::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}
const fs::path& UpdateService::ca_file() const { return impl_->ca; }

void UpdateService::serve(std::string path, ServedFile file) {
  std::lock_guard lock(impl_->mutex);
  impl_->files[std::move(path)] = std::move(file);
}

std::vector<std::string> UpdateService::requested() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requested;
}

}  // namespace corvale::fakes
