/*
 * Tests the parsing and checking of minisign signatures with keys made by the test signer, and
 * then against the minisign program itself. The fixture keeps the signed content both in memory
 * and as a file: signatures are made from the memory copy, while verification reads the file.
 * Tests can therefore change one without the other to produce a mismatch.
 */
#include "update/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../support/minisign_signer.hpp"
#include "../support/skip_or_fail.hpp"
#include "core/file_io.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets our environment.
extern char** environ;

namespace quenbly::update {
namespace {

namespace fs = std::filesystem;
using testing::MinisignTestKey;

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/quenbly-minisign-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    folder_ = pattern;
    file_ = folder_ / "quenbly.AppImage";
    write(file_, content_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next call reads it. An existing file is replaced.
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that can't be read gives an empty string, which the parsers refuse, so the failure
  // still surfaces in the test.
  static std::string read(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  // A view into content_, not a copy; it holds only while content_ is unchanged.
  std::span<const std::uint8_t> content_bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(content_.data()), content_.size()};
  }

  // Goes the whole way from texts to verdict: both must parse before the file is looked at, and a
  // key error is reported before a signature error. It checks what file_ holds at that moment, so
  // a test writes the file first.
  std::expected<void, std::string> check(const MinisignTestKey& trusted, const std::string& signature_text) {
    auto key = parse_minisign_public_key(trusted.public_key_setting());
    auto signature = parse_minisign_signature(signature_text);
    if (!key || !signature) return std::unexpected(!key ? key.error() : signature.error());
    return verify_minisign(*key, *signature, file_);
  }

  // Runs a program without a shell; its exit status, or -1.
  static int run(std::vector<std::string> arguments) {
    // The pointers lead into the strings of arguments, which is taken by value: they are writable,
    // as argv demands, and live until the child has ended. The closing null marks the end of the
    // list.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawnp returns its error number directly; there is no child to wait for then.
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder_;
  fs::path file_;
  // 200000 + 15 = 200015 bytes. The tests alter only the first byte or append at the end, so the
  // whole length has to enter the check.
  std::string content_ = std::string(200000, 'q') + "the application";
  MinisignTestKey key_;
};

TEST_F(Minisign, PublicKeyFormsAllNameTheSameKey) {
  auto from_line = parse_minisign_public_key(key_.public_key_line());
  auto from_file = parse_minisign_public_key(key_.public_key_file());
  auto from_setting = parse_minisign_public_key(key_.public_key_setting());
  ASSERT_TRUE(from_line && from_file && from_setting);
  EXPECT_EQ(key_.public_key_setting().size(), 152u);
  EXPECT_EQ(key_id_text(from_setting->key_id), key_.key_id_hex());
  EXPECT_EQ(from_line->key, from_setting->key);
  EXPECT_EQ(from_file->key, from_setting->key);

  // The third text lost its first four Base64 characters: it still decodes, but to three bytes too
  // few. The last has a valid key followed by a line that doesn't belong there.
  for (std::string bad : {std::string(""), std::string("not a key"), key_.public_key_line().substr(4),
                          "untrusted comment: x\n" + key_.public_key_line() + "\nextra\n"})
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
}

TEST_F(Minisign, AcceptsBothSignatureFormsInTextAndBase64) {
  for (bool prehashed : {true, false}) {
    std::string text = key_.signature_file(content_bytes(), prehashed);
    auto parsed = parse_minisign_signature(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1700000000\tfile:quenbly");
    EXPECT_TRUE(check(key_, text)) << "prehashed " << prehashed;
    // Encodes the complete signature text, comments included, as one Base64 string; the parser
    // must recognise both forms by itself.
    std::string encoded = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(check(key_, encoded)) << "Base64, prehashed " << prehashed;
  }
}

TEST_F(Minisign, RefusesChangedFilesCommentsAndOtherKeys) {
  MinisignTestKey other;
  MinisignTestKey forger;
  // With our key id on a foreign key, the comparison of ids passes and only the cryptographic
  // check can refuse. That is why this case expects the message of a changed file and not the one
  // about another key.
  forger.take_key_id_of(key_);
  std::string good = key_.signature_file(content_bytes(), true);
  std::string changed_comment = good;
  // Old and new text are both 12 characters long, so the line keeps its length and form. It still
  // parses, and only the signature over the trusted comment can notice the change.
  changed_comment.replace(changed_comment.find("file:quenbly"), 12, "file:trojan!");
  struct Case {
    const char* name;
    std::string signature;
    std::string file_content;
    std::string error_part;
  } cases[] = {
      {"changed file, prehashed", good, content_ + "!", "does not match the downloaded file"},
      {"changed file, legacy", key_.signature_file(content_bytes(), false), "x" + content_.substr(1),
       "does not match the downloaded file"},
      {"changed trusted comment", changed_comment, content_, "trusted comment is invalid"},
      {"another key", other.signature_file(content_bytes(), true), content_,
       "another key (key id " + other.key_id_hex() + ", this build trusts " + key_.key_id_hex() + ")"},
      {"another key under our key id", forger.signature_file(content_bytes(), true), content_,
       "does not match the downloaded file"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, because the cases before may have left changed content behind.
    write(file_, c.file_content);
    auto verified = check(key_, c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_NE(verified.error().find(c.error_part), std::string::npos) << c.name << ": " << verified.error();
  }
}

TEST_F(Minisign, RefusesMalformedSignatures) {
  std::string good = key_.signature_file(content_bytes(), true);
  std::string lines[4];
  std::istringstream in(good);
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // that covers that comment.
  for (auto& line : lines) std::getline(in, line);
  // In order: nothing, a fragment, the signature line alone, the trusted comment missing, that
  // line without its proper prefix, and a signature cut by four Base64 characters, which is three
  // bytes.
  for (std::string bad : {std::string(""), std::string("RWQ"), lines[1], lines[0] + "\n" + lines[1] + "\n" + lines[3],
                          lines[0] + "\n" + lines[1] + "\n" + "comment: x\n" + lines[3],
                          lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3]})
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
}

// The real minisign tool agrees with us both ways: we verify what it signs, and it verifies
// what the tests' signer produces.
TEST_F(Minisign, AgreesWithTheMinisignTool) {
  if (run({"minisign", "-v"}) != 0)
    QUENBLY_SKIP_OR_FAIL("the minisign tool is not installed (scripts/setup installs it)");
  const fs::path public_key = folder_ / "tool.pub", secret_key = folder_ / "tool.key";
  // -W makes a key without a password; otherwise the tool would wait for one to be typed.
  ASSERT_EQ(run({"minisign", "-G", "-W", "-p", public_key, "-s", secret_key}), 0);
  for (bool legacy : {false, true}) {
    std::vector<std::string> sign{"minisign", "-S", "-s", secret_key, "-m", file_, "-t", "release 9.9.9"};
    // Without -l the tool signs a hash of the file, with it the file itself, which is why
    // prehashed must be the opposite of legacy below.
    if (legacy) sign.push_back("-l");
    ASSERT_EQ(run(sign), 0);
    auto key = parse_minisign_public_key(read(public_key));
    // The tool puts its signature next to the file with this ending, so the second pass replaces
    // that of the first.
    auto signature = parse_minisign_signature(read(file_.string() + ".minisig"));
    ASSERT_TRUE(key && signature);
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "release 9.9.9");
    EXPECT_TRUE(verify_minisign(*key, *signature, file_)) << "legacy " << legacy;
  }

  const fs::path our_public_key = folder_ / "ours.pub", our_signature = folder_ / "ours.minisig";
  write(our_public_key, key_.public_key_file());
  for (bool prehashed : {true, false}) {
    write(our_signature, key_.signature_file(content_bytes(), prehashed));
    EXPECT_EQ(run({"minisign", "-V", "-q", "-p", our_public_key, "-x", our_signature, "-m", file_}), 0)
        << "prehashed " << prehashed;
  }
  // The signature from the last pass is left as it is and only the file grows, so the tool's
  // refusal comes from the content.
  write(file_, content_ + "tampered");
  EXPECT_NE(run({"minisign", "-V", "-q", "-p", our_public_key, "-x", our_signature, "-m", file_}), 0);
}

}  // namespace
}  // namespace quenbly::update
