// Test doubles of the update service: a minisign signer with keys made at construction, and a
// loopback HTTPS server whose certificate is made at construction and is trusted only by the
// tests that are given its file (ca_file()).
//
//   fakes::Signer signer;
//   fakes::UpdateService service;
//   service.serve("/pkg", {.body = bytes});
//   config.ca_file = service.ca_file();
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::fakes {

class Signer {
 public:
  Signer();
  // Base64 of the public-key file (a comment line and the base64 key line).
  std::string public_key() const;

  struct Options {
    bool prehashed = false;                  // algorithm "ED": the data's BLAKE2b-512 is signed
    std::optional<std::string> key_id{};     // 8 bytes given in the signature instead of ours
    std::string trusted_comment{"timestamp:0\tfile:corvale"};
    bool forge_comment = false;              // the comment changed after the global signature
  };
  // Base64 of a signature file for `data`.
  std::string sign(std::string_view data, const Options& options) const;
  std::string sign(std::string_view data) const { return sign(data, Options{}); }

 private:
  std::string key_id_;
  std::string public_;
  std::string secret_;
};

struct ServedFile {
  int status = 200;
  std::string body{};
  bool announce_length = true;           // send Content-Length (else the body ends at close)
  std::optional<std::size_t> send_only{};  // stop after this many body bytes (a cut download)
};

class UpdateService {
 public:
  UpdateService();
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  std::string base_url() const;  // "https://127.0.0.1:PORT"
  const std::filesystem::path& ca_file() const;
  void serve(std::string path, ServedFile file);
  // Paths requested so far, in order.
  std::vector<std::string> requested() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvale::fakes
