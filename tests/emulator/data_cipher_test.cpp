// The stand-in's password cipher (AES-256-GCM under a configured key) and the legacy coding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "test_system.h"

namespace {

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr char kOtherKey[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

std::optional<std::u16string> Crypt(const std::u16string& plain) {
  const char16_t* out = crypt_buffer_crypt(plain.c_str(), 1);
  return out != nullptr ? std::optional<std::u16string>(out) : std::nullopt;
}
std::optional<std::u16string> Decrypt(const std::u16string& form) {
  const char16_t* out = crypt_buffer_decrypt(form.c_str(), 1);
  return out != nullptr ? std::optional<std::u16string>(out) : std::nullopt;
}

class Cipher : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* configured = std::getenv("HOSTEMU_CIPHER_KEY");
    if (configured != nullptr) saved_env_ = configured;
    ASSERT_TRUE(testing_host::UnsetEnvironment("HOSTEMU_CIPHER_KEY"));
    hostemu::reset();
    ASSERT_TRUE(hostemu::set_cipher_key(kKey));
    crypt_set_algorithm(3);
  }
  void TearDown() override {
    if (saved_env_) {
      EXPECT_TRUE(testing_host::SetEnvironment("HOSTEMU_CIPHER_KEY", *saved_env_));
    }
    hostemu::clear_cipher_key();
    hostemu::reset();
  }
  std::optional<std::string> saved_env_;
};

TEST_F(Cipher, RoundTripsWithTheDocumentedLength) {
  struct Case {
    const char* name;
    std::u16string plain;
    size_t utf8_bytes;
  };
  static const Case cases[] = {
      {"empty", u"", 0},
      {"one byte", u"a", 1},
      {"ascii", u"Secret-1", 8},
      {"latin and euro", u"P\u00e4ssw\u00f6rd \u20ac", 14},
      {"outside the BMP", u"\U0001F600x", 5},
      {"long", std::u16string(300, u'z'), 300},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto form = Crypt(row.plain);
    ASSERT_TRUE(form.has_value()) << hostemu::detail::to_utf8(hostemu::detail::last_error_text());
    EXPECT_EQ(form->size(), 1 + (4 * (28 + row.utf8_bytes) + 2) / 3);  // 1 + ceil(4 * (28 + n) / 3)
    EXPECT_EQ(form->front(), u'G');
    EXPECT_EQ(form->find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 1),
              std::u16string::npos);
    EXPECT_EQ(Decrypt(*form), row.plain);
    // A fresh nonce each time: the same text never gives the same form twice.
    EXPECT_NE(Crypt(row.plain), form);
  }
}

TEST_F(Cipher, AnyChangeOfTheFormIsRefused) {
  static const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 8, 9 and 10 bytes leave 0, 4 and 2 unused low bits in the last character.
  for (const char16_t* plain : {u"Secret-1", u"Secret-12", u"Secret-123"}) {
    const std::u16string form = Crypt(plain).value_or(u"");
    ASSERT_FALSE(form.empty());
    // Flipping the lowest bit of each character: in the last one it touches only unused bits,
    // which a lenient decoder would ignore.
    for (size_t k = 1; k < form.size(); ++k) {
      SCOPED_TRACE(k);
      std::u16string changed = form;
      changed[k] = alphabet[alphabet.find(changed[k]) ^ 1];
      EXPECT_EQ(Decrypt(changed), std::nullopt);
    }
  }
  const std::u16string form = Crypt(u"Secret-1").value_or(u"");
  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {
      {"last character dropped", form.substr(0, form.size() - 1)},
      {"last four dropped", form.substr(0, form.size() - 4)},
      {"mark only", u"G"},
      {"no mark", form.substr(1)},
      {"padding added", form + u"="},
      {"character appended", form + u"A"},
      {"not base64", u"G" + std::u16string(60, u'*')},
      {"empty", u""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decrypt(row.text), std::nullopt);
  }
  EXPECT_EQ(Decrypt(form), u"Secret-1");
}

TEST_F(Cipher, OnlyTheSameKeyDecrypts) {
  const std::u16string form = Crypt(u"Secret-1").value_or(u"");
  ASSERT_TRUE(hostemu::set_cipher_key(kOtherKey));
  hostemu::clear_last_error();
  EXPECT_EQ(Decrypt(form), std::nullopt);
  EXPECT_FALSE(hostemu::detail::last_error_text().empty());
  ASSERT_TRUE(hostemu::set_cipher_key(kKey));
  EXPECT_EQ(Decrypt(form), u"Secret-1");
}

TEST_F(Cipher, TheKeyComesFromTheSettingOrTheEnvironment) {
  const std::u16string form = Crypt(u"Secret-1").value_or(u"");
  hostemu::clear_cipher_key();
  hostemu::clear_last_error();
  EXPECT_EQ(Crypt(u"x"), std::nullopt);
  EXPECT_EQ(Decrypt(form), std::nullopt);
  EXPECT_FALSE(hostemu::detail::last_error_text().empty());

  ASSERT_TRUE(testing_host::SetEnvironment("HOSTEMU_CIPHER_KEY", kKey));
  EXPECT_EQ(Decrypt(form), u"Secret-1");
  ASSERT_TRUE(testing_host::SetEnvironment("HOSTEMU_CIPHER_KEY", "0011"));
  EXPECT_EQ(Crypt(u"x"), std::nullopt);
  ASSERT_TRUE(testing_host::UnsetEnvironment("HOSTEMU_CIPHER_KEY"));

  // A malformed key is refused and the key before it stays.
  ASSERT_TRUE(hostemu::set_cipher_key(kOtherKey));
  EXPECT_FALSE(hostemu::set_cipher_key(std::string(kKey).substr(1)));
  EXPECT_FALSE(hostemu::set_cipher_key(std::string(63, '0') + "g"));
  EXPECT_EQ(Decrypt(form), std::nullopt);
  EXPECT_TRUE(Crypt(u"x").has_value());
}

TEST_F(Cipher, OnlyAlgorithmThreeEncrypts) {
  hostemu::reset();
  EXPECT_EQ(crypt_current_algorithm(), 1);
  const std::u16string form = [] {
    crypt_set_algorithm(3);
    return Crypt(u"Secret-1").value_or(u"");
  }();
  for (int32_t algorithm : {1, 2, 4, 0, -1}) {
    SCOPED_TRACE(algorithm);
    crypt_set_algorithm(algorithm);
    EXPECT_EQ(crypt_current_algorithm(), algorithm);
    hostemu::clear_last_error();
    EXPECT_EQ(Crypt(u"x"), std::nullopt);
    EXPECT_EQ(Decrypt(form), std::nullopt);
    EXPECT_FALSE(hostemu::detail::last_error_text().empty());
  }
  EXPECT_EQ(crypt_set_algorithm(3), -1);  // the number it replaced
  EXPECT_EQ(Decrypt(form), u"Secret-1");
}

TEST_F(Cipher, ArmedFailuresRefuseOneCallEach) {
  const std::u16string form = Crypt(u"Secret-1").value_or(u"");
  hostemu::fail_next("crypt_buffer_crypt");
  EXPECT_EQ(Crypt(u"x"), std::nullopt);
  EXPECT_TRUE(Crypt(u"x").has_value());
  hostemu::fail_next("crypt_buffer_decrypt", 2);
  EXPECT_EQ(Decrypt(form), std::nullopt);
  EXPECT_EQ(Decrypt(form), std::nullopt);
  EXPECT_EQ(Decrypt(form), u"Secret-1");
}

TEST_F(Cipher, TextsWithoutAUtf8FormAreRefused) {
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low[] = {0xDC00, 0};
  const char16_t reversed_pair[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(crypt_buffer_crypt(unpaired, 1), nullptr);
  EXPECT_EQ(crypt_buffer_crypt(lone_low, 1), nullptr);
  EXPECT_EQ(crypt_buffer_crypt(reversed_pair, 1), nullptr);
  EXPECT_EQ(crypt_buffer_crypt(nullptr, 1), nullptr);
  EXPECT_EQ(crypt_buffer_decrypt(nullptr, 1), nullptr);
}

TEST(LegacyCoding, RotatesLettersAndDigitsAndIsItsOwnInverse) {
  struct Case {
    const char* name;
    std::u16string plain;
    std::u16string coded;
  };
  // Letters by 13, digits by 5, everything else unchanged.
  static const Case cases[] = {
      {"letters", u"abcxyzABCXYZ", u"nopklmNOPKLM"},
      {"digits", u"0123456789", u"5678901234"},
      {"others", u"-_ .\u00e4\u20ac", u"-_ .\u00e4\u20ac"},
      {"mixed", u"Legacy9z", u"Yrtnpl4m"},
      {"empty", u"", u""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hostemu::legacy_code(row.plain), row.coded);
    EXPECT_EQ(hostemu::legacy_code(row.coded), row.plain);
    std::u16string buffer = row.coded;
    EXPECT_NE(sql_codestring(buffer.data(), 1), 0);
    EXPECT_EQ(buffer, row.plain);
  }
  EXPECT_EQ(sql_codestring(nullptr, 1), 0);
}

}  // namespace
