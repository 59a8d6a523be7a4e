/*
 * Builds the address of an update request and turns the feed's JSON answer into an offer, or into
 * nothing when the offered version is not newer. request_url fills in the endpoint; read_release
 * then parses the answer, compares versions through parse_semver and compare_semver, and picks the
 * package entry for this system and processor. A description that cannot be used ends in a
 * FeedError. The functions share no state and do no network traffic of their own.
 */
#include "framework/plugins/update_feed.hpp"

#include <charconv>
#include <vector>

#include "framework/json.hpp"
#include "framework/plugins/https_client.hpp"

namespace ostrel::fw::update {

namespace {

// The position moves past the inserted text, so a placeholder inside a value is not expanded again
// by the same call. `from` must not be empty: it would match at each position and the loop would
// not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// "0" and "10" pass; "", "01", "-1" and "1x" do not. from_chars also reports a number too large
// for 64 bits, so nothing wraps.
bool parse_number(std::string_view part, std::uint64_t& out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  return ec == std::errc() && end == part.data() + part.size();
}

// Checks a dot-separated list in which each identifier needs at least one letter, digit or hyphen.
// With the flag set, as for pre-releases, "01" is refused but "0" and "0a" pass; build metadata
// may hold "01".
bool valid_identifiers(std::string_view list, bool numeric_no_leading_zero) {
  if (list.empty()) return false;
  for (std::size_t start = 0;;) {
    std::size_t dot = list.find('.', start);
    std::string_view id = list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      const bool digit = c >= '0' && c <= '9';
      if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
      numeric = numeric && digit;
    }
    if (numeric_no_leading_zero && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Keeps empty parts, so "1..2" gives three and an empty text gives one. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// A null value counts as missing. The pointer leads into obj and is valid only while obj is
// unchanged.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> optional_text(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw FeedError(std::string("the update feed's \"") + key + "\" is not a text");
  return v->get<std::string>();
}

}  // namespace

std::string_view target_name() { return "linux"; }

std::string_view arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "unknown processor architecture for the update feed"
#endif
}

std::string request_url(std::string endpoint, std::string_view current_version) {
  replace_all(endpoint, "{{target}}", target_name());
  replace_all(endpoint, "{{arch}}", arch_name());
  replace_all(endpoint, "{{current_version}}", current_version);
  return endpoint;
}

// Build metadata is cut off first because it may itself contain a hyphen: "1.2.3+a-b" has no
// pre-release. The first hyphen left then starts the pre-release, so "1.0.0-rc-1" gives "rc-1".
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(text.substr(dash + 1), true)) return std::nullopt;
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split_dots(text);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return std::nullopt;
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release sorts before its release.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  std::vector<std::string_view> pa = split_dots(a.pre), pb = split_dots(b.pre);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const bool na = all_digits(pa[i]), nb = all_digits(pb[i]);
    if (na && nb) {
      // Without leading zeros, which parse_semver refuses, the longer number is the larger: "10"
      // beats "9". Equal lengths compare as text, so numbers of any size work without conversion.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      if (int c = pa[i].compare(pb[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = pa[i].compare(pb[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // When the shared identifiers are equal, the longer list is newer: "alpha" sorts before
  // "alpha.1".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

std::optional<UpdateOffer> read_release(std::string_view json_text, const std::string& current_version) {
  Json doc;
  try {
    doc = parse_json(json_text);
  } catch (const std::exception&) {
    throw FeedError("the update feed did not answer valid JSON");
  }
  if (!doc.is_object()) throw FeedError("the update feed's answer is not a JSON object");

  const std::optional<std::string> version_text = optional_text(doc, "version");
  if (!version_text) throw FeedError("the update feed's answer names no \"version\"");
  const std::optional<SemVer> offered = parse_semver(*version_text);
  if (!offered) throw FeedError("the update feed offers \"" + *version_text + "\", which is not a semantic version");
  const std::optional<SemVer> running = parse_semver(current_version);
  if (!running) throw FeedError("the running version \"" + current_version + "\" is not a semantic version");
  // Decided before the platforms are looked at, so a feed that offers nothing newer may lack a
  // package for this machine without an error. Build metadata does not count: "1.2.0+5" is no
  // update for "1.2.0".
  if (compare_semver(*offered, *running) <= 0) return std::nullopt;

  // The key joins both names, for example "linux-x86_64".
  const std::string platform = std::string(target_name()) + "-" + std::string(arch_name());
  const Json* platforms = member(doc, "platforms");
  if (!platforms || !platforms->is_object()) throw FeedError("the update feed's answer has no \"platforms\" object");
  const Json* entry = member(*platforms, platform.c_str());
  if (!entry) throw FeedError("the update feed offers " + *version_text + " but no package for " + platform);
  if (!entry->is_object()) throw FeedError("the update feed's entry for " + platform + " is not an object");

  UpdateOffer offer;
  offer.version = *version_text;
  offer.current_version = current_version;
  offer.date = optional_text(doc, "pub_date");
  offer.body = optional_text(doc, "notes");
  const std::optional<std::string> url = optional_text(*entry, "url");
  const std::optional<std::string> signature = optional_text(*entry, "signature");
  if (!url || url->empty()) throw FeedError("the update feed's entry for " + platform + " has no \"url\"");
  if (!signature || signature->empty()) throw FeedError("the update feed's entry for " + platform + " has no \"signature\"");
  try {
    // The address is checked while the answer is read, so an offer is not returned with a refused
    // one; the HttpsError is turned into the FeedError that callers expect.
    require_https(*url);
  } catch (const HttpsError& e) {
    throw FeedError(std::string("the update feed's package address is refused: ") + e.what());
  }
  offer.url = *url;
  offer.signature = *signature;
  return offer;
}

}  // namespace ostrel::fw::update
