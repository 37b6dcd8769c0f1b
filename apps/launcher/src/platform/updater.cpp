/*
 * Finds a newer release on an HTTPS update service, then downloads, verifies and installs it over
 * the running program. check fetches a JSON release description and compares its semantic version
 * with the running one. download_and_install repeats those checks, fetches the package with
 * progress events and verifies its Ed25519 signatures against the configured key. It then renames
 * a temporary file over the program. Every fetch is size-capped, follows no redirects and accepts
 * only status 200.
 */
#include "platform/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <sodium.h>

#include "dayz-core/support/json.hpp"

namespace corvale::updater {

namespace fs = std::filesystem;
namespace json = zora_veve::json;
using zora_veve::fail;

namespace {

// ---- Versions ---------------------------------------------------------------------------

std::optional<uint64_t> number(std::string_view s) {
  // Decimal only, with no leading zero except "0" itself. "0" and "12" parse; "012", "" and "1a"
  // do not. from_chars also rejects values above 2^64−1.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits on '.'. Each identifier must be non-empty and made of ASCII letters, digits and '-'. With
// numeric_no_leading_zero, an all-digit "01" fails while "0a1" and "0" pass. "rc..1" fails on its
// empty middle identifier.
bool identifiers_valid(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alnum && c != '-') return false;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_no_leading_zero && digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// ---- Text helpers -------------------------------------------------------------------------

std::optional<std::vector<unsigned char>> base64(std::string_view text, size_t max) {
  // The buffer holds the decoded size plus slack; 8 characters decode to 6 bytes in a buffer of 9.
  // Decoding fails unless the whole text is consumed and at most max bytes come out.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || len > max) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits at '\n' and drops one trailing '\r' per line. "a\r\nb\n" gives {"a","b"}, with no empty
// last line, while "a\n\nb" keeps its empty middle line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool starts_with_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string head(url.substr(0, 8));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "https://";
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // expanded again.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
  }
}

// ---- HTTPS fetch ----------------------------------------------------------------------------

struct Fetch {
  CURL* easy = nullptr;
  std::string body;
  // Largest body accepted. on_data refuses any chunk that would exceed it.
  size_t cap = 0;
  bool over_cap = false;
  bool bad_status = false;
  bool announced = false;
  // The announced Content-Length, if any. fetch compares it with the final body size.
  std::optional<uint64_t> length;
  const Events* events = nullptr;

  // Runs its work once per fetch, on the first chunk or at the end of a successful transfer.
  void announce() {
    if (announced) return;
    announced = true;
    curl_off_t cl = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0) {
      length = static_cast<uint64_t>(cl);
    }
    if (events && events->started) events->started(length);
  }
};

// curl's write callback. Each chunk needs status 200 before anything is stored, so an error page
// is never kept as the body. Then comes the cap check. Returning CURL_WRITEFUNC_ERROR aborts the
// transfer, and the flags tell fetch the reason.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* f = static_cast<Fetch*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(f->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    f->bad_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  f->announce();
  if (f->body.size() + n > f->cap) {
    f->over_cap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  f->body.append(data, n);
  // progress receives this chunk's size, not a running total.
  if (f->events && f->events->progress) f->events->progress(n);
  return n;
}

// curl_global_init runs once per process, on whichever thread fetches first.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// GETs an https address with peer and host verified, the configured timeout and a byte cap. Errors
// name `what`.
Result<std::string> fetch(const Config& c, const std::string& url, size_t cap,
                          const Events* events, std::string_view what) {
  if (!starts_with_https(url)) {
    return fail(Error("the " + std::string(what) + " address must use https"));
  }
  init_curl();
  Fetch f;
  f.easy = curl_easy_init();
  if (!f.easy) return fail(Error("could not start a download"));
  f.cap = cap;
  f.events = events;
  CURL* e = f.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are not followed, so a 3xx answer ends as a status error.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!c.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, c.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, c.timeout_ms);
  // curl also gets the cap, so a declared length above it fails early with
  // CURLE_FILESIZE_EXCEEDED.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Corvale updater");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &f);
  CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  std::string subject = "the " + std::string(what);
  // The order of these checks picks the message: size, then HTTP status, then a short transfer,
  // then any other curl failure.
  if (f.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(Error(subject + " is larger than the limit of " + std::to_string(cap) + " bytes"));
  }
  if (f.bad_status || (code == CURLE_OK && status != 200)) {
    return fail(Error("the update service answered " + subject + " with status " +
                      std::to_string(status)));
  }
  if (code == CURLE_PARTIAL_FILE) return fail(Error(subject + " was cut short"));
  if (code != CURLE_OK) {
    return fail(Error("could not download " + subject + ": " + curl_easy_strerror(code)));
  }
  // A body whose size differs from the announced Content-Length counts as cut short.
  if (f.length && *f.length != f.body.size()) return fail(Error(subject + " was cut short"));
  // Still reports started when no chunk arrived, as for an empty 200 reply.
  f.announce();
  return std::move(f.body);
}

// Whether the process may write into dir, which the temporary file and the rename need.
bool default_writable(const fs::path& dir) { return ::access(dir.c_str(), W_OK) == 0; }

}  // namespace

// ---- Versions -------------------------------------------------------------------------------

std::optional<Version> parse_version(std::string_view text) {
  // Parses MAJOR.MINOR.PATCH[-pre][+build]. '+' is cut first, so a '-' inside build metadata is
  // not a pre-release. Build metadata is validated and dropped. "1.2.3-rc.1+b5" gives 1, 2, 3 with
  // pre "rc.1".
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers_valid(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!identifiers_valid(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::array<uint64_t*, 3> parts{&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

// Semantic-version precedence, returning −1, 0 or 1. The numbers decide first. Then a version
// without a pre-release ranks above one with it, so 1.0.0 > 1.0.0-rc.1.
int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  std::string_view pa = a.pre, pb = b.pre;
  while (true) {
    // When one identifier list runs out first, it ranks lower, so rc.1 < rc.1.0.
    if (pa.empty() || pb.empty()) return pa.empty() == pb.empty() ? 0 : (pa.empty() ? -1 : 1);
    std::string_view ia = pa.substr(0, pa.find('.')), ib = pb.substr(0, pb.find('.'));
    pa.remove_prefix(std::min(pa.size(), ia.size() + 1));
    pb.remove_prefix(std::min(pb.size(), ib.size() + 1));
    bool na = std::all_of(ia.begin(), ia.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool nb = std::all_of(ib.begin(), ib.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Numeric identifiers compare by length, then text, which is numeric order since leading zeros
    // were refused: 9 < 10. A numeric identifier ranks below an alphanumeric one.
    if (na && nb) {
      if (ia.size() != ib.size()) return ia.size() < ib.size() ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    }
    if (int r = ia.compare(ib); r != 0) return r < 0 ? -1 : 1;
  }
}

// ---- Release description --------------------------------------------------------------------

namespace {

// Scans every member, so a duplicated key is an error rather than one copy winning. For an
// optional field, null counts as absent. A value must be a string of at most max bytes.
Result<std::optional<std::string>> text_field(json::Value obj, std::string_view key,
                                              bool required, size_t max) {
  std::optional<std::string> out;
  size_t seen = 0;
  bool bad = false;
  obj.for_each_member([&](std::string_view k, json::Value v) {
    if (k != key) return true;
    ++seen;
    if (v.is_null() && !required) return true;
    auto s = v.as_string();
    if (!s || s->size() > max) {
      bad = true;
      return false;
    }
    out = std::string(*s);
    return true;
  });
  std::string name(key);
  if (seen > 1) return fail(Error("the release description gives `" + name + "` twice"));
  if (bad) return fail(Error("the release description's `" + name + "` is not a text of at most " +
                             std::to_string(max) + " bytes"));
  if (required && !out) return fail(Error("the release description has no `" + name + "`"));
  return out;
}

}  // namespace

Result<Release> read_release(std::string_view text, std::string_view platform) {
  // The description is limited to 1 MiB and depth 8 and must be an object.
  auto doc = json::Document::parse(text, json::Limits{.max_bytes = 1u << 20, .max_depth = 8});
  if (!doc) return fail(Error("the release description is not valid JSON: " + doc.error().message));
  json::Value root = doc->root();
  if (root.kind() != json::Kind::object) {
    return fail(Error("the release description is not a JSON object"));
  }
  Release r;
  ZV_TRY(version, text_field(root, "version", true, 64));
  if (!parse_version(*version)) {
    return fail(Error("the release version \"" + *version + "\" is not a semantic version"));
  }
  r.version = *version;
  ZV_TRY(notes, text_field(root, "notes", false, 64u << 10));
  r.notes = std::move(notes);
  ZV_TRY(date, text_field(root, "pub_date", false, 64));
  r.pub_date = std::move(date);

  json::Value where = root;
  // With a non-null platforms object, url and signature come from this platform's entry. Otherwise
  // they come from the top level.
  if (auto platforms = root.find("platforms"); platforms && !platforms->is_null()) {
    if (platforms->kind() != json::Kind::object) {
      return fail(Error("the release description's `platforms` is not an object"));
    }
    auto entry = platforms->find(platform);
    if (!entry || entry->kind() != json::Kind::object) {
      return fail(Error("the release has no package for " + std::string(platform)));
    }
    where = *entry;
  }
  ZV_TRY(url, text_field(where, "url", true, 4096));
  ZV_TRY(signature, text_field(where, "signature", true, 4096));
  if (!starts_with_https(*url)) return fail(Error("the package address must use https"));
  r.url = *url;
  r.signature = *signature;
  return r;
}

// ---- Signatures -----------------------------------------------------------------------------

Result<std::string> verify(std::string_view data, std::string_view signature_b64,
                           std::string_view public_key_b64) {
  // Returns the trusted comment once both the package signature and the global signature over it
  // check out.
  if (sodium_init() < 0) return fail(Error("the signature library could not start"));
  // The public key: a comment line, then base64 of "Ed", the key id and the key.
  auto key_file = base64(public_key_b64, 1024);
  if (!key_file) return fail(Error("the updater's public key is not valid base64"));
  std::string key_text(key_file->begin(), key_file->end());
  auto key_lines = lines(key_text);
  if (key_lines.size() < 2) return fail(Error("the updater's public key is malformed"));
  auto key = base64(key_lines[1], 64);
  // The decoded key must be exactly 2 + 8 + 32 = 42 bytes and start with "Ed".
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' ||
      (*key)[1] != 'd') {
    return fail(Error("the updater's public key is malformed"));
  }
  const unsigned char* key_id = key->data() + 2;
  const unsigned char* pk = key->data() + 10;

  auto sig_file = base64(signature_b64, 8192);
  if (!sig_file) return fail(Error("the package signature is not valid base64"));
  std::string sig_text(sig_file->begin(), sig_file->end());
  auto sig_lines = lines(sig_text);
  constexpr std::string_view untrusted = "untrusted comment: ", trusted = "trusted comment: ";
  // Four lines: an untrusted comment, the signature (algorithm, key id, 64 bytes), the trusted
  // comment, and a global signature.
  if (sig_lines.size() < 4 || !sig_lines[0].starts_with(untrusted) ||
      !sig_lines[2].starts_with(trusted)) {
    return fail(Error("the package signature is malformed"));
  }
  auto sig = base64(sig_lines[1], 128);
  auto global = base64(sig_lines[3], 128);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return fail(Error("the package signature is malformed"));
  }
  bool prehashed;
  // "Ed" signs the package bytes themselves. "ED" signs their 64-byte crypto_generichash digest.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return fail(Error("the package signature uses an unknown algorithm"));
  }
  // The key ids must match before any cryptographic check.
  if (std::memcmp(sig->data() + 2, key_id, 8) != 0) {
    return fail(Error("the package is signed with another key than the updater's"));
  }
  const unsigned char* s = sig->data() + 10;
  int ok;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(s, digest.data(), digest.size(), pk);
  } else {
    ok = crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), pk);
  }
  if (ok != 0) return fail(Error("the package's signature does not match"));
  // The global signature covers the 64 signature bytes followed by the trusted comment. Changing
  // either fails this check.
  std::string_view comment = sig_lines[2].substr(trusted.size());
  std::string signed_text(reinterpret_cast<const char*>(s), crypto_sign_BYTES);
  signed_text += comment;
  if (crypto_sign_verify_detached(global->data(),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), pk) != 0) {
    return fail(Error("the signature's trusted comment does not match"));
  }
  return std::string(comment);
}

// ---- Installing -----------------------------------------------------------------------------

Result<void> replace_program(const fs::path& program, std::string_view bytes) {
  fs::path dir = program.parent_path();
  // The temporary file sits in the program's own folder, named like ".prog.update-XXXXXX". The
  // rename therefore stays on one file system and replaces the program in one step.
  std::string tmpl = (dir / ("." + program.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    return fail(Error("could not write into the program's folder: " +
                      std::string(std::strerror(errno))));
  }
  fs::path tmp(name.data());
  // Closes and removes the temporary file; only for use while fd is open.
  auto give_up = [&](std::string why) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(Error(std::move(why)));
  };
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted writes are retried and short writes continue where they stopped. A zero-byte
    // write counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up("could not write the new program: " + std::string(std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
  // The file is made executable and flushed before the rename, so it is complete when it appears
  // under the program's name.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    return give_up("could not finish the new program: " + std::string(std::strerror(errno)));
  }
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(Error("could not finish the new program: " + std::string(std::strerror(errno))));
  }
  if (::rename(tmp.c_str(), program.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(Error("could not put the new program in place: " + std::string(std::strerror(err))));
  }
  // Syncing the folder makes the rename durable. A failure here is ignored, since the program is
  // already replaced.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Gives the reason an install cannot proceed, or none. Config::folder_writable can replace the
// default access check.
std::optional<std::string> install_blocked(const Config& c) {
  if (c.program.empty()) return "the program's own file could not be found";
  fs::path dir = c.program.parent_path();
  bool writable = c.folder_writable ? c.folder_writable(dir) : default_writable(dir);
  if (!writable) {
    return "Corvale is installed in " + dir.string() +
           ", which you cannot change; install the new version from the download page";
  }
  return std::nullopt;
}

// Gives none when the release is not newer. Otherwise it gives an offer, even when install_blocked
// gives a reason, which the offer carries.
Result<std::optional<Offer>> check(const Config& c) {
  std::string url = c.endpoint;
  if (url.empty()) return fail(Error("no update service is configured"));
  if (!starts_with_https(url)) return fail(Error("the update service address must use https"));
  auto running = parse_version(c.current_version);
  if (!running) return fail(Error("the running version is not a semantic version"));
  // Placeholders are filled after the https check, with the values inserted as they are. For
  // example "…/{{target}}/{{current_version}}" becomes "…/linux/1.4.0".
  replace_all(url, "{{target}}", c.target);
  replace_all(url, "{{current_version}}", c.current_version);
  ZV_TRY(text, fetch(c, url, c.max_description_bytes, nullptr, "release description"));
  ZV_TRY(release, read_release(text, c.platform));
  // read_release already accepted this version, so the parse succeeds here. An equal or older
  // version gives no offer.
  if (compare(*parse_version(release.version), *running) <= 0) return std::optional<Offer>();
  Offer offer{std::move(release), install_blocked(c)};
  return std::optional<Offer>(std::move(offer));
}

Result<void> download_and_install(const Config& c, const Release& release, const Events& events) {
  // This runs apart from check, on whatever release it is handed, so the endpoint, versions and
  // folder are checked again.
  if (!starts_with_https(c.endpoint)) {
    return fail(Error("the update service address must use https"));
  }
  auto running = parse_version(c.current_version);
  auto offered = parse_version(release.version);
  if (!running || !offered || compare(*offered, *running) <= 0) {
    return fail(Error("this release is not newer than the running program"));
  }
  if (auto blocked = install_blocked(c)) return fail(Error(*blocked));
  // The package is verified in memory before anything is written. finished fires only after the
  // signature passes.
  ZV_TRY(package, fetch(c, release.url, c.max_package_bytes, &events, "package"));
  ZV_TRY(comment, verify(package, release.signature, c.public_key));
  (void)comment;
  if (events.finished) events.finished();
  return replace_program(c.program, package);
}

}  // namespace corvale::updater
