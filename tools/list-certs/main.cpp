// ostrel-list-certs: prints the certificates of the user's NSS database that have a private key, as the
// compact JSON that Ostrel's `list_system_certificates` reads: nothing for none (also when the user has no
// database yet), one object for one, an array for more. Each object holds subject, issuer, thumbprint,
// not_after, not_before, friendly_name and has_private_key, in that order. A database locked with a password
// is listed without it, never unlocked. Failures go to standard error with exit code 1.
#include <cert.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string nss_error() {
  PRErrorCode code = PR_GetError();
  const char* name = PR_ErrorToName(code);
  const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  std::string out = text && *text ? text : "unknown NSS error";
  if (name) out += std::string(" (") + name + ")";
  return out;
}

// Never unlocks the database: the listing needs no password, and there is no one to ask.
char* no_password(PK11SlotInfo*, PRBool, void*) { return nullptr; }

struct CertListFree {
  void operator()(CERTCertList* l) const { CERT_DestroyCertList(l); }
};
struct PortFree {
  void operator()(char* p) const { PORT_Free(p); }
};

// "TYPE=value" pieces, most specific first, joined by ", ": the form the wizard's common-name reading expects.
// The values of a multi-valued piece stay in the certificate's order, joined by "+".
std::string name_text(const CERTName& name) {
  if (!name.rdns) return {};
  int count = 0;
  while (name.rdns[count]) ++count;
  std::string out;
  for (int i = count - 1; i >= 0; --i) {
    CERTRDN* one[2] = {name.rdns[i], nullptr};
    CERTName single{};
    single.rdns = one;
    std::unique_ptr<char, PortFree> text(CERT_NameToAscii(&single));
    if (!text) continue;
    if (!out.empty()) out += ", ";
    out += text.get();
  }
  return out;
}

std::string local_time_text(PRTime t) {
  // PRTime counts microseconds; round towards the earlier second for dates before 1970 as well.
  long long seconds = t / 1000000;
  if (t % 1000000 < 0) --seconds;
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&tt, &local)) return {};
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(buffer, n);
}

std::string sha1_hex(const SECItem& der) {
  unsigned char digest[20];
  if (PK11_HashBuf(SEC_OID_SHA1, digest, der.data, static_cast<PRInt32>(der.len)) != SECSuccess) return {};
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Json record_of(CERTCertificate* cert) {
  PRTime not_before = 0, not_after = 0;
  bool has_times = CERT_GetCertTimes(cert, &not_before, &not_after) == SECSuccess;
  Json j;
  j["subject"] = name_text(cert->subject);
  j["issuer"] = name_text(cert->issuer);
  j["thumbprint"] = sha1_hex(cert->derCert);
  j["not_after"] = has_times ? local_time_text(not_after) : "";
  j["not_before"] = has_times ? local_time_text(not_before) : "";
  j["friendly_name"] = cert->nickname ? cert->nickname : "";
  j["has_private_key"] = true;
  return j;
}

int fail(const std::string& text) {
  std::cerr << "ostrel-list-certs: " << text << std::endl;
  return 1;
}

}  // namespace

int main() {
  const std::string home = home_folder();
  if (home.empty()) return fail("cannot tell the user's home folder (HOME is not set)");
  const std::string folder = home + "/.pki/nssdb";
  struct stat st{};
  if (::stat((folder + "/cert9.db").c_str(), &st) != 0) {
    // A user who never made a database has no certificates, which is no fault.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return fail("cannot look for the certificate database in " + folder + ": " + std::strerror(errno));
  }
  const std::string dir = "sql:" + folder;
  // Read-only and without the built-in roots: none of them has a private key.
  if (NSS_Initialize(dir.c_str(), "", "", SECMOD_DB, NSS_INIT_READONLY | NSS_INIT_NOROOTINIT) != SECSuccess) {
    return fail("cannot open the certificate database " + dir + ": " + nss_error());
  }
  PK11_SetPasswordFunc(no_password);
  {
    // The user's certificates are those with a key. Locked with a password, the database still shows its
    // public keys, by which NSS tells them without logging in.
    std::unique_ptr<CERTCertList, CertListFree> certs(PK11_ListCerts(PK11CertListUserUnique, nullptr));
    Json list = Json::array();
    // NSS answers no list at all when no certificate qualifies.
    if (certs) {
      for (CERTCertListNode* n = CERT_LIST_HEAD(certs.get()); !CERT_LIST_END(n, certs.get()); n = CERT_LIST_NEXT(n)) {
        list.push_back(record_of(n->cert));
      }
    }
    if (!list.empty()) {
      const Json& shown = list.size() == 1 ? list[0] : list;
      std::cout << shown.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
  }
  if (NSS_Shutdown() != SECSuccess) return fail("cannot close the certificate database: " + nss_error());
  return 0;
}
