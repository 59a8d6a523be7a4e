// The certificate listing with fake listers (shell scripts standing in for the child) and with our real
// ostrel-list-certs against NSS databases made by certutil and pk12util.
#include "src/lib/certificates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kLister = std::string(OSTREL_TEST_BINARY_DIR) + "/src/ostrel-list-certs";
// Two parent steps lead from this source file to the tests directory, so the script is found
// whatever the working directory.
const std::string kMakeDb = (fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "make-nssdb.sh").string();

// A lister that runs `script` in sh; the real command starts its lister without any shell.
CertificateLister fake(const std::string& script, std::size_t limit = 64u << 20) {
  // The default limit is 67108864 bytes, well above the 10000000 of the largest finite output
  // below. The fields not named here keep their defaults; tests that need other time or record
  // limits set them on the returned value.
  return {.program = "sh", .args = {"-c", script}, .output_limit = limit};
}

std::string error_of(const CertificateLister& lister) {
  fw::CommandResult r = list_certificates_with(lister);
  // An unexpected success becomes a marked text with the answer in it, so the failed comparison
  // shows what was returned.
  if (!r.is_error()) return "(no error: " + r.value().dump() + ")";
  return r.error_text();
}

fw::Json list_of(const CertificateLister& lister) {
  fw::CommandResult r = list_certificates_with(lister);
  // The exception fails the calling test with the lister's own error text instead of reading a
  // value that is not there.
  if (r.is_error()) throw std::runtime_error(r.error_text());
  return r.value();
}

TEST(CommonNameOf, ReadsTheFirstCommonNamePiece) {
  struct Case { const char* in; const char* out; };
  // The key is matched in exact case, so "cn=signer" stays whole, while the doubled key in
  // "CN=CN=Signer" is removed twice. The first matching piece wins, and an empty "CN=" gives an
  // empty name rather than the whole subject.
  for (const Case& c : std::initializer_list<Case>{
           {"CN=Test Signer, O=Acme, C=ES", "Test Signer"},
           {"O=Acme, CN= Signer", "Signer"},
           {"CN=CN=Signer", "Signer"},
           {"O=Acme, OU=Sales", "O=Acme, OU=Sales"},
           {"", ""},
           {"cn=signer", "cn=signer"},
           {" O=Acme ,  CN=Root CA , CN=Second", "Root CA"},
           {"CN=", ""},
           {"CN=\"Doe, John\", O=Acme", "\"Doe"},           // no quoting is recognised
           {"O=Acme,\xE2\x80\x83" "CN=Wide\xC2\xA0", "Wide"},  // Unicode blanks are trimmed
           {"  O=Acme  ", "  O=Acme  "},                     // no common name: unchanged, not trimmed
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(common_name_of(c.in), c.out);
  }
}

TEST(ListCertificates, AnswersTheChildsFailures) {
  struct Case { std::string script; std::string error; };
  // Errors quote at most 200 bytes of output. After 198 fillers a three-byte character would end
  // at 201, and a cut inside it would leave broken UTF-8.
  const std::string raw198(198, 'x');
  // A nonzero exit or a signal reports the error stream untrimmed, ignores standard output and
  // replaces invalid bytes with U+FFFD. With exit 0 the output is trimmed before parsing, so
  // positions count from the trimmed text: "  [1, 2" and a newline fail at column 5, the length of
  // "[1, 2".
  for (const Case& c : std::vector<Case>{
           {"exit 1", "PowerShell error: "},
           {"echo out; printf ' boom \\n' >&2; exit 3", "PowerShell error:  boom \n"},
           {"printf '\\377' >&2; kill -9 $$", "PowerShell error: \xEF\xBF\xBD"},
           {"echo garbage", "Failed to parse certificate JSON: expected value at line 1 column 1 \xE2\x80\x94 raw: garbage"},
           {"printf '  [1, 2\\n'", "Failed to parse certificate JSON: EOF while parsing a list at line 1 column 5 \xE2\x80\x94 raw: [1, 2"},
           {"printf '{}\\n x'", "Failed to parse certificate JSON: trailing characters at line 2 column 2 \xE2\x80\x94 raw: {}\n x"},
           {"printf '{\"a\" 1}'", "Failed to parse certificate JSON: expected `:` at line 1 column 6 \xE2\x80\x94 raw: {\"a\" 1}"},
           // A three-byte character at bytes 198 to 200 is left out whole.
           {"printf '" + raw198 + "\\342\\202\\254tail'",
            "Failed to parse certificate JSON: expected value at line 1 column 1 \xE2\x80\x94 raw: " + raw198},
       }) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(error_of(fake(c.script)), c.error);
  }
  // A lister that cannot be started is reported apart from one that ran and failed. The first path
  // does not exist; /dev/null exists but is not executable, which gives EACCES, error 13.
  EXPECT_EQ(error_of({"/nonexistent/ostrel-list-certs", {}}), "Failed to execute PowerShell: program not found");
  EXPECT_EQ(error_of({"/dev/null", {}}), "Failed to execute PowerShell: Permission denied (os error 13)");
}

TEST(ListCertificates, OtherJsonValuesGiveAnEmptyListOrEmptyRecords) {
  // Blank output and lone scalars mean no certificates. Inside an array, as below, a scalar still
  // takes a place and becomes an empty record.
  for (const char* out : {"", "  \\n\\t ", "null", "42", "true", "\"text\"", "[]"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(list_of(fake(std::string("printf '") + out + "'")), fw::Json::array());
  }
  fw::Json list = list_of(fake("printf '[1, {\"subject\": 5, \"has_private_key\": \"yes\"}]'"));
  ASSERT_EQ(list.size(), 2u);
  const char* empty =
      R"({"subject":"","display_name":"","issuer":"","thumbprint":"","not_after":"","not_before":"","friendly_name":"","has_private_key":false})";
  // Comparing dumped text fixes the order of the keys as well as their values. Members of the
  // wrong type fall back to the defaults: the text "yes" is no boolean and gives false.
  EXPECT_EQ(list[0].dump(), empty);
  EXPECT_EQ(list[1].dump(), empty);
}

TEST(ListCertificates, BuildsRecordsFromTheListersObjects) {
  const char* one =
      R"({"subject":"CN=Test Signer, O=Acme","issuer":"CN=Root CA, O=Acme","thumbprint":"AB12","not_after":"2030-01-02T03:04:05","not_before":"2020-01-02T03:04:05","friendly_name":"","has_private_key":true})";
  // A lone object counts as a list of one. Passing it as an argument to '%s' keeps printf from
  // interpreting backslashes in the JSON, which the escaped letter in the next list depends on.
  fw::Json single = list_of(fake(std::string("printf '%s' '") + one + "'"));
  ASSERT_EQ(single.size(), 1u);
  // The issuer is shortened to its common name, while the subject stays whole and its common name
  // goes to display_name.
  EXPECT_EQ(single[0].dump(),
            R"({"subject":"CN=Test Signer, O=Acme","display_name":"Test Signer","issuer":"Root CA","thumbprint":"AB12","not_after":"2030-01-02T03:04:05","not_before":"2020-01-02T03:04:05","friendly_name":"","has_private_key":true})");

  fw::Json list = list_of(fake(
      R"(printf '%s' '[{"subject":"CN=A","friendly_name":"Work"},{"subject":"O=Acme, OU=Sales","friendly_name":"  "},{"subject":"O=\u00c9","issuer":"O=Acme"}]')"));
  ASSERT_EQ(list.size(), 3u);
  // A friendly name takes precedence over the subject's common name; the third record has neither
  // and shows its whole subject.
  EXPECT_EQ(list[0]["display_name"], "Work");
  EXPECT_EQ(list[1]["display_name"], "  ");  // blanks count as a friendly name
  EXPECT_EQ(list[2]["display_name"], "O=\xC3\x89");
  EXPECT_EQ(list[2]["issuer"], "O=Acme");
}

TEST(ListCertificates, SurvivesLargeAndRunawayOutput) {
  // Both pipes filled at once: a reader that finished one before the other would stall here.
  EXPECT_THAT(error_of(fake("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; exit 2")),
              StartsWith("PowerShell error: eeee"));
  std::string big = error_of(fake("head -c 10000000 /dev/zero | tr '\\0' 'z'"));
  EXPECT_THAT(big, StartsWith("Failed to parse certificate JSON: expected value at line 1 column 1"));
  // Ten million bytes came in, but the message repeats just the first 200.
  EXPECT_EQ(big.substr(big.find("raw: ") + 5), std::string(200, 'z'));
  // Endless output is cut off at the limit and the child is ended.
  EXPECT_EQ(error_of(fake("yes", 1 << 20)), "Failed to execute PowerShell: the program printed more than 1048576 bytes");
  // Nesting deeper than the reader takes is a fault, not a crash.
  EXPECT_THAT(error_of(fake("head -c 100000 /dev/zero | tr '\\0' '['")),
              StartsWith("Failed to parse certificate JSON: recursion limit exceeded at line 1 column 129"));
}

TEST(ListCertificates, EndsAListerThatDoesNotFinishInTime) {
  // The process id in the name keeps test runs going on at the same time from sharing the file.
  const fs::path pid_file = fs::temp_directory_path() / ("ostrel-lister-" + std::to_string(::getpid()));
  struct Case { const char* what; std::string script; };
  // In the first case killing sh alone would leave its background sleep running, so the file holds
  // the sleep's id. In the second the pipes reach their end at once while the process lives on, so
  // the time limit has to cover the wait for the exit as well as the reading.
  for (const Case& c : std::vector<Case>{
           {"waits on a process of its own", "sleep 30 & echo $! > '" + pid_file.string() + "'; wait"},
           {"closes its outputs and goes on", "echo $$ > '" + pid_file.string() + "'; exec >&- 2>&-; sleep 30"},
       }) {
    SCOPED_TRACE(c.what);
    CertificateLister lister = fake(c.script);
    lister.time_limit = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(lister), "Failed to execute PowerShell: the program did not finish within 300 ms");
    // 20 seconds leave room for a slow machine, yet stay below the 30 of the sleep, so waiting for
    // the script to end by itself cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Nothing it started is left running.
    std::FILE* f = std::fopen(pid_file.c_str(), "r");
    ASSERT_TRUE(f);
    int pid = 0;
    ASSERT_EQ(std::fscanf(f, "%d", &pid), 1);
    std::fclose(f);
    fs::remove(pid_file);
    // Signal 0 delivers nothing and just tests whether the process exists. A killed process keeps
    // its id until it is reaped, so the loop allows up to 100 times 20 ms, 2 seconds.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " still runs";
  }
}

TEST(ListCertificates, ReadsOnlyWhatTheRecordsNeed) {
  // An object of many keys: the record's members are found among them, a repeated key keeping its last value.
  std::string many = "{";
  for (int i = 0; i < 50000; ++i) many += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  // The later subject replaces "CN=Old", and an issuer that is an object instead of a text reads
  // as empty.
  many += R"("subject":"CN=Old","subject":"CN=Signer","has_private_key":true,"issuer":{"CN":"nested"}})";
  // The text runs to several hundred thousand bytes, more than Linux accepts as a single argument,
  // so it cannot be part of the script given to sh -c.
  const fs::path file = fs::temp_directory_path() / ("ostrel-lister-out-" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(many.c_str(), f);
    std::fclose(f);
  }
  fw::Json list = list_of(fake("cat '" + file.string() + "'"));
  fs::remove(file);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["display_name"], "Signer");
  EXPECT_EQ(list[0]["issuer"], "");
  EXPECT_EQ(list[0]["has_private_key"], true);
  // Every element costs a whole record in the answer, "0," as much as a real certificate: their number is capped.
  CertificateLister ten = fake("printf '[0,0,0,0,0,0,0,0,0,0]'");
  ten.record_limit = 10;
  EXPECT_EQ(list_of(ten).size(), 10u);
  CertificateLister eleven = fake("printf '[0,0,0,0,0,0,0,0,0,0,0]'");
  // The limit is inclusive: ten elements pass with a limit of 10, and the eleventh fails the whole
  // listing instead of being cut off.
  eleven.record_limit = 10;
  EXPECT_EQ(error_of(eleven), "Failed to execute PowerShell: the program listed more than 10 certificates");
  // 20000 repeated elements and the closing one exceed the default limit of 10000, which this
  // lister leaves unchanged.
  EXPECT_THAT(error_of(fake("printf '['; yes 0, | head -n 20000 | tr -d '\\n'; printf '0]'")),
              StartsWith("Failed to execute PowerShell: the program listed more than 10000 certificates"));
  // The whole text is still checked after the items it held.
  EXPECT_THAT(error_of(fake("printf '[{\"subject\":\"CN=A\"}, 1e999]'")),
              StartsWith("Failed to parse certificate JSON: number out of range at line 1 column 22"));
  // The format prints a 1 followed by 400 zeros, beyond the largest double of about 1.8e308.
  EXPECT_THAT(error_of(fake("printf '1%0400d' 0")), StartsWith("Failed to parse certificate JSON: number out of range at line 1 column 1"));
  // One above the largest unsigned and one below the smallest signed 64-bit integer: both still
  // fit a double, so they are accepted.
  EXPECT_EQ(list_of(fake("printf '[18446744073709551616, -9223372036854775809]'")).size(), 2u);
}

TEST(ListSystemCertificates, AnswersLaterFromAnotherThreadWhenTheBridgeAllowsIt) {
  // The call itself returns just a deferred marker; the real answer arrives through answer_later
  // and fulfils this promise. A promise takes one value, so a second answer would throw.
  std::promise<fw::CommandResult> answered;
  fw::Invoke inv;
  inv.command = "list_system_certificates";
  inv.answer_later = [&](fw::CommandResult r) { answered.set_value(std::move(r)); };
  EXPECT_TRUE(list_system_certificates(inv).is_deferred());
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  fw::CommandResult r = future.get();
  ASSERT_TRUE(r.is_error());
  // This is the text a nonexistent program path gave above, so the test relies on the default
  // lister not being found where it runs.
  EXPECT_EQ(r.error_text(), "Failed to execute PowerShell: program not found");
}

// --- the real lister against real NSS databases ---

class NssHome : public ::testing::Test {
 protected:
  // Gives each test an empty home, where the real lister, started without arguments, looks for its
  // database. The environment belongs to the whole process, so these tests cannot share it with
  // others running in parallel threads.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "ostrel-nss-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, which is why it needs a writable string.
    ASSERT_TRUE(::mkdtemp(templ.data()));
    home_ = templ;
    const char* old = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    old_home_ = old ? old : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", old_home_.c_str(), 1);
    std::error_code ignored;
    // The error_code form keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(home_, ignored);
  }
  void make_db(int count) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on without a
    // proper database.
    ASSERT_EQ(std::system(("bash '" + kMakeDb + "' '" + home_ + "' " + std::to_string(count)).c_str()), 0);
  }
  // Gets the fingerprint from certutil, independently of the lister, and removes the colons to
  // match its form. It is empty when certutil prints none, which cannot match the 40 digits the
  // caller requires.
  std::string sha1_of(const std::string& nickname) {
    std::string cmd = "certutil -L -d 'sql:" + home_ + "/.pki/nssdb' -n '" + nickname + "'";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
      ::pclose(p);
    }
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(Fingerprint \(SHA1\):\s*([0-9A-F:]+))"))) return "";
    std::string hex = m[1];
    std::erase(hex, ':');
    return hex;
  }

  std::string home_;
  std::string old_home_;
};

TEST_F(NssHome, ListsOnlyTheCertificateWithAKey) {
  make_db(1);
  fw::Json list = list_of({kLister, {}});
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const fw::Json& c = list[0];
  EXPECT_EQ(c["subject"], "CN=Test Signer, O=Acme, C=ES");
  // The friendly name wins over the subject's "Test Signer".
  EXPECT_EQ(c["display_name"], "Work");
  EXPECT_EQ(c["friendly_name"], "Work");
  EXPECT_EQ(c["issuer"], "Root CA");
  EXPECT_EQ(c["has_private_key"], true);
  EXPECT_EQ(c["thumbprint"], sha1_of("Work"));
  EXPECT_THAT(c["thumbprint"].get<std::string>(), ::testing::MatchesRegex("[0-9A-F]{40}"));
  // Date and time carry no zone suffix; regex_match covers the whole text, so a trailing "Z" would
  // fail.
  const std::regex local_time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(c["not_after"].get<std::string>(), local_time)) << c["not_after"];
  EXPECT_TRUE(std::regex_match(c["not_before"].get<std::string>(), local_time)) << c["not_before"];
  // Issued for 730 days: the end lies two years after the start.
  EXPECT_EQ(std::stoi(c["not_after"].get<std::string>().substr(0, 4)) - std::stoi(c["not_before"].get<std::string>().substr(0, 4)), 2);
}

TEST_F(NssHome, ListsSeveralAsAnArrayAndNoneAsAnEmptyList) {
  make_db(3);
  fw::Json list = list_of({kLister, {}});
  ASSERT_EQ(list.size(), 3u) << list.dump();
  std::vector<std::string> names;
  for (const fw::Json& c : list) names.push_back(c["display_name"]);
  // Sorted because the test does not rely on the order in which the database lists its entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Signer 2", "Signer 3", "Work"}));

  // Removes the first database, so the next one does not start with its three certificates.
  fs::remove_all(home_ + "/.pki");
  make_db(0);
  EXPECT_EQ(list_of({kLister, {}}), fw::Json::array());
}

TEST_F(NssHome, AUserWithoutADatabaseHasNoCertificates) {
  EXPECT_EQ(list_of({kLister, {}}), fw::Json::array());
  // First there is no database directory at all, then an empty one; both must give an empty list
  // rather than an error.
  fs::create_directories(home_ + "/.pki/nssdb");
  EXPECT_EQ(list_of({kLister, {}}), fw::Json::array());
}

TEST_F(NssHome, ListsADatabaseLockedWithAPasswordWithoutUnlockingIt) {
  ::setenv("NSSDB_PASSWORD", "secret", 1);
  // The password is set just while the script runs and removed before the lister starts, so the
  // lister cannot inherit it.
  make_db(2);
  ::unsetenv("NSSDB_PASSWORD");
  fw::Json list = list_of({kLister, {}});
  ASSERT_EQ(list.size(), 2u) << list.dump();
  std::vector<std::string> names;
  for (const fw::Json& c : list) names.push_back(c["display_name"]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Signer 2", "Work"}));
}

TEST_F(NssHome, AMultiValuedNameKeepsTheCertificatesOrder) {
  // openssl writes the values of a multi-valued piece in DER order: serialNumber, CN, UID.
  ::setenv("FIRST_SUBJECT", "/C=ES/O=Acme/UID=zed+CN=Multi+serialNumber=123", 1);
  // The variable is removed right after this call, or the databases of later tests would inherit
  // the subject.
  make_db(1);
  ::unsetenv("FIRST_SUBJECT");
  fw::Json list = list_of({kLister, {}});
  ASSERT_EQ(list.size(), 1u) << list.dump();
  // The pieces come out last to first, so C=ES ends the text, but values joined by "+" keep their
  // stored order.
  EXPECT_EQ(list[0]["subject"], "serialNumber=123+CN=Multi+UID=zed, O=Acme, C=ES");
}

}  // namespace
}  // namespace ostrel
